#pragma once
// One cell of the icon grid: the item's large image above its name and four
// lines of text (size and kind, modification date, creation date, label
// dots), with the image darkened towards its edges while the item is
// selected. The texts are made from the row alone; drawing is GUI thread.

#include "Corvix/results/UINode.h"
#include "Corvix/results/views/ColoredText.h"

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvix {

struct ResultsCollectionItem {
    // The texts of a row's cell.
    struct Lines {
        QString name;         // the row's display name
        QString lineOne;      // "<size>, <kind>"
        QString lineTwo;      // "Modified: <date>"
        QString lineThree;    // "Created: <date>"
        ColoredText lineFour;  // the label colours as dots
    };
    static Lines linesFor(const UINode& node);

    // Where the parts go in an item's frame: the image on top, the name in up
    // to two lines under it, then the four lines.
    struct Parts {
        QRectF image;
        QRectF name;
        QRectF lines[4];
    };
    static Parts partsFor(const QRectF& frame, int nameLineHeight, int lineHeight);

    // Draws the cell. `image` is the row's image (already at most the image
    // part's size); a selected item shows it with the vignette.
    static void paint(QPainter& painter, const QRectF& frame, const Lines& lines, const QImage& image, bool selected,
                      bool hasFocus);
};

}  // namespace corvix
