#include "Corvix/scripts/Scripter.h"

#include "Corvix/core/AppFolders.h"
#include "Corvix/core/Logger.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace corvix {
namespace {

constexpr int kConcurrentRuns = 4;
// How long one wait for output lasts before the other stream and the time
// limit are looked at again.
constexpr int kReadSliceMilliseconds = 100;

bool isAppleScript(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    return extension == ".scpt" || extension == ".scptd" || extension == ".applescript" || extension == ".app";
}

// Why a folder may not hold scripts: not a folder of ours, or writable by others.
std::optional<std::string> folderRefusal(const std::filesystem::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return "the scripts folder " + folder.string() + " cannot be read";
    }
    if (status.st_uid != ::geteuid()) return "the scripts folder " + folder.string() + " belongs to another user";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "the scripts folder is writable by other users.\nTo allow its scripts to run:\nchmod go-w " +
               shellQuoted(folder.string());
    }
    return std::nullopt;
}

// Why `file` may not run as a script of `folder`.
std::optional<std::string> fileRefusal(const std::filesystem::path& folder, const std::filesystem::path& file) {
    if (isAppleScript(file)) return file.filename().string() + ": " + Scripter::kAppleScriptRefusal;
    if (auto refused = folderRefusal(folder)) return refused;
    std::error_code error;
    const auto realFolder = std::filesystem::canonical(folder, error);
    if (error) return "the scripts folder cannot be resolved";
    const auto realFile = std::filesystem::canonical(file, error);
    if (error || realFile.parent_path() != realFolder) return file.filename().string() + " is not a script of the scripts folder";
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return file.filename().string() + " is not a regular file";
    }
    if (status.st_uid != ::geteuid()) return file.filename().string() + " belongs to another user";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return file.filename().string() + " is writable by other users.\nTo allow it to run:\nchmod go-w " +
               shellQuoted(file.string());
    }
    if ((status.st_mode & S_IXUSR) == 0) {
        return file.filename().string() + " is not executable.\nAdd executable permissions to the script:\nchmod u+x " +
               shellQuoted(file.string());
    }
    return std::nullopt;
}

struct Listing {
    std::vector<std::filesystem::path> scripts;
    std::vector<std::filesystem::path> appleScripts;  // listed to say they cannot run
};

Listing listFolder(const std::filesystem::path& folder) {
    Listing found;
    if (folderRefusal(folder)) return found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(".")) continue;
        // A link is never a script, not even one to a file of the folder.
        std::error_code typeError;
        if (!std::filesystem::is_regular_file(entry.symlink_status(typeError))) continue;
        if (!isAppleScript(entry.path())) {
            found.scripts.push_back(entry.path());
        } else if (name != "Add Open Folders in Finder to Quorvel.scpt" && name != "Get Info In Finder.scpt") {
            // The two helpers the other platform's version came with are no user's scripts.
            found.appleScripts.push_back(entry.path());
        }
    }
    return found;
}

std::vector<std::filesystem::path> listScripts(const std::filesystem::path& folder) {
    return listFolder(folder).scripts;
}

QStringList toQStrings(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const auto& text : texts) list.push_back(QString::fromStdString(text));
    return list;
}

// Appends what can be read from one stream, keeping at most kMaxKeptOutput bytes.
void keepOutput(QProcess& process, QProcess::ProcessChannel channel, std::string& kept, bool& truncated) {
    process.setReadChannel(channel);
    const QByteArray chunk = process.readAll();
    const std::size_t room = Scripter::kMaxKeptOutput - std::min(kept.size(), Scripter::kMaxKeptOutput);
    const auto size = static_cast<std::size_t>(chunk.size());
    kept.append(chunk.constData(), std::min(room, size));
    if (size > room) truncated = true;
}

// Why the program could not be started, as the system said it, with a hint
// where the usual cause of that answer is known.
std::string startFailure(const std::filesystem::path& program, const QProcess& process) {
    std::string reason = process.errorString().toStdString();
    std::ifstream file(program, std::ios::binary);
    std::string firstLine;
    std::getline(file, firstLine);
    if (firstLine.starts_with("#!")) {
        std::istringstream words(firstLine.substr(2));
        std::string interpreter;
        words >> interpreter;
        if (!interpreter.empty() && ::access(interpreter.c_str(), X_OK) != 0) {
            return program.filename().string() + " could not be started: the program named on its first line, " +
                   interpreter + ", " + std::strerror(errno);
        }
    } else if (reason.find("format") != std::string::npos) {
        reason += " (a script needs a first line such as #!/bin/sh)";
    }
    return program.filename().string() + " could not be started: " + reason;
}

