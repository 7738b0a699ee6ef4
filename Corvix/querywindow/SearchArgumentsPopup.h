#pragma once
// The add-criteria button of a search window. For now it offers the sound-alike
// switch that each search reads. GUI thread.

#include <QToolButton>

class QAction;

namespace corvix {

class SearchArgumentsPopupVC final : public QToolButton {
public:
    explicit SearchArgumentsPopupVC(QWidget* parent = nullptr);
    // Sound-alike matching of the query's words.
    bool soundexOn() const;
    void setSoundexOn(bool on);

private:
    QAction* soundexAction_;
};

}  // namespace corvix
