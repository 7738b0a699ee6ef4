#pragma once
// A message box that shows its text and informative text as they stand. A plain
// QMessageBox draws a text that looks like markup (Qt::mightBeRichText) as rich
// text, so an error about a file named "<b>x</b>" would show a bold "x", and one
// holding "<img src=…>" would load a picture. Every alert whose texts are built
// from file names, paths, queries or error texts uses this class. GUI thread.

#include <QMessageBox>

namespace platform {

class PlainMessageBox : public QMessageBox {
public:
    PlainMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons = NoButton,
                    QWidget* parent = nullptr);

protected:
    // The informative text's label comes to be only when that text is set, and
    // QMessageBox::setTextFormat does not reach it: each label of the box is made
    // plain when it is polished, before it is first drawn.
    void childEvent(QChildEvent* event) override;
};

}  // namespace platform
