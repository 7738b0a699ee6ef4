#pragma once
// A search window's live listing of a typed path: while the query text begins
// with "/", the text names a folder (its contents are listed), a file (it alone
// is listed), or the deepest existing folder and an unfinished last name (the
// entries matching it are listed, names beginning with it first, and the first
// of them is offered as a completion). The shown folder is watched, one level
// deep, so the listing follows the disk.
//
// Mounted volumes read as folders at the top: a volume named "Backup" (its
// label, else the last component of its mount point) is written "/Backup/",
// whatever folder it is mounted on, and a typed first component naming it in
// any letter case means that volume's mount point. Such a name wins over a
// folder of the same name at the top.
//
// Main thread: listing, sorting and matching run on the calling thread, afresh
// on every call.

#include "platform/foundation/URL.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class FileSystemEventStream;
}

namespace corvix {

class LiveDirectoryWatcherDelegate {
public:
    virtual ~LiveDirectoryWatcherDelegate() = default;
    // The watched folder changed (entries made, removed, renamed or written).
    // Main thread.
    virtual void liveDirectoryDidChange() = 0;
};

// Watches one folder, not its subfolders, and tells its delegate on the main
// queue once per 1.5 s of changes.
class LiveDirectoryWatcher {
public:
    static constexpr double kLatency = 1.5;

    LiveDirectoryWatcher();
    ~LiveDirectoryWatcher();
    LiveDirectoryWatcher(const LiveDirectoryWatcher&) = delete;
    LiveDirectoryWatcher& operator=(const LiveDirectoryWatcher&) = delete;

    std::weak_ptr<LiveDirectoryWatcherDelegate> delegate;

    // Watches `folder` instead of the folder watched now; the same folder keeps
    // the running stream; none stops watching.
    void watch(const std::optional<platform::URL>& folder);
    void stop();
    // The stream's report, on the main queue: tells the delegate, when it still exists.
    void didChange();
    const std::optional<platform::URL>& watchedURL() const { return watchedURL_; }

private:
    struct Relay;

    std::unique_ptr<platform::FileSystemEventStream> fsWatcher_;
    std::shared_ptr<Relay> relay_;
    std::optional<platform::URL> watchedURL_;
};

// A mounted volume as the listing shows it.
struct LiveVolume {
    std::string name;          // "Backup": written "/Backup/"
    platform::URL mountPoint;  // the folder it is mounted on
};

class LiveDirectory {
public:
    // One entry that can be listed, matched and completed.
    struct Matchable {
        // The path as the user writes it: "/Backup/Photos/" for a folder on a
        // volume reached by its name, "/home/bob/" for a folder, a file's path
        // as it stands; "/" for the top.
        std::string displayString;
        platform::URL url;
        // The name matched against a typed fragment: a volume's name, else the
        // last component of `url`.
        std::string name;

        // The completion of `typed`: `typed` followed by the rest of
        // displayString when displayString begins with it in any letter case,
        // else displayString.
        std::string getDisplayStringMatchedWithUserInputCase(const std::string& typed) const;
    };

    // What one processed text found.
    struct Result {
        std::string input;                       // the text processed, unchanged
        std::optional<platform::URL> lastValid;  // the folder to list (a typed file: the file)
        std::optional<Matchable> suggestion;     // the completion to offer
        std::vector<platform::URL> displayItems; // empty: list all of lastValid
        bool lastValidIsDirectory = true;        // false only for a typed existing file
        std::vector<std::string> displayWordsToHighlight;  // empty or one word

        // The completion in the letter case the user typed; "" without one.
        std::string displaySuggestionMatchingInputCase() const;
    };

    // The mounted volumes other than "/"; by default those of DiskInfoManager.
    using VolumeSource = std::function<std::vector<LiveVolume>()>;

    explicit LiveDirectory(VolumeSource volumes = {});
    ~LiveDirectory();
    LiveDirectory(const LiveDirectory&) = delete;
    LiveDirectory& operator=(const LiveDirectory&) = delete;

    // Reads `input` as a path and finds what to list; none when an unfinished
    // name matches nothing. Lands the current folder and the watch on a typed
    // folder, or on a typed file's folder.
    std::optional<Result> process(const std::string& input, bool showHiddenItems);
    // Shows and watches `folder` (a dropped folder, a step up).
    void setCurrentDirectory(const platform::URL& folder);
    // Stops the watch; the current folder stays.
    void stopWatching();

    const std::optional<platform::URL>& currentDirectory() const { return currentDirectory_; }
    LiveDirectoryWatcher& directoryWatcher() { return directoryWatcher_; }

    // `text` with "/" appended when it lacks one and `url` is a folder.
    static std::string addSlashIfDirectory(const std::string& text, const platform::URL& url);
    // The mounted volumes of DiskInfoManager other than "/", each named.
    static std::vector<LiveVolume> mountedVolumes();

private:
    VolumeSource volumes_;
    std::optional<platform::URL> currentDirectory_;
    LiveDirectoryWatcher directoryWatcher_;
};

}  // namespace corvix
