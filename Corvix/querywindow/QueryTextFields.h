#pragma once
// The query field of a search window: the text the user types, the search and
// stop button, type-ahead search and Return. The window's content controller is
// its delegate. GUI thread.

#include <QWidget>

#include <cstddef>
#include <memory>
#include <string>

class QLineEdit;
class QToolButton;

namespace corvix {

// What the field tells the window.
class QueryTextFieldsDelegate {
public:
    virtual ~QueryTextFieldsDelegate() = default;
    virtual void stopSearch() = 0;
    virtual void queryTextDidChange(const std::string& newValue) = 0;
    virtual void performSearch() = 0;
    virtual void cancelFromButton() = 0;
};

class QueryTextFieldsInterface {
public:
    virtual ~QueryTextFieldsInterface() = default;
    std::weak_ptr<QueryTextFieldsDelegate> delegate;

    virtual std::string stringValue() const = 0;
    // Puts the text into the field (one undo step) and searches when asked.
    virtual void setStringValue(const std::string& text, bool performSearch) = 0;
    // Selects part of the text, given in bytes of stringValue(); a field that
    // shows no selection ignores it.
    virtual void setSelection(std::size_t start, std::size_t length) { (void)start, (void)length; }
    virtual void makeFirstResponder() = 0;
    virtual void parentViewWillAppear() = 0;
    virtual void searchStopped() = 0;
    virtual void searchStarted() = 0;
    virtual QWidget* view() = 0;
};

class QueryTextFieldsVC final : public QWidget, public QueryTextFieldsInterface {
public:
    static constexpr double kTypeAheadDelay = 0.66;
    static constexpr const char* kStartSearchesAutomaticallyKey = "startSearchesAutomatically";

    explicit QueryTextFieldsVC(QWidget* parent = nullptr);
    ~QueryTextFieldsVC() override;

    std::string stringValue() const override;
    void setStringValue(const std::string& text, bool performSearch) override;
    void setSelection(std::size_t start, std::size_t length) override;
    void makeFirstResponder() override;
    void parentViewWillAppear() override {}
    void searchStopped() override;
    void searchStarted() override;
    QWidget* view() override { return this; }

    // Every edit: stop the running search, report the text and, with type-ahead
    // on (or `alwaysStartSearch`), search 0.66 s after the last edit.
    void controlTextDidChange(bool alwaysStartSearch);
    // Return: the text goes to the history at once and the search starts.
    void returnPressed();

    bool showsSearchInProgress() const { return searching_; }
    QLineEdit* lineEdit() const { return field_; }

private:
    void cancelPendingTypeAhead();

    QLineEdit* field_;
    QToolButton* button_;
    bool searching_ = false;
    const std::string typeAheadKey_;
};

}  // namespace corvix
