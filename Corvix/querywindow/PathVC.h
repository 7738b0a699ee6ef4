#pragma once
// The path bar under the results: the folders that hold the selected result,
// from the top of the disk down, each name after its folder's icon and (from
// the second on) a chevron, wrapping onto more lines when it does not fit.
// The bar reports its height to its owner. When the selection moves to
// another folder, a bubble names the first folder that differs from the path
// shown before and fades out in two seconds. Every name and icon opens its
// folder; the text cannot be selected.
//
// Bursts of updates are coalesced: each update replaces one that has not been
// built yet, and an unchanged folder ends the work before any text is made.
// GUI thread only.

#include "Corvix/querywindow/TaggedTextView.h"
#include "Corvix/results/UINode.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QPropertyAnimation;
class QGraphicsOpacityEffect;

namespace corvix {

// Told, one main-queue turn after the bar measured its height, that it did.
class PathVCDelegate {
public:
    virtual ~PathVCDelegate() = default;
    virtual void pathViewDidResize() = 0;
};

class PathVC : public QWidget {
public:
    static constexpr double kFontSize = 11;
    static constexpr int kIconSide = 14;
    static constexpr int kBubbleFadeMilliseconds = 2000;

    explicit PathVC(QWidget* parent = nullptr);
    ~PathVC() override;

    TaggedTextView* textView() const { return textView_; }
    BubbleView* bubbleView() const { return bubbleView_; }

    // Called with the new height whenever the bar measured it.
    std::function<void(double height)> onHeightChange;
    std::weak_ptr<PathVCDelegate> resizeDelegate;

    // Shows the folder of `node`'s item. With no node only the height is
    // measured and reported. `inWindowResize`: the width changed, so the text
    // is laid out again even for the same folder, and nothing is marked.
    void update(const UINodePtr& node, bool inWindowResize);
    // The same for an item's full path.
    void updateWithPath(const std::optional<std::string>& fullPath, bool inWindowResize);
    // Empties the text and forgets the folder shown (the height stays).
    void clear();

    const std::string& lastPath() const { return lastPath_; }
    // The number of times the text was made (tests: bursts are coalesced).
    int rebuildCount() const { return rebuildCount_; }
    double reportedHeight() const { return reportedHeight_; }
    bool isUpdatePending() const { return pendingGeneration_ != 0; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild(const std::string& fullPath, bool inWindowResize);
    void resizeTextAreaToFitContent();
    QImage iconFor(const std::string& path);
    QFont textAreaFont() const;
    QFont separatorFont() const;

    TaggedTextView* textView_ = nullptr;
    BubbleView* bubbleView_ = nullptr;
    QGraphicsOpacityEffect* bubbleOpacity_ = nullptr;
    QPropertyAnimation* bubbleFade_ = nullptr;
    std::unordered_map<std::string, QImage> iconCache_;
    std::string lastPath_;
    std::optional<std::string> lastFullPath_;
    std::uint64_t generation_ = 0;
    std::uint64_t pendingGeneration_ = 0;
    int rebuildCount_ = 0;
    int laidOutWidth_ = -1;
    double reportedHeight_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvix
