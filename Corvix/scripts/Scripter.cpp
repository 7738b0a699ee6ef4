/*
 * Lists the scripts of one folder, decides which may run, and runs them on a worker queue or on
 * the caller's thread. Every run goes through runWatched(), which asks refusalFor() again just
 * before the start, so an earlier listing never counts as permission. mutex_ guards the Scripter's
 * lists, presenters, time limit and the names of running remote scripts; it is held for short
 * copies and updates, not while a folder is read or a script runs. Completions, presenters and
 * notifications are sent to the main queue. The shortcuts helper keeps a list of its own for a
 * subfolder and runs its entries through the same Scripter.
 */
#include "Corvix/scripts/Scripter.h"

#include "Corvix/scripts/ScriptProcess.h"

#include "Corvix/core/AppFolders.h"
#include "Corvix/core/Error.h"
#include "Corvix/core/Logger.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace corvix {
namespace {

// The worker queue serves script runs, runs for paired devices and background reloads alike, so
// long scripts can hold up a reload.
constexpr int kConcurrentRuns = 4;

bool isAppleScript(const std::filesystem::path& file) { return scriptKind(file) == ScriptKind::appleScript; }

// Why a folder may not hold scripts: not a folder of ours, or writable by others.
std::optional<std::string> folderRefusal(const std::filesystem::path& folder) {
    // stat() follows links, so a scripts folder that is a link is judged by the folder it leads
    // to.
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return "the scripts folder " + folder.string() + " cannot be read";
    }
    if (status.st_uid != ::geteuid()) return "the scripts folder " + folder.string() + " belongs to another user";
    // Write permission for the group is enough to refuse: mode 0775 is turned down, 0755 passes.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "the scripts folder is writable by other users.\nTo allow its scripts to run:\nchmod go-w " +
               shellQuoted(folder.string());
    }
    return std::nullopt;
}

// Why `file` may not run as a script of `folder`; `kindsApply`: only names
// of the kind table are scripts there.
std::optional<std::string> fileRefusal(const std::filesystem::path& folder, const std::filesystem::path& file,
                                       bool kindsApply) {
    // Asked before the kind table and the folder, so these files get their own message, also in
    // the shortcuts folder where the table does not apply.
    if (isAppleScript(file)) return file.filename().string() + ": " + Scripter::kAppleScriptRefusal;
    if (kindsApply && !scriptKind(file)) return file.filename().string() + ": " + Scripter::kNotAScript;
    if (auto refused = folderRefusal(folder)) return refused;
    std::error_code error;
    // Both paths are resolved before they are compared, so links and ".." cannot make a file look
    // like a direct child. A file in a subfolder fails as well, its parent being the subfolder.
    const auto realFolder = std::filesystem::canonical(folder, error);
    if (error) return "the scripts folder cannot be resolved";
    const auto realFile = std::filesystem::canonical(file, error);
    if (error || realFile.parent_path() != realFolder) return file.filename().string() + " is not a script of the scripts folder";
    struct stat status {};
    // lstat() looks at the link itself. A link to a sibling script would get through the
    // comparison above, as it resolves into the same folder, and is stopped here.
    if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return file.filename().string() + " is not a regular file";
    }
    if (status.st_uid != ::geteuid()) return file.filename().string() + " belongs to another user";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return file.filename().string() + " is writable by other users.\nTo allow it to run:\nchmod go-w " +
               shellQuoted(file.string());
    }
    // The owner's bit is the one that matters, because the file was just found to belong to this
    // user.
    if ((status.st_mode & S_IXUSR) == 0) return std::string(Scripter::kNotExecutable) + shellQuoted(file.string());
    return std::nullopt;
}

struct Listing {
    std::vector<std::filesystem::path> scripts;
    std::vector<std::filesystem::path> appleScripts;  // listed to say they cannot run
};

