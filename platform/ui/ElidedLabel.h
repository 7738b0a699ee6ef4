#pragma once
// A one-line label that shortens its text in the middle ("Report…2024.pdf") to
// the width it is given, instead of growing its window. GUI thread.

#include <QLabel>

namespace platform {

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The whole text; text() answers the shortened one on screen.
    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateElided();
    QString fullText_;
};

}  // namespace platform
