#pragma once
// The user-scripts runner: the scripts of the program's scripts folder, each
// run as a program with an argument vector (the file paths, then the extra
// arguments), never through a shell. Widget-free: the search window and the
// remote search server both use it.
//
// Only what is safe to run is listed or run: the scripts folder must belong to
// this user and be writable by nobody else (it is made with mode 0700); a
// script must be a regular file directly inside it (a symbolic link pointing
// elsewhere is refused), belong to this user, be writable by nobody else, and
// be executable. AppleScript files have no runner on Linux: they are left out
// of the list and refused with a plain reason. A paired device may run only a
// listed script whose name holds ".remote.", one run of it at a time, and not
// for longer than the remote time limit.
//
// Thread-safe: runs start on a worker queue of their own and report on the
// main queue.

#include "Corvix/core/Error.h"
#include "platform/foundation/URL.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

// What a file of the scripts folder is, by the end of its name alone (case
// counts, no dot needed): "app" or "scpt" an AppleScript, "swift" or "shell" a
// program to run; any other name is no script ("clean.sh", "Backup.SHELL").
enum class ScriptKind { appleScript, unix };
std::optional<ScriptKind> scriptKind(const std::filesystem::path& script);

// The file name without its extension ("Resize Photos").
std::string scriptDisplayName(const std::filesystem::path& script);
// The display name lower-cased with every blank removed ("resizephotos"): how
// queries and menus name a script.
std::string scriptCommandName(const std::filesystem::path& script);
// The text in single quotes for a POSIX shell, so that a command shown to the
// user to paste does what it says whatever the path holds.
std::string shellQuoted(std::string_view text);

struct ScriptRunResult {
    bool started = false;      // false: refused or could not be started (`error` says why)
    int exitCode = -1;         // the program's exit status when it exited normally
    bool crashed = false;      // ended by a signal
    bool timedOut = false;     // stopped at the time limit
    std::string standardError;   // what it wrote there, at most kMaxKeptOutput bytes and a note
    std::string standardOutput;  // likewise
    std::string output;        // the standard error, then the standard output
    std::string error;         // why it was refused or failed, for the user
    // The failure as an error: a refusal or a program that could not be
    // started is of the POSIX domain, code 13 (EACCES); a run that ended
    // abnormally or at its time limit is of kScripterErrorDomain. Empty and 0
    // without a failure.
    std::string errorDomain;
    long errorCode = 0;

    // A run refused or not started: as the system says permission denied.
    static ScriptRunResult refused(std::string reason) {
        ScriptRunResult result;
        result.error = std::move(reason);
        result.errorDomain = Error::kPOSIXDomain;
        result.errorCode = EACCES;
        return result;
    }
};

inline constexpr const char* kScripterErrorDomain = "Quorvel.Scripter";
inline constexpr long kScriptEndedAbnormally = 1;
inline constexpr long kScriptTimedOut = 2;

class Scripter {
public:
    // Posted (on the main queue) after a background reload of the lists.
    static constexpr const char* kScriptsDidChangeNotification = "Quorvel.Scripter.scriptsDidChange";

    // Output kept per stream; the rest is read and dropped, so the script never stalls.
    static constexpr std::size_t kMaxKeptOutput = 1024 * 1024;
    static constexpr const char* kAppleScriptRefusal = "AppleScript is not supported on this system";
    // Followed by the script's path in single quotes.
    static constexpr const char* kNotExecutable = "Add executable permissions to the script.\nchmod +x ";
    static constexpr const char* kNotAScript =
        "not a script: the name of a script ends in \"shell\" or \"swift\" (Backup.shell)";

    static Scripter& shared();

    // True when the name is meant for paired devices (it holds ".remote.").
    static bool isRemoteScript(std::string_view scriptPath);

    // A runner over `folder` (tests); shared() uses the program's scripts folder.
    explicit Scripter(std::optional<std::filesystem::path> folder);
    ~Scripter();
    Scripter(const Scripter&) = delete;
    Scripter& operator=(const Scripter&) = delete;

    // The scripts folder; none when it could not be made.
    const std::optional<std::filesystem::path>& folder() const { return folder_; }
    // Why the folder is not used (writable by others, another owner), or none.
    std::optional<std::string> folderRefusal() const;

