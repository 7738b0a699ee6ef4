#pragma once
// A line of text in runs of their own colours (the tags column, the label
// dots under grid items), and its drawing. Texts are drawn as plain text:
// tag names come from files and are never read as markup. GUI thread.

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>
#include <vector>

class QPainter;
class QRect;

namespace corvix {

struct ColoredText {
    struct Run {
        QString text;
        std::optional<QColor> color;  // none: the painter's pen
        std::optional<QFont> font;    // none: the painter's font
        bool operator==(const Run&) const = default;
    };
    std::vector<Run> runs;

    QString plainText() const;
    bool empty() const { return runs.empty(); }
    // Draws the runs one after another from the left of `rect`, vertically
    // centred, cut at its right edge.
    void draw(QPainter& painter, const QRect& rect) const;
};

}  // namespace corvix
