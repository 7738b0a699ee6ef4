#pragma once
// The help window: the list of help pages on the left, the chosen page on the
// right. The pages are the HTML files of the "HelpFiles" folder; whatever pages
// it holds are listed, so a new page needs no code. A page file may carry an
// ordering key before its extension ("Getting Started.1.html" sorts by 1 and
// shows as "Getting Started"); a page without one sorts by 1000. Main thread.

#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QListWidget;
class QSplitter;
class QTextBrowser;

namespace corvix {

class HelpWindow : public QWidget {
public:
    // The page the content-cache settings open.
    static constexpr const char* kDiskCachingPage = "Disk Caching.html";

    // Shows the help window, making it when none is open, on the page with this
    // file name (extension included); none, or a name not listed, gives the first
    // page. A window already open comes to the front on the page it shows.
    static void show(const std::optional<std::string>& autoSelectFileNamed = std::nullopt);
    // The open window, none when it is closed.
    static HelpWindow* shared();
    // Installs the shell's help hook.
    static void install();

    // Where the pages are: the folder set here, else share/quorvel/HelpFiles
    // beside the program, else in the installed data folder. Read when a window
    // is made.
    static std::optional<std::filesystem::path>& helpFilesFolderOverride();
    static std::filesystem::path helpFilesFolder();

    // The pages of a folder in display order: files with the page extension
    // (letter case counts), hidden files left out; an unreadable or missing
    // folder gives none.
    static std::vector<std::filesystem::path> listHelpFiles(const std::filesystem::path& folder);
    // A page's title: its file name without the extension and without its
    // ordering key.
    static std::string pageTitle(const std::string& fileName);
    // A page's ordering key: the integer between title and extension, else 1000.
    static long orderingKey(const std::string& fileName);

    const std::vector<std::filesystem::path>& helpFiles() const { return helpFiles_; }
    QListWidget* tableView() const { return tableView_; }
    QTextBrowser* textView() const { return textView_; }
    QSplitter* splitView() const { return splitView_; }
    // The file name of the page shown, "" when none is.
    std::string shownPage() const;

    ~HelpWindow() override;

protected:
    // Forgets the window at once, so that the next show() makes a new one (on
    // the page asked for then) even before this one is gone.
    void closeEvent(QCloseEvent* event) override;

private:
    explicit HelpWindow(const std::optional<std::string>& autoSelectFileNamed);
    void selectionDidChange();
    void linkClicked(const class QUrl& url);

    QSplitter* splitView_;
    QListWidget* tableView_;
    QTextBrowser* textView_;
    std::vector<std::filesystem::path> helpFiles_;
};

}  // namespace corvix