    // The script files as last listed, in the folder listing's order: names
    // beginning with "." and AppleScript files left out. Any thread.
    std::vector<std::filesystem::path> scripts() const;
    // Lists the folder again (off the main thread: it reads the disk). When
    // listings overlap, the one started last is kept, whichever ends last.
    void reloadScripts();
    // The AppleScript files of the folder as last listed: shown, never run.
    std::vector<std::filesystem::path> appleScripts() const;
    // The file names of the listed scripts meant for paired devices.
    std::vector<std::string> remoteScriptNames() const;
    // Lists the scripts and `shortcuts`' folder again on the runner's queue,
    // then posts kScriptsDidChangeNotification on the main queue. Any thread.
    void reloadInBackground(class ShortcutsEventsHelper* shortcuts);

    // Why the script may not be run, or none when it may.
    std::optional<std::string> refusalFor(const std::filesystem::path& script) const;

    // Runs the script on `files` with `args` after them and waits for its end,
    // reading its output while it runs (so a script that prints much does not
    // stall). Any thread but the main one.
    // With a time limit the script (and what it started) is killed when it
    // runs longer.
    ScriptRunResult runScriptAndWait(const std::filesystem::path& script, const std::vector<std::string>& files,
                                     const std::vector<std::string>& args) const;
    ScriptRunResult runScriptAndWait(const std::filesystem::path& script, const std::vector<std::string>& files,
                                     const std::vector<std::string>& args,
                                     std::optional<std::chrono::milliseconds> timeLimit) const;
    // The same without waiting: the run goes to a worker queue; `completion`,
    // when given, gets the result on the main queue. Output goes to the log;
    // a refusal or failure goes to the failure presenter.
    void runScript(const std::filesystem::path& script, const std::vector<std::string>& files,
                   const std::vector<std::string>& args,
                   std::function<void(const ScriptRunResult&)> completion = nullptr);

    // A paired device's request to run the script `name` with no files: only a
    // single file name that is listed now and holds ".remote.", never while a
    // run of it for a device is still going, killed at the remote time limit.
    // Nothing is shown on this computer: `completion` (main queue) gets the
    // result, a refusal as `error` with `started` false. Any thread.
    void performRemoteScript(const std::string& name, const std::string& deviceIdentifier,
                             std::function<void(const ScriptRunResult&)> completion);
    // Two minutes unless set.
    std::chrono::milliseconds remoteTimeLimit() const;
    void setRemoteTimeLimit(std::chrono::milliseconds limit);

    // Shows a script's failure to the user (main thread); null: logged only.
    void setFailurePresenter(std::function<void(const std::string& scriptName, const std::string& message)> presenter);
    // Shows what a script of runScript writes while it runs (main thread), as
    // text in the order it arrives: first "\n<name>:\n", then each piece
    // (never split inside a character). Null: it goes to the log file only,
    // at the end, as it does anyway.
    void setOutputPresenter(std::function<void(const std::string& scriptName, const std::string& text)> presenter);

private:
    struct Worker;
    // runScriptAndWait, with `watcher` seeing each piece of output as it is
    // read, and whether it came from the error stream.
    ScriptRunResult runWatched(const std::filesystem::path& script, const std::vector<std::string>& files,
                               const std::vector<std::string>& args, std::optional<std::chrono::milliseconds> timeLimit,
                               const std::function<void(std::string_view, bool)>& watcher) const;
    std::optional<std::filesystem::path> folder_;
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> scripts_;
    std::vector<std::filesystem::path> appleScripts_;
    std::uint64_t scansStarted_ = 0;  // under mutex_
    std::uint64_t scanKept_ = 0;      // the scan whose list scripts_ holds
    std::set<std::string> remoteRunning_;
    std::chrono::milliseconds remoteTimeLimit_{std::chrono::seconds(120)};
    std::function<void(const std::string&, const std::string&)> failurePresenter_;
    std::function<void(const std::string&, const std::string&)> outputPresenter_;
    std::unique_ptr<Worker> worker_;
};

// The Shortcuts of Linux: executables in the "Shortcuts" folder of the scripts
// folder, each named by its file name and run with no input.
class ShortcutsEventsHelper {
public:
    static constexpr const char* kShortcutsFolderName = "Shortcuts";
    static ShortcutsEventsHelper& shared();
    explicit ShortcutsEventsHelper(Scripter& scripter);

    // The Shortcut names as last listed, each once.
    std::vector<std::string> shortcutNames() const;
    // Lists the Shortcuts folder again; true when the names changed.
    bool reloadShortcuts();
    // The first time a query names a Shortcut: lists them. True when this call
    // listed them (a query read before should be read again).
    bool engageShortcuts();
    // Runs the Shortcut after listing them afresh; `notFound` (main queue) when
    // none of that name exists.
    void run(const std::string& shortcutName, std::function<void(const std::string&)> notFound);

private:
    Scripter& scripter_;
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
    bool engaged_ = false;
};

}  // namespace corvix
