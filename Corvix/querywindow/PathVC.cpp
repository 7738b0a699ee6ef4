/*
 * Shows a folder path as linked names with icons and reports the height its wrapped lines need.
 * update and updateWithPath queue the work on the main queue; rebuild then takes names, links and
 * wrapping from the pathbar functions, hands the runs to the text view, reports the height and
 * starts the bubble. lastPath_ is the folder last laid out: it decides whether work can be skipped
 * and which name counts as new. generation_ drops queued updates overtaken by a newer one or by
 * clear, and alive_ tells queued work whether the widget still exists.
 */
#include "Corvix/querywindow/PathVC.h"

#include "Corvix/querywindow/PathComponents.h"
#include "Corvix/results/UINodeIconCache.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/SymbolIcons.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

namespace corvix {

namespace {
// Two blanks, the single right-pointing angle quotation mark, seven blanks:
// the icon of the folder is drawn into the blanks after the chevron.
const QString kSeparator = QStringLiteral("  \u203A       ");
const QString kFirstSeparator = QStringLiteral("       ");
}  // namespace

PathVC::PathVC(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pathBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    textView_ = new TaggedTextView(this);
    textView_->setFont(textAreaFont());
    layout->addWidget(textView_);
    textView_->setLineHeight(int(std::ceil(QFontMetricsF(textAreaFont()).height())) + 5);

    bubbleView_ = new BubbleView(this);
    bubbleView_->setFont(textAreaFont());
    // Window opacity works only for top-level windows, so the bubble, a child widget, is faded
    // through a graphics effect.
    bubbleOpacity_ = new QGraphicsOpacityEffect(bubbleView_);
    bubbleOpacity_->setOpacity(0);
    bubbleView_->setGraphicsEffect(bubbleOpacity_);
    bubbleView_->hide();
    bubbleFade_ = new QPropertyAnimation(bubbleOpacity_, "opacity", this);
    bubbleFade_->setDuration(kBubbleFadeMilliseconds);
    bubbleFade_->setStartValue(1.0);
    bubbleFade_->setEndValue(0.0);
    connect(bubbleFade_, &QPropertyAnimation::finished, this, [this] { textView_->update(); });
}

// Queued lambdas hold only a weak reference to alive_, so after this they return before touching
// the widget.
PathVC::~PathVC() { alive_.reset(); }

QFont PathVC::textAreaFont() const {
    QFont font = QWidget::font();
    font.setPointSizeF(kFontSize);
    font.setWeight(QFont::Normal);
    return font;
}

QFont PathVC::separatorFont() const {
    // A heavy sans stands for the other platform's "Arial Black"; the
    // separator's width is measured in the font actually used.
    QFont font = textAreaFont();
    font.setFamily(QStringLiteral("Sans Serif"));
    font.setWeight(QFont::Black);
    return font;
}

void PathVC::update(const UINodePtr& node, bool inWindowResize) {
    updateWithPath(node ? std::optional<std::string>(node->fileURL().path()) : std::nullopt, inWindowResize);
}

void PathVC::updateWithPath(const std::optional<std::string>& fullPath, bool inWindowResize) {
    if (!fullPath) {
        // The text stays as it is, and a rebuild already queued still runs.
        resizeTextAreaToFitContent();
        return;
    }
    // A later update replaces this one if it comes before the main queue's next turn.
    const std::uint64_t generation = ++generation_;
    // Generations count from 1, so 0 is free to mean that nothing is waiting.
    pendingGeneration_ = generation;
    platform::DispatchQueue::main().async(
        [alive = std::weak_ptr<bool>(alive_), this, generation, path = *fullPath, inWindowResize] {
            // alive comes first because generation_ is a member and may be read only while the
            // widget exists. Three updates in one turn queue generations 1, 2 and 3, and only 3
            // gets past this test.
            if (!alive.lock() || generation != generation_) return;
            pendingGeneration_ = 0;
            rebuild(path, inWindowResize);
        });
}

void PathVC::clear() {
    ++generation_;  // an update not yet built is dropped too
    pendingGeneration_ = 0;
    textView_->setRuns({});
    // With no old folder the next path is built even if it is the same one, and its first name is
    // marked.
    lastPath_.clear();
    // Without this a later resize would bring the cleared path back.
    lastFullPath_.reset();
}

void PathVC::rebuild(const std::string& fullPath, bool inWindowResize) {
    const std::string shown = pathbar::displayPath(fullPath);
    // Stored before the early return, so a resize uses the latest item even when its folder did
    // not change.
    lastFullPath_ = fullPath;
    if (!inWindowResize && shown == lastPath_) return;
    ++rebuildCount_;

    const auto names = pathbar::components(shown);
    // Made from the full path, so for "/a/b/x" the links are "/a", "/a/b" and "/a/b/x" while the
    // names are only a and b; links[i] still belongs to names[i].
    const auto links = pathbar::allPathsFrom(fullPath);
    // Going from "/a" to "/a/b" gives 1 and marks b. Going back gives 1 as well, but there is then
    // no name at index 1, so nothing is marked.
    const std::size_t marked = pathbar::firstNonMatchingPathInDisplayString(lastPath_, shown);
    const QFont textFont = textAreaFont();
    const QFont chevronFont = separatorFont();
    // This width is charged to every name, also to the first, whose own separator has no chevron
    // and fewer blanks.
    const double separatorWidth = QFontMetricsF(chevronFont).horizontalAdvance(kSeparator) + 5;
    const QFontMetricsF textMetrics(textFont);

    std::vector<double> widths;
    widths.reserve(names.size());
    for (const auto& name : names) widths.push_back(textMetrics.horizontalAdvance(QString::fromStdString(name)) + separatorWidth);
    const auto wrapping = pathbar::wrap(widths, double(textView_->width() - 2 * TaggedTextView::kInsetX));

    std::vector<TaggedTextView::Run> runs;
    QString bubbleText;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& link = i < links.size() ? links[i] : std::string();
        TaggedTextView::Run separator;
        separator.text = i == 0 ? kFirstSeparator : kSeparator;
        separator.font = chevronFont;
        separator.image = iconFor(link);
        separator.link = link;
        // The break is set on the separator, so icon and chevron move to the new line together
        // with their name.
        separator.startsLine = i > 0 && wrapping.lineOfRun[i] != wrapping.lineOfRun[i - 1];
        TaggedTextView::Run name;
        name.text = QString::fromStdString(names[i]);
        name.font = textFont;
        name.link = link;
        if (!inWindowResize && i == marked) {
            name.hilite = true;
            bubbleText = name.text;
        }
        runs.push_back(std::move(separator));
        runs.push_back(std::move(name));
    }
    textView_->setRuns(std::move(runs));
    // Lets resizeEvent tell a new width from a change of height alone, such as one that follows
    // the height reported below.
    laidOutWidth_ = textView_->width();
    resizeTextAreaToFitContent();

