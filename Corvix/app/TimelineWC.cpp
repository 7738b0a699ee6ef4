/*
 * Runs one shared window that turns batches of file-system events into list rows. start() makes a
 * stream whose handler, on the stream's thread, drops events inside the program's own folders and
 * queues the rest for the main thread, where handleEvents() splits them into notices and paths and
 * addNewItems() adds the rows. Starting and ending a stream both raise streamGeneration_, so a
 * batch counts only while its own stream is the current one. Pausing, closing and restarting on a
 * new folder list all go through endStream().
 */
#include "Corvix/app/TimelineWC.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/UINode.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "platform/foundation/AppDirectories.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Alert.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace corvix {

namespace {

std::shared_ptr<TimelineWC>& sharedController() {
    static std::shared_ptr<TimelineWC> controller;
    return controller;
}

// Compares whole path components, not just characters: "/home/a/x" and "/home/a" itself lie inside
// "/home/a", while "/home/ab" does not, because the character after the prefix is 'b'. The root
// needs its own case, since in "/etc" the character after "/" is 'e'. An empty folder holds
// nothing.
bool isInside(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

// The program's folders, whose changes are its own bookkeeping (settings,
// catalogues, caches). They are named, not made: a folder not there yet is
// still left out once it appears.
std::vector<std::string> ownFolders() {
    std::vector<std::string> folders;
    for (const auto& base : {platform::xdg::configHome(), platform::xdg::dataHome(), platform::xdg::cacheHome()}) {
        // Normalised as text, without touching the disk, because isInside() compares characters
        // and a "." or a doubled slash in the base would defeat it.
        folders.push_back((base / "com.tavistrand.Quorvel").lexically_normal().string());
    }
    return folders;
}

// Entries that are not strings, or are empty or relative, are skipped. addWatchedFolder() writes
// the list back from this result, so such entries then leave the setting too.
std::vector<std::string> storedFolders() {
    std::vector<std::string> folders;
    if (auto stored = Preferences::defaults().arrayForKey(TimelineWC::kWatchedFoldersKey)) {
        for (const auto& value : *stored) {
            if (const auto* path = value.get<std::string>(); path && !path->empty() && path->front() == '/')
                folders.push_back(*path);
        }
    }
    return folders;
}

}  // namespace

TimelineWC* TimelineWC::sharedTimelineWindow() { return sharedController().get(); }

void TimelineWC::releaseSharedTimelineWindow() { sharedController().reset(); }

std::shared_ptr<TimelineWC> TimelineWC::showTimelineWindow() {
    if (auto& open = sharedController()) {
        if (QWidget* shown = open->window()) {
            shown->show();
            shown->raise();
            shown->activateWindow();
        }
        return open;
    }
    // The constructor is private, so std::make_shared cannot be used. A shared_ptr must own the
    // controller before start(), which calls shared_from_this().
    std::shared_ptr<TimelineWC> controller(new TimelineWC);
    load(controller);
    controller->window()->setWindowTitle(QString::fromUtf8(kTitle));
    controller->buildBar();
    sharedController() = controller;
    std::string failedCall;
    if (const int error = controller->start(failedCall)) {
        // The local reference keeps the controller alive through both calls, even if the shared
        // pointer is emptied during the first.
        controller->close();
        sharedController().reset();
        // On a later turn, as a failure found on the stream's own thread would be.
        platform::DispatchQueue::main().async([text = failedCall + " failed: " + std::strerror(error)] {
            platform::showErrorAlert(kFailureMessage, text);
        });
        return nullptr;
    }
    QWidget* shown = controller->window();
    shown->show();
    shown->raise();
    shown->activateWindow();
    if (auto* list = controller->resultsOutlineViewVC()) list->setFocus();
    return controller;
}

void TimelineWC::buildBar() {
    auto* bar = new QWidget(window());
    bar->setObjectName(QStringLiteral("timelineItems"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    pauseButton_ = new QPushButton(QStringLiteral("Pause"), bar);
    pauseButton_->setObjectName(QStringLiteral("pauseButton"));
    clearButton_ = new QPushButton(QStringLiteral("Clear"), bar);
    clearButton_->setObjectName(QStringLiteral("clearButton"));
    addFolderButton_ = new QPushButton(QStringLiteral("Watch Folder..."), bar);
    addFolderButton_->setObjectName(QStringLiteral("addFolderButton"));
    addFolderButton_->setToolTip(QStringLiteral("Also lists the changes below a folder you choose"));
    streamNotice_ = new QLabel(bar);
    streamNotice_->setObjectName(QStringLiteral("streamNotice"));
    streamNotice_->setTextFormat(Qt::PlainText);
    streamNotice_->setWordWrap(true);
    streamNotice_->hide();
    row->addWidget(pauseButton_);
    row->addWidget(clearButton_);
    row->addWidget(addFolderButton_);
    row->addWidget(streamNotice_, 1);
    row->addStretch();
    if (auto* layout = qobject_cast<QVBoxLayout*>(window()->layout())) layout->insertWidget(0, bar);
    QObject::connect(pauseButton_, &QPushButton::clicked, bar, [this] { stopStartButton(); });
    QObject::connect(clearButton_, &QPushButton::clicked, bar, [this] { clearButton(); });
    QObject::connect(addFolderButton_, &QPushButton::clicked, bar, [this] { chooseFolderToAdd(); });
}

// The home folder comes first and is not checked. With home "/home/a", a stored "/home/a/docs" is
// covered and skipped, while "/data" is kept if it is a directory now. A skipped folder stays in
// the settings and is looked at again at the next start.
std::vector<std::string> TimelineWC::watchedFolders() const {
    std::vector<std::string> folders{platform::xdg::homeDirectory().lexically_normal().string()};
    for (const auto& folder : storedFolders()) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) continue;
        const bool covered = std::any_of(folders.begin(), folders.end(),
                                         [&](const std::string& watched) { return isInside(folder, watched); });
        if (!covered) folders.push_back(folder);
    }
    return folders;
}

void TimelineWC::addWatchedFolder(const std::string& path) {
    const std::string folder = std::filesystem::path(path).lexically_normal().string();
    auto stored = storedFolders();
    // Only an exact repeat is kept out of the setting; a folder inside another one is stored, and
    // watchedFolders() leaves it out of the stream.
    if (std::find(stored.begin(), stored.end(), folder) == stored.end()) {
        stored.push_back(folder);
        platform::PropertyValue::Array values;
        for (const auto& each : stored) values.emplace_back(each);
        Preferences::defaults().set(kWatchedFoldersKey, std::move(values));
    }
    if (isPaused_ || !fsStream_) return;  // Continue starts on the new list
    endStream();
    std::string failedCall;
    if (const int error = start(failedCall)) {
        platform::showErrorAlert(kFailureMessage, failedCall + " failed: " + std::strerror(error), window());
    }
}

void TimelineWC::chooseFolderToAdd() {
    const QString folder = QFileDialog::getExistingDirectory(window(), QStringLiteral("Watch Folder"),
                                                             QString::fromStdString(platform::xdg::homeDirectory()));
    // An empty string means that the dialog was cancelled.
    if (!folder.isEmpty()) addWatchedFolder(folder.toStdString());
}

bool TimelineWC::isOwnFolderPath(const std::string& path) {
    const auto folders = ownFolders();
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& own) { return isInside(path, own); });
}

