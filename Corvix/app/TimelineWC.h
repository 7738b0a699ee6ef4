#pragma once
// The Disk Activity window: a folder-browser window whose list is fed by a
// file-system event stream instead of a folder's contents. Every item that
// changes below the watched folders becomes a row (one per path), in batches
// of about a second; the list keeps the 100,000 rows first seen most recently.
//
// It watches what the user owns without any privilege: the home folder and
// the folders the user adds (kept in the settings), never the whole computer.
// The program's own configuration, data and cache folders are left out, so
// that its own bookkeeping does not fill the list.
//
// Main thread only. The stream is made, paused (ended) and ended on close on
// the main thread; only its handler runs on the stream's thread, and it hands
// each batch to the main thread with the stream's generation, so a batch of a
// stream that has since ended is dropped.

#include "Corvix/app/FileBrowserWC.h"
#include "platform/fsevents/FileSystemEventStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace corvix {

class TimelineWC : public FileBrowserWC {
public:
    static constexpr std::size_t kMaxItems = 100000;
    static constexpr const char* kTitle = "Disk Activity";
    // The folders the user added, an array of absolute paths.
    static constexpr const char* kWatchedFoldersKey = "TimelineWC_watchedFolders";
    static constexpr const char* kFailureMessage = "Sorry, the disk activity window could not be shown.";

    // Brings the open window forward, or opens one and starts its stream; the
    // new window shows once its stream runs. A stream that cannot be made closes
    // the window again (null returned); an alert naming the failed call follows
    // on a later turn.
    static std::shared_ptr<TimelineWC> showTimelineWindow();
    // The open window; null while none is open.
    static TimelineWC* sharedTimelineWindow();
    // The end of the run: the window and its stream (and the stream's thread)
    // go while the application object still exists.
    static void releaseSharedTimelineWindow();

    // The folders watched: the home folder, then the added ones that exist.
    std::vector<std::string> watchedFolders() const;
    // Adds a folder to watch (kept in the settings) and restarts the stream on
    // the new list. A folder already covered is not added again.
    void addWatchedFolder(const std::string& path);
    // True for a path inside the program's own folders (never listed).
    static bool isOwnFolderPath(const std::string& path);

    // Pause/Continue: ends the stream (events until Continue are not seen) or
    // starts a new one; nothing before the first stream.
    void stopStartButton();
    // Empties the list.
    void clearButton();
    // Turns one batch of paths into rows and applies the cap.
    void addNewItems(const std::vector<std::string>& paths);

    bool isPaused() const { return isPaused_; }
    bool hasStream() const { return fsStream_ != nullptr; }
    QPushButton* pauseButton() const { return pauseButton_; }
    QPushButton* clearButtonWidget() const { return clearButton_; }
    // What the window says about watches it could not set or events it missed.
    QLabel* streamNoticeLabel() const { return streamNotice_; }
    // The batches handed over so far (tests wait on this rather than on time).
    std::uint64_t batchesAdded() const { return batchesAdded_; }
    // The stream's watches in place (0 before they are set up).
    std::size_t watchCount() const { return fsStream_ ? fsStream_->watchCount() : 0; }
    bool isStreamRunning() const { return fsStream_ && fsStream_->isRunning(); }

protected:
    void windowWillClose() override;

private:
    TimelineWC() = default;
    void buildBar();
    // Makes and starts a stream on watchedFolders(); 0 or the errno, with the
    // failed call in `failedCall`.
    int start(std::string& failedCall);
    void endStream();
    void handleEvents(std::uint64_t generation, std::vector<platform::FileSystemEvent>&& events);
    void chooseFolderToAdd();

    std::unique_ptr<platform::FileSystemEventStream> fsStream_;
    std::uint64_t streamGeneration_ = 0;
    bool isPaused_ = false;
    std::uint64_t batchesAdded_ = 0;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QPushButton* addFolderButton_ = nullptr;
    QLabel* streamNotice_ = nullptr;
};

}  // namespace corvix
