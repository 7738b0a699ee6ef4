/*
 * Turns the selected result rows into the facts an inspector shows, in two stages. update() builds
 * what the rows and the file name give and publishes it at once, then a background job adds tags
 * and picture size in a second publication. Digests take the same route on request: work on a
 * global queue, then a hop to the main queue. Both jobs hold the model weakly and compare their
 * URL with currentURL_ before touching state_ or hashState_, so those members change on the main
 * thread and late answers cannot overwrite another item.
 */
#include "Corvix/inspector/InspectorViewModel.h"

#include "Corvix/core/DateHelper.h"
#include "Corvix/core/FileDigests.h"
#include "Corvix/results/ByteCountText.h"
#include "Corvix/stores/LabelTagManager.h"
#include "platform/foundation/DispatchQueue.h"

#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>

namespace corvix {
namespace {

const std::vector<HashType> kCommonHashes = {HashType::md5, HashType::sha1, HashType::sha256};

}  // namespace

// The constructor has to be public for make_shared, but it takes the private Passkey, so outside
// code comes through here. Shared ownership is required because the background jobs call
// weak_from_this().
std::shared_ptr<InspectorViewModel> InspectorViewModel::make() { return std::make_shared<InspectorViewModel>(Passkey{}); }

// The switch has no default, so a compiler can warn when a new kind is added. The return after it
// covers a value outside the enumerators.
bool InspectorViewModel::isFileKind(UINode::Kind kind) {
    switch (kind) {
    case UINode::Kind::file:
    case UINode::Kind::fileWithContentSummary:
    // A summary line's URL is the file it was found in: its digests are that file's.
    case UINode::Kind::contentSummary: return true;
    // Folders, packages among them, are never hashed: a package is a folder here.
    case UINode::Kind::folder:
    case UINode::Kind::package: return false;
    }
    return false;
}

// Zero and negative times count as no date, so the view leaves that row out instead of showing a
// date around 1970.
std::optional<std::string> InspectorViewModel::dateText(std::int64_t secondsSince1970) {
    if (secondsSince1970 <= 0) return std::nullopt;
    return QWCDateFormatter::shared().dateToString(platform::Date::fromUnixTime(double(secondsSince1970)));
}

std::optional<std::string> InspectorViewModel::byteCountText(std::uint64_t count) {
    if (count == 0) return std::nullopt;
    // Counts above 2^63 - 1 lie outside the model; they are shown without grouping.
    QString digits = count <= std::uint64_t(INT64_MAX) ? QLocale().toString(qlonglong(count)) : QString::number(count);
    // Falls back to plain digits if the locale gives no text. With an English locale 1234567
    // becomes "1,234,567 bytes".
    if (digits.isEmpty()) digits = QString::number(count);
    return digits.toStdString() + " bytes";
}

std::optional<LabelColor> InspectorViewModel::tagColor(const std::string& name) {
    for (const auto& label : FSUtilities::fileLabelColors()) {
        if (label.name == name) return label;
    }
    return std::nullopt;
}

std::optional<std::string> InspectorViewModel::imagePixelSize(const platform::URL& url) {
    if (!url.isFileURL()) return std::nullopt;
    // Only the header is read: size() does not decode the picture.
    QImageReader reader(QString::fromStdString(url.path()));
    const QSize size = reader.size();
    // size() is invalid when the file is no readable picture or its format does not tell the size;
    // either way there are no dimensions to show.
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) return std::nullopt;
    return std::to_string(size.width()) + " \u00D7 " + std::to_string(size.height());
}

std::variant<std::vector<InspectorViewModel::HashRow>, std::string>
InspectorViewModel::computeCommonHashes(const platform::URL& url) {
    // The digests come back in the order of kCommonHashes, which is what lets the loop below pair
    // label and value by index.
    auto outcome = FileDigests::compute(url.path(), kCommonHashes);
    if (outcome.error) return *outcome.error;
    std::vector<HashRow> rows;
    for (std::size_t i = 0; i < kCommonHashes.size(); ++i) {
        rows.push_back({hashTypeLabel(kCommonHashes[i]), std::move(outcome.digests[i])});
    }
    return rows;
}

// Subscribers are told even when the new state equals the old one, unlike in setHashState().
void InspectorViewModel::setState(State state) {
    state_ = std::move(state);
    changed.send();
}

void InspectorViewModel::setHashState(HashState state) {
    if (hashState_ == state) return;
    hashState_ = std::move(state);
    changed.send();
}