// `kindsApply`: only names of the kind table are scripts (the scripts folder;
// a Shortcut is named as its user likes).
Listing listFolder(const std::filesystem::path& folder, bool kindsApply) {
    Listing found;
    // A refused folder lists as if it were empty; the reason has to be asked for through
    // folderRefusal().
    if (folderRefusal(folder)) return found;
    std::error_code error;
    // With an error code given, a folder that cannot be opened yields the end iterator, and the
    // lists stay empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(".")) continue;
        // A link is never a script, not even one to a file of the folder.
        std::error_code typeError;
        if (!std::filesystem::is_regular_file(entry.symlink_status(typeError))) continue;
        if (!isAppleScript(entry.path())) {
            if (!kindsApply || scriptKind(entry.path())) found.scripts.push_back(entry.path());
        } else if (name != "Add Open Folders in Finder to Quorvel.scpt" && name != "Get Info In Finder.scpt") {
            // The two helpers the other platform's version came with are no user's scripts.
            found.appleScripts.push_back(entry.path());
        }
    }
    return found;
}

std::vector<std::filesystem::path> listScripts(const std::filesystem::path& folder, bool kindsApply) {
    return listFolder(folder, kindsApply).scripts;
}

// The length of the longest start of `bytes` that does not end inside a UTF-8
// sequence, so that text shown piece by piece never splits a character.
std::size_t wholeCharactersLength(std::string_view bytes) {
    // Walks back from the end to the last byte that starts a character and checks whether its
    // sequence is complete. For "a" followed by E2 82, the lead byte E2 asks for three bytes and
    // only two are there, so the answer is 1 and the two bytes wait for the next piece.
    std::size_t start = bytes.size();
    // A sequence is at most four bytes: look back at most three continuations.
    for (int back = 0; back < 4 && start > 0; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[start - 1]);
        if ((byte & 0xC0) != 0x80) {
            // A byte that can start no sequence counts as a character of length 1, so malformed
            // output is passed on instead of being held back.
            const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
            return bytes.size() - (start - 1) >= length ? bytes.size() : start - 1;
        }
        --start;
    }
    // Reached for empty input, or when the bytes looked at are all continuations. No lead byte is
    // near enough to wait for, so everything is let through.
    return bytes.size();
}

}  // namespace

// Judges the name alone and never opens the file. The comparison respects case, so "Resize.SWIFT"
// has no kind.
std::optional<ScriptKind> scriptKind(const std::filesystem::path& script) {
    const std::string name = script.filename().string();
    const auto endsWithAny = [&name](std::initializer_list<std::string_view> endings) {
        return std::any_of(endings.begin(), endings.end(), [&name](std::string_view end) { return name.ends_with(end); });
    };
    if (endsWithAny({"app", "scpt"})) return ScriptKind::appleScript;
    if (endsWithAny({"swift", "shell"})) return ScriptKind::unix;
    return std::nullopt;
}

std::string scriptDisplayName(const std::filesystem::path& script) { return script.stem().string(); }

