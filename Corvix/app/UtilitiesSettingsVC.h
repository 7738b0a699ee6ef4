#pragma once
// The Utilities settings pane: empties the cache of tag names the program has
// seen on files, and says how many it holds. Main thread.

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvix {

class UtilitiesSettingsVC : public QWidget {
public:
    static constexpr const char* kTitle = "Utilities";
    explicit UtilitiesSettingsVC(QWidget* parent = nullptr);

    // Reads the number of cached tags again (each time the pane comes on screen).
    void refreshCount();
    // Empties the cache and saves the empty list; no confirmation.
    void clearAction();

    int numberOfTags() const { return numberOfTags_; }
    QLabel* descriptionLabel() const { return description_; }
    QPushButton* clearButton() const { return clearButton_; }

private:
    int numberOfTags_ = 0;
    QLabel* description_;
    QPushButton* clearButton_;
};

}  // namespace corvix
