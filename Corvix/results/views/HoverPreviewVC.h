#pragma once
// The hover-preview box of one search window: a small framed box in the
// bottom-right corner of the result list, 10 points in from its edges, that
// shows whatever the preview manager announces for its window (a thumbnail,
// or up to 512 characters of text in a 256 by 128 frame) and hides for
// "nothing". Texts are file contents: shown as plain text. GUI thread.

#include "Corvix/results/views/ColumnPreviewManger.h"
#include "platform/foundation/NotificationCenter.h"

#include <QWidget>

class QLabel;

namespace corvix {

class HoverPreviewVC : public QWidget {
public:
    static constexpr int kEdgeInset = 10;
    static constexpr int kPadding = 3;
    static constexpr QSize kTextFrame{256, 128};

    // A box over `list` (its parent), hidden until something is announced.
    explicit HoverPreviewVC(QWidget* list);

    // What the box shows now (tests).
    const HoverPreviewContent& content() const { return content_; }
    // The box's content as announced, placed in its corner.
    void show(const HoverPreviewContent& content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeInCorner();

    QLabel* image_ = nullptr;
    QLabel* text_ = nullptr;
    HoverPreviewContent content_;
    platform::ObserverRegistration observer_;
};

}  // namespace corvix