// The handler holds a weak reference, so a queued batch does not keep a closed window's controller
// alive. It also has its own copies of the generation and the folder list, so it reads no member
// on the stream's thread.
int TimelineWC::start(std::string& failedCall) {
    const std::uint64_t generation = ++streamGeneration_;
    std::weak_ptr<TimelineWC> weak = std::static_pointer_cast<TimelineWC>(shared_from_this());
    const auto own = ownFolders();
    auto stream = std::make_unique<platform::FileSystemEventStream>(
        watchedFolders(), platform::FileSystemEventStream::Options{},
        [weak, generation, own](std::vector<platform::FileSystemEvent>&& events) {
            // The stream's thread: only the hand-over happens here.
            std::erase_if(events, [&](const platform::FileSystemEvent& event) {
                return std::any_of(own.begin(), own.end(), [&](const std::string& folder) { return isInside(event.path, folder); });
            });
            if (events.empty()) return;
            platform::DispatchQueue::main().async([weak, generation, events = std::move(events)]() mutable {
                if (auto self = weak.lock()) self->handleEvents(generation, std::move(events));
            });
        });
    if (const int error = stream->start()) {
        failedCall = stream->failedCall();
        return error;
    }
    // Stored only once it has started: after a failure fsStream_ is as it was before the call, and
    // the local stream is destroyed.
    fsStream_ = std::move(stream);
    return 0;
}

