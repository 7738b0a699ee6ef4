#pragma once
// Keeps the program's windows on the screen: a window shown for the first
// time is made to fit the available area of its screen (the screen without
// the desktop's panels), frame included; one that its owner placed (a
// remembered frame, a window set beside another) is also moved inside it. A
// window nobody placed is left for the desktop to place. GUI thread.

#include <QRect>

class QWidget;

namespace platform {

// From now on, for every top-level window of the program (menus, tool tips
// and other pop-ups aside). Requires a QApplication. Call once.
void keepNewWindowsOnScreen();

// `frame` (a window's outer rectangle) moved, and shrunk where it must be, to
// lie inside `available`.
QRect fittedFrame(const QRect& frame, const QRect& available);

// Fits one window now, as the filter does at its first showing.
void fitWindowOnScreen(QWidget& window);

}  // namespace platform
