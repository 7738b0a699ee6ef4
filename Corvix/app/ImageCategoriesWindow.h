#pragma once
// The window that lists the labels the installed image classifier knows, so
// the user can see which words the image test of a query understands: a filter
// field over a one-column table. At most one such window is open. The labels
// are read once per opening. Main thread.

#include "Corvix/commands/ImageClassifier.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QCloseEvent;
class QLineEdit;
class QTreeWidget;

namespace corvix {

class ImageCategoriesWindow final : public QWidget {
public:
    static constexpr const char* kTitle = "Image Recognition Categories";
    static constexpr const char* kAutosaveName = "AppleMLShowCategoriesVC_1";
    static constexpr const char* kUnavailableRow = kImageRecognitionUnavailable;
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 640;

    // Opens the window, or brings the open one to the front (keeping its filter).
    static void show();
    // The open window; null when none is open.
    static ImageCategoriesWindow* windowController();

    // The classifier's labels in code-point order of their identifiers, with
    // spaces for underscores; none when no classifier is installed or it could
    // not list them (that error then goes to the error alert).
    static std::optional<std::vector<std::string>> indexData();
    // The rows containing the lower-cased filter as they stand (no folding on
    // the rows' side), in order; all of them for an empty filter.
    static std::vector<std::string> filtered(const std::vector<std::string>& rows, const std::string& searchText);

    QLineEdit* filterField() const { return filterField_; }
    QTreeWidget* table() const { return table_; }
    // The rows the table shows now.
    std::vector<std::string> indexContentFiltered() const;

    ~ImageCategoriesWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ImageCategoriesWindow();
    void showRows();

    std::vector<std::string> indexData_;
    QLineEdit* filterField_ = nullptr;
    QTreeWidget* table_ = nullptr;
};

}  // namespace corvix
