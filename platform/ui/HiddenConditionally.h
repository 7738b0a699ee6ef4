#pragma once
// Hiding a widget without giving up its place in the layout. GUI thread.

#include <QWidget>

namespace platform {

// With true the widget draws nothing but keeps its place; with false it shows.
void hiddenConditionally(QWidget& widget, bool hidden);

}  // namespace platform
