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
// any letter case means that volume's mount point, unless an entry of exactly
// that name is at the top (a disk labelled "home" leaves /home as it is).
//
// Main thread: listing, sorting and matching run on the calling thread, afresh
// on every call.

#include "platform/foundation/URL.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

struct DiskInfo;
class FSEventsWatcher;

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
    // True once the watch of the folder is in place (tests).
    bool isWatching() const;

private:
    struct Relay;

    std::unique_ptr<FSEventsWatcher> fsWatcher_;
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

    // The text of the folder above the one `text` names: "/home/bob/Docs/"
    // gives "/home/bob", "/home" gives "/", "/" stays "/".
    static std::string parentText(const std::string& text);
    // `text` with "/" appended when it lacks one and `url` is a folder.
    static std::string addSlashIfDirectory(const std::string& text, const platform::URL& url);
    // The volumes other than "/", each named by its label or else the last
    // component of its mount point; a volume without a name is left out.
    static std::vector<LiveVolume> namedVolumes(const std::vector<DiskInfo>& disks);
    // namedVolumes() of the volumes DiskInfoManager knows now.
    static std::vector<LiveVolume> mountedVolumes();

    // The entries whose names begin with `searchString` (any letter case), then
    // those that hold it elsewhere, each group in input order; all for "".
    static std::vector<Matchable> findAndOrderMatches(const std::string& searchString, std::vector<Matchable> input);

private:
    struct Target;
    // The real path `input` names: a first component naming a volume becomes
    // that volume's mount point.
    Target makeTarget(const std::string& input, const std::vector<LiveVolume>& volumes) const;
    // The entries to list for `folder`, in listing order: for "/" the volumes
    // first, then the folder's entries, each sorted by name in the standard order
    // of file names. Hidden entries (names beginning with ".") only with
    // `showHiddenItems`; a folder that cannot be read lists nothing. With
    // `containing` (lower case), only the entries whose names hold it.
    std::vector<Matchable> buildMatchables(const Target& folder, const std::vector<LiveVolume>& volumes,
                                           bool showHiddenItems, const std::string& containing = {}) const;

    VolumeSource volumes_;
    std::optional<platform::URL> currentDirectory_;
    LiveDirectoryWatcher directoryWatcher_;
};

}  // namespace corvix