// Turns "Resize Images.swift" into "resizeimages". Different files can end up with the same
// command name, as blanks, case and the extension are lost.
std::string scriptCommandName(const std::filesystem::path& script) {
    std::string name = scriptDisplayName(script);
    std::erase(name, ' ');
    // Names are lower-cased as query words are; script names are mostly ASCII.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

// Inside single quotes a shell interprets nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens it again. it's becomes 'it'\''s', and an empty text
// becomes ''.
std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Searches the whole text it is given, so the callers here pass a bare file name; a folder name
// containing the mark would match too. "lock.remote.swift" matches, while "remote.swift" lacks the
// leading dot.
bool Scripter::isRemoteScript(std::string_view scriptPath) { return scriptPath.find(".remote.") != std::string_view::npos; }

struct Scripter::Worker {
    platform::OperationQueue queue{"com.tavistrand.Quorvel.scripts", kConcurrentRuns};
};

Scripter& Scripter::shared() {
    // Built at the first call. Without a scripts directory the Scripter still exists, with empty
    // lists and every run refused.
    static Scripter scripter([]() -> std::optional<std::filesystem::path> {
        const auto& folder = FileManager::applicationScriptsDirectory();
        if (!folder) return std::nullopt;
        return std::filesystem::path(folder->path());
    }());
    return scripter;
}

Scripter::Scripter(std::optional<std::filesystem::path> folder)
    : folder_(std::move(folder)), worker_(std::make_unique<Worker>()) {
    // Listed right here on the constructing thread, so scripts() has its answer as soon as the
    // object exists.
    reloadScripts();
}

// Queued operations use this object, so they must end before its members go. That includes a
// running script, and runScript() sets no time limit.
Scripter::~Scripter() { worker_->queue.waitUntilAllOperationsAreFinished(); }

std::optional<std::string> Scripter::folderRefusal() const {
    if (!folder_) return std::string("there is no scripts folder");
    // The qualified name picks the free function, which the member of the same name would
    // otherwise hide.
    return corvix::folderRefusal(*folder_);
}

std::vector<std::filesystem::path> Scripter::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

void Scripter::reloadScripts() {
    std::uint64_t scan = 0;
    {
        std::lock_guard lock(mutex_);
        // The number is taken before the folder is read, so it tells which listing began later. If
        // 1 and 2 overlap and 2 ends first, scanKept_ is 2 and listing 1 is dropped when it
        // arrives.
        scan = ++scansStarted_;
    }
    // Read without the lock, so callers of scripts() do not wait for the disk.
    auto listed = folder_ ? listFolder(*folder_, true) : Listing{};
    std::lock_guard lock(mutex_);
    // An older listing that ends late must not put back what a newer one saw.
    if (scan < scanKept_) return;
    scanKept_ = scan;
    scripts_ = std::move(listed.scripts);
    appleScripts_ = std::move(listed.appleScripts);
}

std::vector<std::filesystem::path> Scripter::appleScripts() const {
    std::lock_guard lock(mutex_);
    return appleScripts_;
}

std::vector<std::string> Scripter::remoteScriptNames() const {
    std::vector<std::string> names;
    for (const auto& script : scripts()) {
        if (isRemoteScript(script.filename().string())) names.push_back(script.filename().string());
    }
    return names;
}

// The notification is posted after both lists are in place, whether or not anything changed. The
// helper is held as a plain pointer and has to live until the operation has run.
void Scripter::reloadInBackground(ShortcutsEventsHelper* shortcuts) {
    worker_->queue.addOperation([this, shortcuts] {
        reloadScripts();
        if (shortcuts) shortcuts->reloadShortcuts();
        platform::DispatchQueue::main().async(
            [] { platform::NotificationCenter::defaultCenter().post(kScriptsDidChangeNotification); });
    });
}

std::optional<std::string> Scripter::refusalFor(const std::filesystem::path& script) const {
    if (!folder_) return std::string("there is no scripts folder");
    const auto shortcuts = *folder_ / ShortcutsEventsHelper::kShortcutsFolderName;
    // The parent is compared as written, without resolving it. A path that reaches the shortcuts
    // folder in another spelling is therefore checked against the scripts folder, and fails there.
    const bool isShortcut = script.parent_path() == shortcuts;
    return fileRefusal(isShortcut ? shortcuts : *folder_, script, !isShortcut);
}

ScriptRunResult Scripter::runScriptAndWait(const std::filesystem::path& script, const std::vector<std::string>& files,
                                           const std::vector<std::string>& args) const {
    return runScriptAndWait(script, files, args, std::nullopt);
}

ScriptRunResult Scripter::runScriptAndWait(const std::filesystem::path& script, const std::vector<std::string>& files,
                                           const std::vector<std::string>& args,
                                           std::optional<std::chrono::milliseconds> timeLimit) const {
    return runWatched(script, files, args, timeLimit, nullptr);
}

ScriptRunResult Scripter::runWatched(const std::filesystem::path& script, const std::vector<std::string>& files,
                                     const std::vector<std::string>& args,
                                     std::optional<std::chrono::milliseconds> timeLimit,
                                     const std::function<void(std::string_view, bool)>& watcher) const {
    if (auto refused = refusalFor(script)) return ScriptRunResult::refused(std::move(*refused));
    // The script receives the files first and the extra arguments after them, and runs with its
    // own folder as working directory.
    std::vector<std::string> arguments = files;
    arguments.insert(arguments.end(), args.begin(), args.end());
    return runScriptProgram(script, arguments, script.parent_path(), timeLimit, watcher);
}

void Scripter::runScript(const std::filesystem::path& script, const std::vector<std::string>& files,
                         const std::vector<std::string>& args, std::function<void(const ScriptRunResult&)> completion) {
    // Without a scripts folder this is false; a name of a known kind then goes on to the queue and
    // is refused by runWatched().
    const bool isShortcut = folder_ && script.parent_path() == *folder_ / ShortcutsEventsHelper::kShortcutsFolderName;
    if (!isShortcut && !scriptKind(script)) {
        // A file of no script kind is no script: nothing runs and nothing is said.
        if (completion) {
            // Sent through the main queue even though the answer is known already, so a completion
            // never runs inside the call to runScript().
            platform::DispatchQueue::main().async([completion, result = ScriptRunResult::refused(script.filename().string() + ": " +
                                                                                   kNotAScript)] { completion(result); });
        }
        return;
    }
    worker_->queue.addOperation([this, script, files, args, completion = std::move(completion)] {
        std::function<void(const std::string&, const std::string&)> presenter;
        std::function<void(const std::string&, const std::string&)> outputPresenter;
        {
            // Copied so that the lock is not held while the script runs. A presenter set meanwhile
            // takes effect with the next run.
            std::lock_guard lock(mutex_);
            presenter = failurePresenter_;
            outputPresenter = outputPresenter_;
        }
        const std::string name = scriptDisplayName(script);
        // What it writes is shown as it comes, under one heading per run; a
        // character cut between two reads waits for its end, on its own stream.
        std::string pending[2];
        bool headed = false;
        // Shows the first `length` bytes of a stream and removes them from it. The watcher is
        // called on the thread that waits for the script, so the captured buffers and `headed`
        // need no lock.
        const auto show = [&](std::string& from, std::size_t length) {
            if (!outputPresenter || length == 0) return;
            std::string text = (headed ? "" : "\n" + name + ":\n") + from.substr(0, length);
            headed = true;
            from.erase(0, length);
            platform::DispatchQueue::main().async([outputPresenter, name, text = std::move(text)] { outputPresenter(name, text); });
        };
        auto result = runWatched(script, files, args, std::nullopt, [&](std::string_view bytes, bool standardError) {
            auto& stream = pending[standardError ? 0 : 1];
            stream.append(bytes);
            show(stream, wholeCharactersLength(stream));
        });
        // Nothing more will come, so what is left is shown even if it ends inside a character;
        // standard error goes first, as in result.output.
        for (auto& stream : pending) show(stream, stream.size());
        // The log gets the kept output, which is cut at kMaxKeptOutput, while the presenter was
        // given all of it.
        if (!result.output.empty()) Logger::shared().log("\n" + name + ":\n" + result.output);
        // A script that ends normally with a non-zero code is no failure here: the presenter stays
        // silent and the completion finds the code in the result.
        const bool failed = !result.started || result.crashed;
        if (failed) LogFunc(name + ": " + result.error);
        // The result is moved away, so logging has to come before this. On the main queue the
        // failure is presented first, then the completion runs.
        platform::DispatchQueue::main().async([result = std::move(result), completion, presenter, failed, name] {
            if (failed && presenter) presenter(name, result.error);
            if (completion) completion(result);
        });
    });
}

void Scripter::performRemoteScript(const std::string& name, const std::string& deviceIdentifier,
                                   std::function<void(const ScriptRunResult&)> completion) {
    LogFunc("device " + deviceIdentifier + " asks to run " + name);
    worker_->queue.addOperation([this, name, deviceIdentifier, completion = std::move(completion)] {
        const auto refuse = &ScriptRunResult::refused;
        ScriptRunResult result;
        bool claimed = false;
        // The name comes from another device and has to be one plain file name:
        // "sub/lock.remote.swift" is refused for its slash.
        const bool singleName = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
        if (!isRemoteScript(name) || !singleName) {
            result = refuse(name + " is not a script for paired devices");
        } else if (isAppleScript(name)) {
            result = refuse(name + ": " + kAppleScriptRefusal);
        } else if (!folder_) {
            result = refuse("there is no scripts folder");
        } else {
            // Only what a listing made now shows: no hidden name, no link.
            const auto listed = listScripts(*folder_, true);
            const auto found = std::find_if(listed.begin(), listed.end(),
                                            [&](const auto& script) { return script.filename() == name; });
            std::chrono::milliseconds limit{};
            {
                std::lock_guard lock(mutex_);
                limit = remoteTimeLimit_;
                // Test and claim happen under one lock, so two requests for the same script cannot
                // both start it. insert() reports false for a name already there, and a script
                // that was not found is never entered.
                claimed = found != listed.end() && remoteRunning_.insert(name).second;
            }
            // Asked before `claimed`, which is false in this case too and would give the wrong
            // reason.
            if (found == listed.end()) {
                result = refuse("there is no script named " + name);
            } else if (!claimed) {
                result = refuse(name + " is already running");
            } else {
                // The lock is released by now, and the time limit used is the copy taken with the
                // claim.
                result = runScriptAndWait(*found, {}, {}, limit);
            }
        }
        // Only the operation that made the claim gives it back. Without this test, a request
        // refused as already running would free the name while the script still runs.
        if (claimed) {
            std::lock_guard lock(mutex_);
            remoteRunning_.erase(name);
        }
        // Logged before the result is moved into the completion. An empty error includes a
        // non-zero ending, written as "exit 3", for example.
        LogFunc("device " + deviceIdentifier + ", " + name + ": " +
                (result.error.empty() ? "exit " + std::to_string(result.exitCode) : result.error));
        if (completion) platform::DispatchQueue::main().async([completion, result = std::move(result)] { completion(result); });
    });
}

std::chrono::milliseconds Scripter::remoteTimeLimit() const {
    std::lock_guard lock(mutex_);
    return remoteTimeLimit_;
}

// Applies to remote runs claimed from now on; one under way keeps the limit it copied.
void Scripter::setRemoteTimeLimit(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    remoteTimeLimit_ = limit;
}

void Scripter::setOutputPresenter(std::function<void(const std::string&, const std::string&)> presenter) {
    std::lock_guard lock(mutex_);
    outputPresenter_ = std::move(presenter);
}

void Scripter::setFailurePresenter(std::function<void(const std::string&, const std::string&)> presenter) {
    std::lock_guard lock(mutex_);
    failurePresenter_ = std::move(presenter);
}

ShortcutsEventsHelper& ShortcutsEventsHelper::shared() {
    static ShortcutsEventsHelper helper(Scripter::shared());
    return helper;
}

// Keeps a reference, so the Scripter has to outlive the helper.
ShortcutsEventsHelper::ShortcutsEventsHelper(Scripter& scripter) : scripter_(scripter) {}

std::vector<std::string> ShortcutsEventsHelper::shortcutNames() const {
    std::lock_guard lock(mutex_);
    return names_;
}

bool ShortcutsEventsHelper::reloadShortcuts() {
    std::vector<std::string> names;
    if (scripter_.folder()) {
        // The kind table does not apply here, but files with AppleScript endings are still left
        // out of the names.
        for (const auto& file : listScripts(*scripter_.folder() / kShortcutsFolderName, false)) {
            names.push_back(file.filename().string());
        }
    }
    std::lock_guard lock(mutex_);
    // The first listing counts as a change even when it finds nothing, so the caller hears of it
    // once.
    const bool changed = !engaged_ || names != names_;
    names_ = std::move(names);
    engaged_ = true;
    return changed;
}

// Lists the shortcuts unless a listing was made before, and tells whether it did so. The inner
// block must end before reloadShortcuts(), which takes the same mutex.
bool ShortcutsEventsHelper::engageShortcuts() {
    {
        std::lock_guard lock(mutex_);
        if (engaged_) return false;
    }
    reloadShortcuts();
    return true;
}

void ShortcutsEventsHelper::run(const std::string& shortcutName, std::function<void(const std::string&)> notFound) {
    // Listed afresh, so a shortcut added a moment ago is found and a deleted one is reported. As
    // the name must equal a listed file name, one containing a slash never gets further.
    reloadShortcuts();
    const auto names = shortcutNames();
    if (!scripter_.folder() || std::find(names.begin(), names.end(), shortcutName) == names.end()) {
        if (notFound) platform::DispatchQueue::main().async([notFound, shortcutName] { notFound(shortcutName); });
        return;
    }
    // No completion is passed, so a failed start is heard of only through the failure presenter
    // and the log.
    scripter_.runScript(*scripter_.folder() / kShortcutsFolderName / shortcutName, {}, {});
}

}  // namespace corvix