// Raising the generation makes batches already queued on the main thread stale. For example, a
// first stream started as 1 is paused at 2 and continued as 3, so a late batch marked 1 is
// dropped.
void TimelineWC::endStream() {
    ++streamGeneration_;
    // Wakes the stream's thread at once and waits for it.
    if (fsStream_) fsStream_->stop();
    fsStream_.reset();
}

void TimelineWC::handleEvents(std::uint64_t generation, std::vector<platform::FileSystemEvent>&& events) {
    // A batch of a stream that was paused or replaced since, or of a closed window.
    if (generation != streamGeneration_ || sharedTimelineWindow() != this) return;
    std::vector<std::string> paths;
    QStringList notices;
    // An event with either flag reports a gap and not a change, so it gives a notice and no row.
    // The watch limit is tested first, so an event with both flags gives that notice alone.
    for (auto& event : events) {
        if (event.flags & platform::FileSystemEvent::watchLimitReached) {
            notices << QStringLiteral("inotify_add_watch failed below %1: the limit of watches "
                                      "(fs.inotify.max_user_watches) is reached, so some folders are not watched.")
                           .arg(QString::fromStdString(event.path));
            continue;
        }
        if (event.flags & platform::FileSystemEvent::mustScanSubDirs) {
            notices << QStringLiteral("Some changes below %1 were missed (the kernel's event queue overflowed).")
                           .arg(QString::fromStdString(event.path));
            continue;
        }
        paths.push_back(std::move(event.path));
    }
    if (!notices.isEmpty() && streamNotice_) {
        // Replaces the text of an earlier batch; the notice then stays until Clear hides it.
        streamNotice_->setText(notices.join(QLatin1Char('\n')));
        streamNotice_->show();
    }
    addNewItems(paths);
}

void TimelineWC::addNewItems(const std::vector<std::string>& paths) {
    std::vector<UINodePtr> nodes;
    nodes.reserve(paths.size());
    for (const auto& path : paths) {
        // An item already gone still gets its row: its removal is the activity.
        nodes.push_back(UINode::make(platform::URL::fileURL(path), nullptr, nullptr, false, {}));
    }
    const auto& model = nodeModel();
    if (!model) return;
    model->addMoreNodes(std::move(nodes));
    // On the model's queue after the add, so the cap sees this batch.
    model->removeOldestItemsOver(kMaxItems);
    // A batch that held nothing but notices counts too; one that found no model does not.
    ++batchesAdded_;
}

void TimelineWC::stopStartButton() {
    if (!fsStream_ && !isPaused_) return;
    if (!isPaused_) {
        endStream();
        isPaused_ = true;
        pauseButton_->setText(QStringLiteral("Continue"));
        return;
    }
    std::string failedCall;
    // When this fails, isPaused_ and the button's text stay as they are, so the next click tries
    // again.
    if (const int error = start(failedCall)) {
        platform::showErrorAlert(kFailureMessage, failedCall + " failed: " + std::strerror(error), window());
        return;
    }
    isPaused_ = false;
    pauseButton_->setText(QStringLiteral("Pause"));
}

// A running stream is left alone, so later changes fill the list again.
void TimelineWC::clearButton() {
    if (const auto& model = nodeModel()) model->showResults({}, {});
    if (streamNotice_) streamNotice_->hide();
}

void TimelineWC::windowWillClose() {
    endStream();
    // Moving the pointer out empties it at once: sharedTimelineWindow() is null from here on, and
    // a new window can be opened before the old controller is released.
    if (sharedController().get() == this) {
        // Released on a later turn, like the base class's own reference.
        platform::DispatchQueue::main().async([released = std::move(sharedController())] {});
    }
}

}  // namespace corvix
