/*
 * Picks the result a hover box is about, fetches its preview and posts it to the window as a
 * notification. Mouse moves and selection changes meet in showPreviewForRow(), which remembers the
 * node and hands its file to loadPreview(). A cache hit is posted at once; a miss goes to the
 * serial queue, where load() fills a cache, and the content returns through the main queue. The
 * current node and latest file belong to the main thread, while the caches, the running set and
 * the text client are locked because the queue uses them too.
 */
#include "Corvix/results/views/ColumnPreviewManger.h"

#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/RepeatingMainTimer.h"
#include "Corvix/results/Thumbnails.h"
#include "Corvix/results/views/PreviewContent.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MimeDatabaseLock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/PlainMessageBox.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QPointer>

#include <filesystem>

namespace corvix {

namespace {

// Control characters, white space and line breaks go from both ends.
QString trimmedText(const std::string& text) {
    const QString whole = QString::fromStdString(text);
    const auto strip = [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; };
    qsizetype start = 0;
    qsizetype end = whole.size();
    while (start < end && strip(whole[start])) ++start;
    while (end > start && strip(whole[end - 1])) --end;
    // Text of nothing but blanks leaves start equal to end and gives an empty string.
    return whole.mid(start, end - start);
}

}  // namespace

ColumnPreviewManger& ColumnPreviewManger::shared() {
    static ColumnPreviewManger* manager = new ColumnPreviewManger();  // lives for the run
    return *manager;
}

ColumnPreviewManger::ColumnPreviewManger() : queue_(std::make_unique<SerialQueue>("")) {
    // Made in the body because alive_ is declared after cacheTimer_: in the initialiser list the
    // weak pointer would be taken from a member not yet constructed.
    cacheTimer_ = std::make_unique<RepeatingMainTimer>(kCacheClearInterval, [alive = std::weak_ptr<bool>(alive_), this] {
        if (alive.lock()) clearCaches();
    });
}

ColumnPreviewManger::~ColumnPreviewManger() {
    // Dropped first, so that loads yet to start and replies waiting on the main queue turn back.
    // The wait then lets a running load finish while the members it uses still exist.
    alive_.reset();
    queue_->cancelAllOperations();
    queue_->waitUntilAllOperationsAreFinished();
}

bool ColumnPreviewManger::previewsEnabled() const { return Preferences::defaults().boolForKey(kHoverPreviewsKey); }

void ColumnPreviewManger::toggle(QWidget* window) {
    auto& defaults = Preferences::defaults();
    const bool on = !defaults.boolForKey(kHoverPreviewsKey);
    defaults.set(kHoverPreviewsKey, on);
    if (!on) {
        // Off hides every box at once, rather than leaving them until previews come back.
        currentPreviewNode_.reset();
        // The manager keeps no list of windows with a box, so empty content goes to each top-level
        // one.
        for (QWidget* shown : QApplication::topLevelWidgets()) postShow({}, shown);
    }
    if (defaults.boolForKey(kToggleFirstTimeKey)) return;
    // Set before the alert, whose exec() runs an event loop: another toggle meanwhile must not
    // open a second one.
    defaults.set(kToggleFirstTimeKey, true);
    platform::PlainMessageBox explanation(QMessageBox::Information, QStringLiteral("Hover Previews"),
                                         QString::fromUtf8(kExplanation), QMessageBox::Ok, window);
    explanation.exec();
}

void ColumnPreviewManger::checkMouseMoved(ResultsOutlineViewVC& list, std::optional<QPoint> position) {
    if (!previewsEnabled()) return;
    // Empty space gives an invalid index, whose row is -1, so it ends in hide() just as a pointer
    // that left the list does.
    const int row = position ? list.resultsOutlineView()->indexAt(*position).row() : -1;
    showPreviewForRow(list, position ? row : -1, position);
}

void ColumnPreviewManger::checkSelectionDidChange(ResultsOutlineViewVC& list) {
    if (!previewsEnabled()) return;
    const auto selected = list.allSelectedNodes();
    // The 0 only says that something is selected; showPreviewForRow() takes the first selected
    // node itself.
    showPreviewForRow(list, selected.empty() ? -1 : 0, std::nullopt);
}

void ColumnPreviewManger::hide(QWidget* window) {
    // Forgetting the node lets the same result show its preview again when the pointer comes back
    // to it.
    currentPreviewNode_.reset();
    if (window) postShow({}, window);
}

void ColumnPreviewManger::showPreviewForRow(ResultsOutlineViewVC& list, int row, std::optional<QPoint> pointer) {
    QWidget* window = list.window();
    if (row < 0) return hide(window);
    UINodePtr node;
    if (pointer) {
        auto* view = list.resultsOutlineView();
        const QModelIndex index = view->indexAt(*pointer);
        const auto content = view->nameCellContent(index);
        // Only the drawn name or icon counts, not the blank rest of the cell.
        if (!content || !(content->icon.contains(*pointer) || content->name.contains(*pointer))) return hide(window);
        node = list.itemModel().sharedNodeAt(index);
    } else {
        const auto selected = list.allSelectedNodes();
        if (!selected.empty()) node = selected.front();
    }
    if (!node) return hide(window);
    if (currentPreviewNode_ && currentPreviewNode_->id() == node->id()) return;  // the box keeps what it shows
    currentPreviewNode_ = node;
    loadPreview(node->fileURL(), window);
}

void ColumnPreviewManger::loadPreview(const platform::URL& file, QWidget* window) {
    // Set before the caches are asked, so that a hit also outdates a load under way: if A is
    // loading and B is cached, B shows at once and A's reply is dropped.
    latestURL_ = file;
    const std::string key = file.path();
    if (auto image = imageCache_.access([&](auto& cache) { return cache.find(key); })) {
        return postShow({HoverPreviewContent::Kind::image, {}, *image}, window);
    }
    if (auto text = textCache_.access([&](auto& cache) { return cache.find(key); })) {
        return postShow({HoverPreviewContent::Kind::text, *text, {}}, window);
    }
    queue_->cancelAllOperations();
    QPointer<QWidget> target(window);
    queue_->addOperation([this, alive = std::weak_ptr<bool>(alive_), file, key, target] {
        if (!alive.lock()) return;
        const bool start = inProgress_.access([&](std::set<std::string>& running) {
            if (running.size() >= kMaxLoadsInProgress) return false;
            if (running.contains(key)) {
                LogFunc("");
                return false;
            }
            running.insert(key);
            return true;
        });
        if (!start) return;
        loadsRun_.access([](int& count) { ++count; });
        HoverPreviewContent content = load(file);
        // Content of kind none is posted too, so a file without a preview clears the box of the
        // one before it.
        platform::DispatchQueue::main().async([this, alive, file, target, content = std::move(content)] {
            // A reply for a file that is no longer the latest is dropped: the
            // box may already show the newer one.
            if (!alive.lock() || !(file == latestURL_) || !target) return;
            postShow(content, target);
        });
        // A path left in the set would be refused by the check above from then on and use up one
        // of the ten places.
        inProgress_.access([&](std::set<std::string>& running) { running.erase(key); });
    });
}

HoverPreviewContent ColumnPreviewManger::load(const platform::URL& file) {
    const std::string key = file.path();
    std::error_code error;
    if (std::filesystem::is_directory(key, error)) return {};
    // Pictures and PDFs show their thumbnails (a PDF its first page, not its text).
    if (const auto kind = Thumbnails::kindOf(key); kind != Thumbnails::Kind::none) {
        auto thumbnail = Thumbnails::thumbnail(key, Thumbnails::Size::normal, kind);
        if (!thumbnail) return {};
        imageCache_.access([&](auto& cache) { cache.insert(key, *thumbnail); });
        return {HoverPreviewContent::Kind::image, {}, *thumbnail};
    }
    // This copy of the pointer keeps the client alive through the call even if setTextClient()
    // replaces it meanwhile.
    auto client = textClient_.value();
    std::optional<std::string> text;
    // Tells an answer without text from no answer. The first ends with no preview; only the second
    // goes on to try the file as a picture. It is read right after the call, so the callback has
    // to run before wordsift() returns.
    bool textSource = false;
    (client ? *client : WordsiftXPC::shared())
        .wordsift(file, false, kMaxTextLength, false, nullptr,
                  [&](const std::optional<Error>&, const std::optional<std::string>& answer) {
                      textSource = true;
                      text = answer;
                  });
    if (textSource) {
        if (!text) return {};
        // Only what the box shows is kept.
        const QString shown = trimmedText(PreviewContentLoader::firstCharacters(*text, kShownCharacters + 64));
        const QString cut = QString::fromStdString(PreviewContentLoader::firstCharacters(shown.toStdString(), kShownCharacters));
        textCache_.access([&](auto& cache) { cache.insert(key, cut); });
        return {HoverPreviewContent::Kind::text, cut, {}};
    }
    LogFunc("");
    bool isImage = false;
    {
        // Held for the type lookup alone; the picture is decoded after the block.
        const auto held = platform::lockMimeDatabase();
        isImage = QMimeDatabase().mimeTypeForFile(QString::fromStdString(key)).name().startsWith(QLatin1String("image/"));
    }
    if (!isImage) return {};
    auto image = Thumbnails::readPicture(key, QSize(kThumbnailSide, kThumbnailSide));
    if (!image) return {};
    imageCache_.access([&](auto& cache) { cache.insert(key, *image); });
    return {HoverPreviewContent::Kind::image, {}, *image};
}

void ColumnPreviewManger::postShow(const HoverPreviewContent& content, QWidget* window) {
    platform::NotificationCenter::defaultCenter().post(kChangedHoverTargetNotification, window,
                                                       {{kPreviewContentKey, content}});
}

void ColumnPreviewManger::setTextClient(std::shared_ptr<WordsiftXPC> client) {
    textClient_.access([&](auto& kept) { kept = std::move(client); });
}

std::size_t ColumnPreviewManger::textCacheCount() const {
    return textCache_.access([](auto& cache) { return cache.size(); });
}

std::size_t ColumnPreviewManger::imageCacheCount() const {
    return imageCache_.access([](auto& cache) { return cache.size(); });
}

// Looking up counts as use: the entry moves to the front of the cache and is dropped later, which
// is why the caches are mutable.
std::optional<QString> ColumnPreviewManger::cachedText(const platform::URL& url) const {
    return textCache_.access([&](auto& cache) { return cache.find(url.path()); });
}

// A load under way can still add its entry after this.
void ColumnPreviewManger::clearCaches() {
    imageCache_.access([](auto& cache) { cache.clear(); });
    textCache_.access([](auto& cache) { cache.clear(); });
}

// Covers the queue only: a finished load's reply may still be waiting for the main queue to run.
void ColumnPreviewManger::waitUntilIdle() { queue_->waitUntilAllOperationsAreFinished(); }

}  // namespace corvix
