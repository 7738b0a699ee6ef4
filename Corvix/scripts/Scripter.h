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
// be executable. AppleScript files have no runner on Linux and are left out.
//
// Thread-safe: runs start on a worker queue of their own and report on the
// main queue.

#include "platform/foundation/URL.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

// The file name without its extension ("Resize Photos").
std::string scriptDisplayName(const std::filesystem::path& script);
// The display name lower-cased with every blank removed ("resizephotos"): how
// queries and menus name a script.
std::string scriptCommandName(const std::filesystem::path& script);

struct ScriptRunResult {
    bool started = false;      // false: refused or could not be started (`error` says why)
    int exitCode = -1;         // the program's exit status when it exited normally
    bool crashed = false;      // ended by a signal
    std::string output;        // standard output and standard error, as they came
    std::string error;         // why it was refused or failed, for the user
};

class Scripter {
public:
    // Posted (on the main queue) after a background reload of the lists.
    static constexpr const char* kScriptsDidChangeNotification = "Quorvel.Scripter.scriptsDidChange";

    static Scripter& shared();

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
    // Lists the folder again (off the main thread: it reads the disk).
    void reloadScripts();
    // Lists the scripts and `shortcuts`' folder again on the runner's queue,
    // then posts kScriptsDidChangeNotification on the main queue. Any thread.
    void reloadInBackground(class ShortcutsEventsHelper* shortcuts);

    // Why the script may not be run, or none when it may.
    std::optional<std::string> refusalFor(const std::filesystem::path& script) const;

    // Runs the script on `files` with `args` after them and waits for its end,
    // reading its output while it runs (so a script that prints much does not
    // stall). Any thread but the main one.
    ScriptRunResult runScriptAndWait(const std::filesystem::path& script, const std::vector<std::string>& files,
                                     const std::vector<std::string>& args) const;
    // The same without waiting: the run goes to a worker queue; `completion`,
    // when given, gets the result on the main queue. Output goes to the log;
    // a refusal or failure goes to the failure presenter.
    void runScript(const std::filesystem::path& script, const std::vector<std::string>& files,
                   const std::vector<std::string>& args,
                   std::function<void(const ScriptRunResult&)> completion = nullptr);

    // Shows a script's failure to the user (main thread); null: logged only.
    void setFailurePresenter(std::function<void(const std::string& scriptName, const std::string& message)> presenter);

private:
    struct Worker;
    std::optional<std::filesystem::path> folder_;
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> scripts_;
    std::function<void(const std::string&, const std::string&)> failurePresenter_;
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
