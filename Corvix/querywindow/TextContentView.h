#pragma once
// The options of a content search: the words to find, the words to leave out
// and the five match options. Shown framed as a row of the query editor and,
// without the frame and with Remove, Cancel and OK, inside the modal "Text
// Search" window. Both edit the command they are given in place, and follow
// changes made to it elsewhere. GUI thread only.

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

namespace corvix {

class ContentSearchCommand;
class ContentSearchVC;

class TextContentView final : public QWidget {
public:
    static constexpr const char* kContainsTitle = "Document contains:";
    static constexpr const char* kExcludesTitle = "Document does not contain:";
    static constexpr const char* kHint = "Use commas to separate individual words or groups of words.";

    // The inline editor: framed, no buttons. `didChange` runs after each edit;
    // `leftOffset` indents it.
    TextContentView(std::shared_ptr<ContentSearchCommand> command, std::function<void()> didChange,
                    double leftOffset, QWidget* parent = nullptr);
    // In a window when `windowController` is set or `testInWindow` is true:
    // unframed, with the button row acting on the controller (when set).
    TextContentView(ContentSearchVC* windowController, std::shared_ptr<ContentSearchCommand> command, bool testInWindow,
                    std::function<void()> didChange, QWidget* parent = nullptr);
    ~TextContentView() override;

    const std::shared_ptr<ContentSearchCommand>& command() const;
    bool inWindow() const;

    QLineEdit* containsField() const;
    QLineEdit* excludesField() const;
    // Null outside a window.
    QPushButton* removeButton() const;
    QPushButton* cancelButton() const;
    QPushButton* okButton() const;

    // Remove is on while the command came from the query; OK while there are
    // words to search for (blanks count).
    void updateButtons();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Controls;
    std::unique_ptr<Controls> controls_;
};

// The "Text Search" window over `rootWindow`, application-modal and without a
// close control: edits the command; OK and Remove hand it to `handler` before
// the window closes (Remove with removeCommand set). Cancel (or Escape) puts the
// settings back as they were when the window opened and hands nothing over.
class ContentSearchVC final : public QDialog {
public:
    static constexpr const char* kTitle = "Text Search";
    static constexpr const char* kFrameName = "ContentSearchVC";
    using Handler = std::function<void(const std::shared_ptr<ContentSearchCommand>&)>;

    // Opens the window and returns once it has closed.
    static void run(QWidget* rootWindow, std::shared_ptr<ContentSearchCommand> command, Handler handler);

    // Builds the window without running it (run() does both).
    ContentSearchVC(QWidget* rootWindow, std::shared_ptr<ContentSearchCommand> command, Handler handler);
    ~ContentSearchVC() override;

    TextContentView* contentView() const { return view_; }
    void removeAction();
    void cancelAction();
    void okAction();
    // Closes the window, keeping its frame.
    void dismiss(bool accepted);

    // Escape and a close by the window manager cancel.
    void reject() override;

private:
    std::shared_ptr<ContentSearchCommand> command_;
    std::shared_ptr<ContentSearchCommand> original_;
    Handler handler_;
    TextContentView* view_ = nullptr;
};

}  // namespace corvix