ScriptRunResult runProgram(const std::filesystem::path& program, const QStringList& arguments,
                           const std::filesystem::path& workingFolder,
                           std::optional<std::chrono::milliseconds> timeLimit) {
    ScriptRunResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setWorkingDirectory(QString::fromStdString(workingFolder.string()));
    process.setInputChannelMode(QProcess::ManagedInputChannel);
    // A group of its own, so that the time limit also ends what it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    // The program itself, with the argument vector: no shell reads any of it.
    process.start(QString::fromStdString(program.string()), arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        result.error = startFailure(program, process);
        return result;
    }
    result.started = true;
    const qint64 group = process.processId();
    const QDeadlineTimer deadline = timeLimit ? QDeadlineTimer(timeLimit->count()) : QDeadlineTimer(QDeadlineTimer::Forever);
    bool errorTruncated = false;
    bool outputTruncated = false;
    // Both streams are read while it runs: a pipe holds only so much before
    // the script blocks.
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            ::kill(static_cast<pid_t>(-group), SIGKILL);
            // Should it have stayed out of its own group, it still goes.
            process.kill();
            result.timedOut = true;
            break;
        }
        process.waitForReadyRead(kReadSliceMilliseconds);
        keepOutput(process, QProcess::StandardError, result.standardError, errorTruncated);
        keepOutput(process, QProcess::StandardOutput, result.standardOutput, outputTruncated);
    }
    process.waitForFinished(-1);
    keepOutput(process, QProcess::StandardError, result.standardError, errorTruncated);
    keepOutput(process, QProcess::StandardOutput, result.standardOutput, outputTruncated);
    const std::string note = "\n(output truncated after " + std::to_string(Scripter::kMaxKeptOutput / 1024) + " KiB)\n";
    if (errorTruncated) result.standardError += note;
    if (outputTruncated) result.standardOutput += note;
    result.output = result.standardError + result.standardOutput;
    result.crashed = process.exitStatus() == QProcess::CrashExit || result.timedOut;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    if (result.timedOut) {
        result.error = program.filename().string() + " was stopped: it ran longer than " +
                       std::to_string((timeLimit->count() + 999) / 1000) + " seconds";
    } else if (result.crashed) {
        result.error = program.filename().string() + " ended abnormally";
    }
    return result;
}

}  // namespace

std::string scriptDisplayName(const std::filesystem::path& script) { return script.stem().string(); }

std::string scriptCommandName(const std::filesystem::path& script) {
    std::string name = scriptDisplayName(script);
    std::erase(name, ' ');
    // Names are lower-cased as query words are; script names are mostly ASCII.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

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

bool Scripter::isRemoteScript(std::string_view scriptPath) { return scriptPath.find(".remote.") != std::string_view::npos; }

struct Scripter::Worker {
    platform::OperationQueue queue{"com.tavistrand.Quorvel.scripts", kConcurrentRuns};
};

Scripter& Scripter::shared() {
    static Scripter scripter([]() -> std::optional<std::filesystem::path> {
        const auto& folder = FileManager::applicationScriptsDirectory();
        if (!folder) return std::nullopt;
        return std::filesystem::path(folder->path());
    }());
    return scripter;
}

Scripter::Scripter(std::optional<std::filesystem::path> folder)
    : folder_(std::move(folder)), worker_(std::make_unique<Worker>()) {
    reloadScripts();
}

Scripter::~Scripter() { worker_->queue.waitUntilAllOperationsAreFinished(); }

std::optional<std::string> Scripter::folderRefusal() const {
    if (!folder_) return std::string("there is no scripts folder");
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
        scan = ++scansStarted_;
    }
    auto listed = folder_ ? listFolder(*folder_) : Listing{};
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
    return fileRefusal(script.parent_path() == *folder_ / ShortcutsEventsHelper::kShortcutsFolderName
                           ? *folder_ / ShortcutsEventsHelper::kShortcutsFolderName
                           : *folder_,
                       script);
}

ScriptRunResult Scripter::runScriptAndWait(const std::filesystem::path& script, const std::vector<std::string>& files,
                                           const std::vector<std::string>& args) const {
    return runScriptAndWait(script, files, args, std::nullopt);
}

ScriptRunResult Scripter::runScriptAndWait(const std::filesystem::path& script, const std::vector<std::string>& files,
                                           const std::vector<std::string>& args,
                                           std::optional<std::chrono::milliseconds> timeLimit) const {
    if (auto refused = refusalFor(script)) {
        ScriptRunResult result;
        result.error = *refused;
        return result;
    }
    QStringList arguments = toQStrings(files);
    arguments.append(toQStrings(args));
    return runProgram(script, arguments, script.parent_path(), timeLimit);
}

