#pragma once
// Qt shows every tool tip that looks like markup (Qt::mightBeRichText) as rich
// text, so a tool tip of a file named "<b>x</b>" would show a bold "x". Tool tips
// built from file names, paths, queries or error texts go through plainToolTip.

#include <QString>

namespace platform {

// A tool tip that shows `text` as it stands: `text` itself where Qt would show it
// as plain text anyway, else `text` escaped as rich text that keeps its line
// breaks and spaces. Any thread.
QString plainToolTip(const QString& text);

}  // namespace platform
