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

    // The rectangle of the marked run, in this view's coordinates; of several
    // marked runs the last one counts. None without a marked run.
    std::optional<QRect> firstTagRect() const;
    // Where a run's image is drawn: 5 points right of the run's left edge for the
    // first image of the text and 17 for each later one (moved past a leading
    // chevron when the run begins with one), 4 points below the run's top. In
    // this view's coordinates; one per run, null for a run without an image.
    std::vector<QRect> imageRects() const;
    // The rectangle of each run, in this view's coordinates.
    std::vector<QRect> runRects() const;

    // A clicked link: a folder or a document opens with the desktop's default
    // application; a program, a script or a desktop entry, which opening would
    // run, is shown in the file manager instead. Both replaceable (tests).
    std::function<bool(const platform::URL&)> openLink;
    std::function<bool(const platform::URL&)> revealLink;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::vector<Run> runs_;
    int lineHeight_ = 20;
};

// A rounded label over the path bar naming the first folder that changed,
// filled with the colour of selected text and edged a quarter darker.
class BubbleView : public QWidget {
public:
    static constexpr double kCornerRadius = 5.5;

    explicit BubbleView(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    QColor tagBackGroundColor() const;
    QColor tagBorderColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_ = nullptr;
};

}  // namespace corvix