void InspectorViewModel::update(const std::vector<UINodePtr>& nodes, bool enabled) {
    // The last state stays in place while the inspector is hidden, so the caller has to call again
    // with the current rows once it is shown.
    if (!enabled) return;
    if (nodes.empty()) {
        currentURL_.reset();
        // hashState_ is assigned directly, not through setHashState(), so that subscribers hear of
        // both changes in the single notice from setState().
        hashState_ = Idle{};
        setState(Empty{});
        return;
    }
    if (nodes.size() >= 2) {
        std::uint64_t total = 0;
        for (const auto& node : nodes) total += node->totalSize();
        currentURL_.reset();
        hashState_ = Idle{};
        setState(Multiple{std::int64_t(nodes.size()), byteCountFileStyle(total)});
        return;
    }
    const auto& node = *nodes.front();
    const platform::URL url = node.fileURL();
    // The same item again keeps digests already on screen.
    if (!currentURL_ || !(*currentURL_ == url)) hashState_ = Idle{};
    // currentURL_ has a value just while state_ holds an Item; the branches above reset it. The
    // background answers rely on it to tell whether their item is still shown.
    currentURL_ = url;

    Item item;
    item.url = url;
    item.name = url.lastPathComponent();
    item.kind = node.displayKind();
    item.sizeText = node.displayTotalSize();
    item.created = dateText(node.creationDate());
    item.modified = dateText(node.modificationDate());
    item.lastOpened = dateText(node.lastAccessDate());
    item.isFile = isFileKind(node.kind());
    item.path = url.path();
    item.byteCountText = byteCountText(node.totalSize());
    {
        // By the name alone: the model must not read the file on this thread.
        const QMimeDatabase database;
        const QMimeType type =
            database.mimeTypeForFile(QString::fromStdString(item.name), QMimeDatabase::MatchExtension);
        // A name Qt cannot match gives the default type, application/octet-stream, which says
        // nothing about the file and is left out.
        if (type.isValid() && !type.isDefault()) item.typeIdentifier = type.name().toStdString();
    }
    // Published without tags and dimensions, so the pane fills at once. An update for the same
    // item also starts without them until the job below answers.
    setState(std::move(item));
    loadTagsAndDimensions(url);
}

void InspectorViewModel::loadTagsAndDimensions(const platform::URL& url) {
    // The weak pointer lets the model go away while the job runs; the lock on the main thread then
    // fails and the answer is dropped.
    std::weak_ptr<InspectorViewModel> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QualityOfService::userInitiated).async([weak, url] {
        std::vector<Tag> tags;
        for (auto& name : LabelTagManager::shared().labels(url)) {
            auto color = tagColor(name);
            tags.push_back({std::move(name), color});
        }
        auto dimensions = imagePixelSize(url);
        platform::DispatchQueue::main().async([weak, url, tags = std::move(tags), dimensions = std::move(dimensions)] {
            const auto self = weak.lock();
            if (!self || !self->currentURL_ || !(*self->currentURL_ == url)) return;  // stale
            const auto* shown = std::get_if<Item>(&self->state_);
            if (!shown) return;
            // A changed copy goes through setState() so that subscribers are told. hashState_ is
            // not touched, so digests shown or under way survive the arrival of the tags.
            Item item = *shown;
            item.tags = tags;
            item.dimensions = dimensions;
            self->setState(std::move(item));
        });
    });
}

void InspectorViewModel::computeHashes() {
    const auto* item = std::get_if<Item>(&state_);
    if (!item) return;
    // Set before the job is queued, so the view can show progress at once and the Done or Failed
    // that follows replaces it.
    setHashState(Computing{});
    std::weak_ptr<InspectorViewModel> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QualityOfService::userInitiated).async([weak, url = item->url] {
        auto result = computeCommonHashes(url);
        // The lambda is mutable so that the rows can be moved out of the captured result.
        platform::DispatchQueue::main().async([weak, url, result = std::move(result)]() mutable {
            const auto self = weak.lock();
            // A result for an item no longer shown is dropped.
            if (!self || !self->currentURL_ || !(*self->currentURL_ == url)) return;
            if (auto* rows = std::get_if<std::vector<HashRow>>(&result)) self->setHashState(Done{std::move(*rows)});
            else self->setHashState(Failed{std::get<std::string>(result)});
        });
    });
}

}  // namespace corvix
