#pragma once
// A line of text runs with inline icons and links, and the bubble that names
// one of them: the views the path bar is made of. The text view draws each run
// in its own font, an icon inside the blanks of a run that carries one, breaks
// lines where a run asks for it, offers no context menu and no selection, and
// opens a run's link (an absolute local path, set by its owner) with the
// desktop when clicked. Runs are outside text (file names): they are drawn as
// plain text, never read as markup. GUI thread.

#include "platform/foundation/URL.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace corvix {

class TaggedTextView : public QWidget {
public:
    static constexpr int kInsetX = 5;  // text-container inset
    static constexpr int kInsetY = 3;

    struct Run {
        QString text;
        QFont font;
        QImage image;           // drawn at its own size in the run's blanks; null for none
        std::string link;       // an absolute path to open; empty for none
        bool hilite = false;    // the marked run (firstTagRect)
        bool startsLine = false;  // a line break comes before this run
    };

    explicit TaggedTextView(QWidget* parent = nullptr);

    void setRuns(std::vector<Run> runs);
    const std::vector<Run>& runs() const { return runs_; }
    QString plainText() const;
    // Every line is this high: the text font's line height and 5 points.
    void setLineHeight(int height);
    int lineHeight() const { return lineHeight_; }
    int numberOfLines() const;

    // The rectangle of the first marked run, in this view's coordinates.
    std::optional<QRect> firstTagRect() const;
    // The rectangle of each run, in this view's coordinates.
    std::vector<QRect> runRects() const;

    // Opens a link; the desktop's default application unless replaced (tests).
    std::function<bool(const platform::URL&)> openLink;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::vector<Run> runs_;
    int lineHeight_ = 20;
};

// A rounded label over the path bar naming the first folder that changed.
class BubbleView : public QWidget {
public:
    explicit BubbleView(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_ = nullptr;
};

}  // namespace corvix
