#pragma once
// The options of a content search: the words to find, the words to leave out
// and the five match options. Shown as a row of the query editor and inside
// the modal "Text Search" window, which adds Remove, Cancel and OK. Both edit
// the command they are given. GUI thread only.

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>

namespace corvix {

class ContentSearchCommand;

class TextContentView final : public QWidget {
public:
    static constexpr const char* kContainsTitle = "Document contains:";
    static constexpr const char* kExcludesTitle = "Document does not contain:";
    static constexpr const char* kHint = "Use commas to separate individual words or groups of words.";

    // `didChange` runs after each edit; `leftOffset` indents the row form.
    TextContentView(std::shared_ptr<ContentSearchCommand> command, std::function<void()> didChange,
                    double leftOffset, QWidget* parent = nullptr);
    ~TextContentView() override;

    const std::shared_ptr<ContentSearchCommand>& command() const;

private:
    struct Controls;
    std::unique_ptr<Controls> controls_;
};

// The "Text Search" window over `rootWindow`: edits the command; when OK or
// Remove closes it `handler` gets the command (its removeCommand set by
// Remove). Cancel puts the settings back as they were when the window opened
// and hands nothing over.
class ContentSearchVC final : public QDialog {
public:
    ContentSearchVC(QWidget* rootWindow, std::shared_ptr<ContentSearchCommand> command,
                    std::function<void(const std::shared_ptr<ContentSearchCommand>&)> handler);
    ~ContentSearchVC() override;

    TextContentView* contentView() const { return view_; }
    void removeAction();
    void cancelAction();
    void okAction();

private:
    std::shared_ptr<ContentSearchCommand> command_;
    std::shared_ptr<ContentSearchCommand> original_;
    std::function<void(const std::shared_ptr<ContentSearchCommand>&)> handler_;
    TextContentView* view_ = nullptr;
    bool handled_ = false;
};

}  // namespace corvix