void Scripter::runScript(const std::filesystem::path& script, const std::vector<std::string>& files,
                         const std::vector<std::string>& args, std::function<void(const ScriptRunResult&)> completion) {
    worker_->queue.addOperation([this, script, files, args, completion = std::move(completion)] {
        auto result = runScriptAndWait(script, files, args);
        std::function<void(const std::string&, const std::string&)> presenter;
        std::function<void(const std::string&, const ScriptRunResult&)> outputPresenter;
        {
            std::lock_guard lock(mutex_);
            presenter = failurePresenter_;
            outputPresenter = outputPresenter_;
        }
        if (!result.output.empty() && !outputPresenter) LogFunc(scriptDisplayName(script) + ": " + result.output);
        const bool failed = !result.started || result.crashed;
        if (failed) LogFunc(scriptDisplayName(script) + ": " + result.error);
        platform::DispatchQueue::main().async([result = std::move(result), completion, presenter, outputPresenter,
                                               failed, name = scriptDisplayName(script)] {
            if (!result.output.empty() && outputPresenter) outputPresenter(name, result);
            if (failed && presenter) presenter(name, result.error);
            if (completion) completion(result);
        });
    });
}

void Scripter::performRemoteScript(const std::string& name, const std::string& deviceIdentifier,
                                   std::function<void(const ScriptRunResult&)> completion) {
    LogFunc("device " + deviceIdentifier + " asks to run " + name);
    worker_->queue.addOperation([this, name, deviceIdentifier, completion = std::move(completion)] {
        auto refuse = [&](std::string reason) {
            ScriptRunResult result;
            result.error = std::move(reason);
            return result;
        };
        ScriptRunResult result;
        bool claimed = false;
        const bool singleName = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
        if (!isRemoteScript(name) || !singleName) {
            result = refuse(name + " is not a script for paired devices");
        } else if (isAppleScript(name)) {
            result = refuse(name + ": " + kAppleScriptRefusal);
        } else if (!folder_) {
            result = refuse("there is no scripts folder");
        } else {
            // Only what a listing made now shows: no hidden name, no link.
            const auto listed = listScripts(*folder_);
            const auto found = std::find_if(listed.begin(), listed.end(),
                                            [&](const auto& script) { return script.filename() == name; });
            std::chrono::milliseconds limit{};
            {
                std::lock_guard lock(mutex_);
                limit = remoteTimeLimit_;
                claimed = found != listed.end() && remoteRunning_.insert(name).second;
            }
            if (found == listed.end()) {
                result = refuse("there is no script named " + name);
            } else if (!claimed) {
                result = refuse(name + " is already running");
            } else {
                result = runScriptAndWait(*found, {}, {}, limit);
            }
        }
        if (claimed) {
            std::lock_guard lock(mutex_);
            remoteRunning_.erase(name);
        }
        LogFunc("device " + deviceIdentifier + ", " + name + ": " +
                (result.error.empty() ? "exit " + std::to_string(result.exitCode) : result.error));
        if (completion) platform::DispatchQueue::main().async([completion, result = std::move(result)] { completion(result); });
    });
}

std::chrono::milliseconds Scripter::remoteTimeLimit() const {
    std::lock_guard lock(mutex_);
    return remoteTimeLimit_;
}

void Scripter::setRemoteTimeLimit(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    remoteTimeLimit_ = limit;
}

void Scripter::setOutputPresenter(std::function<void(const std::string&, const ScriptRunResult&)> presenter) {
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

ShortcutsEventsHelper::ShortcutsEventsHelper(Scripter& scripter) : scripter_(scripter) {}

std::vector<std::string> ShortcutsEventsHelper::shortcutNames() const {
    std::lock_guard lock(mutex_);
    return names_;
}

bool ShortcutsEventsHelper::reloadShortcuts() {
    std::vector<std::string> names;
    if (scripter_.folder()) {
        for (const auto& file : listScripts(*scripter_.folder() / kShortcutsFolderName)) {
            names.push_back(file.filename().string());
        }
    }
    std::lock_guard lock(mutex_);
    const bool changed = !engaged_ || names != names_;
    names_ = std::move(names);
    engaged_ = true;
    return changed;
}

bool ShortcutsEventsHelper::engageShortcuts() {
    {
        std::lock_guard lock(mutex_);
        if (engaged_) return false;
    }
    reloadShortcuts();
    return true;
}

void ShortcutsEventsHelper::run(const std::string& shortcutName, std::function<void(const std::string&)> notFound) {
    reloadShortcuts();
    const auto names = shortcutNames();
    if (!scripter_.folder() || std::find(names.begin(), names.end(), shortcutName) == names.end()) {
        if (notFound) platform::DispatchQueue::main().async([notFound, shortcutName] { notFound(shortcutName); });
        return;
    }
    scripter_.runScript(*scripter_.folder() / kShortcutsFolderName / shortcutName, {}, {});
}

}  // namespace corvix
