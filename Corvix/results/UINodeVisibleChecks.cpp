#include "Corvix/results/UINode.h"

#include "Corvix/Language/Command.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/UTIAssistant.h"
#include "Corvix/results/Thumbnails.h"
#include "Corvix/stores/LabelTagManager.h"
#include "Corvix/textextraction/WordsiftCommunications.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/image/ImageOperations.h"

#include <QImage>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace corvix {
namespace {

using Action = UINode::VisibleCheckResultAction;

// The icon grid's previews fit in this square before they are framed.
constexpr double kPreviewSide = 450;

bool itemExists(const std::string& path) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) return true;
    // A path of PATH_MAX bytes or more cannot be asked about whole; the walk
    // found the item by its folders, so it is not taken for gone.
    return error == std::errc::filename_too_long;
}

bool isSymbolicLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Whether the volume that holds `path` can be reached now.
bool volumeIsReachable(const std::string& path) {
    struct stat info {};
    return ::stat(FSUtilities::diskPathFromFullPath(path).c_str(), &info) == 0;
}

}  // namespace

UINode::Changable UINode::loadLabels(Changable changes) const {
    if (dynamic()->labelColors.empty()) changes.labelColors = FSUtilities::colorsForFile(fileURL());
    return changes;
}

UINode::Changable UINode::loadTagNames(Changable changes) const {
    if (changes.hasLoadedTagNames) return changes;
    auto tags = suppliedSearchResult_.access(locks_, [](const MaybeSupplied& held) {
        return held && held->seldom ? held->seldom->tags : std::nullopt;
    });
    changes.tagNames = tags ? std::move(*tags) : LabelTagManager::shared().labels(fileURL());
    changes.hasLoadedTagNames = true;
    return changes;
}

UINode::Changable UINode::loadIcon256x(Changable changes) const {
    const auto url = fileURL();
    changes.displayIcon256xLarge = NodeIconKey{NodeIconKey::Source::itemItself, url.pathExtension(), url.path()};
    return changes;
}

UINode::Changable UINode::loadPreview(Changable changes) const {
    if (dynamic()->hasTriedToLoadPreview) return changes;
    changes.hasTriedToLoadPreview = true;
    // Pictures and PDFs show their thumbnails, shared with the file managers.
    const std::string path = fileURL().path();
    if (auto thumbnail = Thumbnails::thumbnail(path, Thumbnails::Size::large)) {
        using namespace platform::imageops;
        const QImage fitted = resize(*thumbnail, QSizeF(kPreviewSide, kPreviewSide), false, false);
        changes.displayPreview = std::make_shared<const QImage>(addPrettyFrame(fitted));
    }
    return changes;
}

UINode::VisibleCheckResult UINode::visibleOnScreenChecksModern(const NodeQuery* query, UINodeVisualState hint) {
    const auto current = dynamic();
    VisibleCheckResult result;
    result.changes = *current;
    auto& changes = result.changes;
    // A row to be removed is removed: no later finding brings it back on screen.
    auto reload = [&result] {
        if (result.action != Action::remove) result.action = Action::reload;
    };
    const std::string path = fileURL().path();

    if (current->deleteFromResultsIfMissing && !itemExists(path)) result.action = Action::remove;

    const auto& checked = current->visualStatesChecked;
    if (std::find(checked.begin(), checked.end(), hint) != checked.end()) {
        if (current->hasLoadedAdditionalDetails) return result;
    } else {
        changes.visualStatesChecked.push_back(hint);
        if (hint == UINodeVisualState::icons) {
            changes = loadPreview(loadIcon256x(loadLabels(std::move(changes))));
            reload();
            if (changes.hasLoadedAdditionalDetails) return result;
        } else if (current->hasLoadedAdditionalDetails) {
            return result;
        }
    }

    changes.hasLoadedAdditionalDetails = true;
    if (strikeThroughDisplayNameIfMissing() && volumeIsReachable(path) && !itemExists(path)) {
        changes.displayStrikeThroughText = true;
        reload();
    }
    changes = loadLabels(std::move(changes));
    if (!changes.hasLoadedTagNames && platform::UserDefaults::standard().boolForKey("tagsIsVisible")) {
        changes = loadTagNames(std::move(changes));
        reload();
    }
    // Linux has no alias files; a symbolic link plays their part, under the
    // name a Linux file manager gives it.
    if (isSymbolicLink(path)) {
        changes.displayKind = "Link";
        reload();
    }
    if (current->tryCollectSummaryLines && query && query->contentSearch) {
        auto collection = collectContentIfNeeded(query);
        if (!collection.lines.empty()) {
            result.summaryLines = std::move(collection.lines);
            reload();
        } else if (collection.conclusive) {
            changes.tryCollectSummaryLines = false;
            reload();
        }
        if (collection.rank != current->contentSearchResultsRank) {
            changes.contentSearchResultsRank = collection.rank;
            reload();
        }
    }
    if (query && query->mailHeaderReader) {
        if (auto header = query->mailHeaderReader(fileURL())) {
            changes.mailHeader = std::move(*header);
            reload();
            return result;
        }
    }

    if (result.action == Action::none && !(changes == *dynamic())) result.action = Action::changed;
    return result;
}

UINode::SummaryCollection UINode::collectContentIfNeeded(const NodeQuery* query) {
    const auto current = dynamic();
    const SummaryCollection nothing{{}, current->contentSearchResultsRank, false};
    if (!query) return nothing;
    auto supplied = suppliedSearchResult();
    if (!supplied || !current->tryCollectSummaryLines || !query->contentSearch || !query->contentSearch->command ||
        !query->contentSearch->apply) {
        return nothing;
    }
    std::shared_ptr<Command> command = query->contentSearch->command->copy();
    currentContentCommand_.access(locks_, [&](std::shared_ptr<Command>& held) { held = command; });
    // The content search takes results of the engines that know only that a file
    // matches at their word; with no supplier it reads the file itself.
    SearchResult copy = std::move(*supplied);
    copy.searchResultSuppliedBy = SearchResultSupplier::none;
    query->contentSearch->apply(*command, copy);

    SummaryCollection collection;
    if (copy.summaryLines) collection.lines = *copy.summaryLines;
    // Finding no lines is final only when no cancel request (for whatever file)
    // may have cut the extraction short; a failed read of the state counts as none.
    collection.conclusive = WordsiftCommunications::shared().didCancel().message ==
                            WordsiftCommunications::PackedCancel::Message::none;
    collection.rank = copy.contentSearchResultsRank;
    return collection;
}

}  // namespace corvix