    if (const auto tag = textView_->firstTagRect(); tag && !bubbleText.isEmpty()) {
        bubbleView_->setText(bubbleText);
        // The bubble begins 2 to the left of the tag and is 4 wider, so it reaches past it by 2 on
        // both sides.
        const QPoint at = textView_->mapTo(this, tag->topLeft()) - QPoint(2, 3);
        bubbleView_->setGeometry(QRect(at, QSize(tag->width() + 4, tag->height())));
        bubbleView_->show();
        bubbleView_->raise();
        // start does nothing on a running animation, so a fade left from an earlier folder must be
        // stopped for the new one to run in full.
        bubbleFade_->stop();
        bubbleOpacity_->setOpacity(1);
        bubbleFade_->start();
    }
    // Must come after the comparison with the old folder above.
    lastPath_ = shown;
}

void PathVC::resizeTextAreaToFitContent() {
    const double lineHeight = QFontMetricsF(textAreaFont()).height();
    reportedHeight_ = pathbar::barHeight(textView_->numberOfLines(), lineHeight);
    if (onHeightChange) onHeightChange(reportedHeight_);
    // The delegate is locked only when the turn comes, so one that has gone by then is not called.
    platform::DispatchQueue::main().async([alive = std::weak_ptr<bool>(alive_), this] {
        if (!alive.lock()) return;
        if (auto delegate = resizeDelegate.lock()) delegate->pathViewDidResize();
    });
}

QImage PathVC::iconFor(const std::string& path) {
    if (path.empty()) return {};
    // A path drawn before gets its first image again, without a look at the disk.
    if (const auto kept = iconCache_.find(path); kept != iconCache_.end()) return kept->second;
    QIcon icon;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status)) {
        const bool folder = std::filesystem::is_directory(status);
        if (folder) icon = UINodeIconCache::shared().folderIconSmall();
        else if (auto fileIcon = UINodeIconCache::loadIcon16xPreferingExtension(path, UINode::Kind::file)) icon = *fileIcon;
    } else if (pathbar::components(path).size() < 3) {
        // A path that cannot be found and has at most two components, such as "/media/disk", is
        // drawn as a drive; "/media/disk/x" has three and gets the folder icon.
        icon = platform::symbolIcon("externaldrive");
    } else {
        // A folder that is gone: the plain folder icon (the bar shows folders only).
        icon = UINodeIconCache::shared().folderIconSmall();
    }
    if (icon.isNull()) icon = UINodeIconCache::shared().icon(NodeIconKey{}, kIconSide);
    QImage image = icon.pixmap(kIconSide, kIconSide).toImage();
    if (image.width() > kIconSide || image.height() > kIconSide) {
        // A pixmap can hold more pixels than asked for on a dense screen; 28 by 28 is brought down
        // to 14 by 14.
        image = image.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    iconCache_.emplace(path, image);
    return image;
}

void PathVC::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width lays the names out again (nothing marked).
    if (lastFullPath_ && textView_->width() != laidOutWidth_) updateWithPath(lastFullPath_, true);
}

}  // namespace corvix
