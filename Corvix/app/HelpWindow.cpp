/*
 * Builds the help window from a folder scan and keeps the current window in sharedWindow.
 * Construction picks the folder, lists and sorts its pages, fills the list and selects a row; that
 * selection, like later ones, loads the page through selectionDidChange(). A clicked link to
 * another page goes through linkClicked(), which moves the selection instead of loading the page
 * itself, so list and page stay in step. List rows double as indexes into helpFiles_, so both must
 * keep the same order and length.
 */
#include "Corvix/app/HelpWindow.h"

#include "Corvix/app/AvailableHelpFileNames.h"
#include "Corvix/app/ShellHooks.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSplitter>
#include <QTextBrowser>
#include <QUrl>

#include <algorithm>
#include <charconv>

#ifndef QUORVEL_INSTALLED_DATADIR
#define QUORVEL_INSTALLED_DATADIR "/usr/share"
#endif

namespace corvix {
namespace {

// Does not own the window: Qt deletes it after closing because of WA_DeleteOnClose. closeEvent()
// and the destructor both clear the pointer so that it never outlives its window.
HelpWindow* sharedWindow = nullptr;
constexpr long kNoOrderingKey = 1000;
constexpr int kListMinimumWidth = 220;
constexpr int kListMaximumWidth = 300;

// Cuts at the last dot only, so "Getting Started.1.html" becomes "Getting Started.1" and the
// ordering key is still there for the callers to find.
std::string withoutExtension(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

}  // namespace

std::optional<std::filesystem::path>& HelpWindow::helpFilesFolderOverride() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

// Takes the first candidate that is a directory. The override is returned without that check, and
// the installed path is also the last resort, so the result may not exist; listHelpFiles() then
// gives an empty list.
std::filesystem::path HelpWindow::helpFilesFolder() {
    if (const auto& folder = helpFilesFolderOverride()) return *folder;
    const std::filesystem::path beside =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share" / "quorvel" /
        "HelpFiles";
    // With an error_code a missing or unreadable candidate counts as no directory instead of
    // throwing.
    std::error_code error;
    if (std::filesystem::is_directory(beside, error)) return beside.lexically_normal();
    const std::filesystem::path installed = std::filesystem::path(QUORVEL_INSTALLED_DATADIR) / "quorvel" / "HelpFiles";
    if (std::filesystem::is_directory(installed, error)) return installed;
    // Not installed: run from its build folder, the program reads the pages of
    // the checkout it was built from.
    const std::filesystem::path checkout = QUORVEL_SOURCE_HELPFILES;
    if (std::filesystem::is_directory(checkout, error)) return checkout;
    return installed;
}

// Everything after the title's last dot must be one integer that fits a long. "Setup.2.html" gives
// 2 and "Setup.-1.html" gives -1, while "Setup.2a.html", "Setup..html" and a number too large give
// 1000.
long HelpWindow::orderingKey(const std::string& fileName) {
    const std::string title = withoutExtension(fileName);
    const auto dot = title.rfind('.');
    if (dot == std::string::npos) return kNoOrderingKey;
    std::string_view key(title);
    key.remove_prefix(dot + 1);
    // from_chars() reads a minus sign but no plus, so the plus is removed first. The second check
    // keeps "+-3" from being read as -3.
    if (key.starts_with('+')) {
        key.remove_prefix(1);
        if (key.starts_with('-')) return kNoOrderingKey;
    }
    long value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (error != std::errc() || end != key.data() + key.size() || key.empty()) return kNoOrderingKey;
    return value;
}

// Drops what follows the title's last dot whether or not it is an integer: "Notes.v2.html" is
// shown as "Notes" although its ordering key is 1000.
std::string HelpWindow::pageTitle(const std::string& fileName) {
    const std::string title = withoutExtension(fileName);
    return title.find('.') == std::string::npos ? title : withoutExtension(title);
}

std::vector<std::filesystem::path> HelpWindow::listHelpFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> pages;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return pages;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with('.')) continue;
        if (entry.path().extension().string() != kHelpPageExtension) continue;
        pages.push_back(entry.path());
    }
    // Equal keys, such as those of pages without one, fall back to the byte order of the full file
    // names, so the result does not depend on the order the directory gives.
    std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) {
        const std::string nameA = a.filename().string(), nameB = b.filename().string();
        const long keyA = orderingKey(nameA), keyB = orderingKey(nameB);
        if (keyA != keyB) return keyA < keyB;
        return nameA < nameB;
    });
    return pages;
}

// The list and the page are created with the splitter as parent, which inserts them in that order;
// the stretch factors below count on the list being 0 and the page 1. The members must stay
// declared in this order too, since splitView_ has to exist before the other two.
HelpWindow::HelpWindow(const std::optional<std::string>& autoSelectFileNamed)
    : splitView_(new QSplitter(Qt::Horizontal, this)), tableView_(new QListWidget(splitView_)),
      textView_(new QTextBrowser(splitView_)) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Quorvel Help"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitView_);
    tableView_->setObjectName(QStringLiteral("tableView"));
    tableView_->setSpacing(2);
    textView_->setObjectName(QStringLiteral("textView"));
    // The list's width keeps the divider between 220 and 300; the page takes
    // the rest of any resize.
    tableView_->setMinimumWidth(kListMinimumWidth);
    tableView_->setMaximumWidth(kListMaximumWidth);
    splitView_->setChildrenCollapsible(false);
    splitView_->setStretchFactor(0, 0);
    splitView_->setStretchFactor(1, 1);
    splitView_->setSizes({kListMinimumWidth, 600});
    // Pages are written for a light page whatever the desktop's colours.
    textView_->document()->setDocumentMargin(15);
    QPalette light = textView_->palette();
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    light.setColor(QPalette::Link, QColor(0, 102, 204));
    textView_->setPalette(light);
    // The browser then only reports a click and does not navigate by itself, which leaves the
    // decision to linkClicked().
    textView_->setOpenLinks(false);
    QObject::connect(textView_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { linkClicked(url); });

    helpFiles_ = listHelpFiles(helpFilesFolder());
    int row = 0;
    for (std::size_t index = 0; index < helpFiles_.size(); ++index) {
        const std::string name = helpFiles_[index].filename().string();
        auto* item = new QListWidgetItem(QString::fromStdString(pageTitle(name)), tableView_);
        item->setData(Qt::UserRole, QStringLiteral("pageTitle"));
        if (autoSelectFileNamed && name == *autoSelectFileNamed) row = static_cast<int>(index);
    }
    // Connected before the first row is chosen, so that the initial selection already loads its
    // page.
    QObject::connect(tableView_, &QListWidget::itemSelectionChanged, this, [this] { selectionDidChange(); });
    if (!helpFiles_.empty()) tableView_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    resize(900, 620);
}

// A closed window lives on until its deferred deletion, and show() may have stored a new one by
// then; the comparison keeps the old window from clearing the new pointer.
HelpWindow::~HelpWindow() {
    if (sharedWindow == this) sharedWindow = nullptr;
}

void HelpWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // A refused close leaves the window open, so it stays the shared one.
    if (event->isAccepted() && sharedWindow == this) sharedWindow = nullptr;
}

void HelpWindow::show(const std::optional<std::string>& autoSelectFileNamed) {
    if (!sharedWindow) sharedWindow = new HelpWindow(autoSelectFileNamed);
    // The qualified name is needed because the static show() hides the inherited member.
    sharedWindow->QWidget::show();
    sharedWindow->raise();
    sharedWindow->activateWindow();
}

HelpWindow* HelpWindow::shared() { return sharedWindow; }

void HelpWindow::install() {
    ShellHooks::shared().showHelp = [](std::optional<std::string> topic) { show(topic); };
}

std::string HelpWindow::shownPage() const {
    const int row = tableView_->currentRow();
    if (row < 0 || row >= static_cast<int>(helpFiles_.size())) return {};
    return helpFiles_[static_cast<std::size_t>(row)].filename().string();
}

void HelpWindow::selectionDidChange() {
    const auto selected = tableView_->selectedItems();
    // Without a selection the last page stays in view.
    if (selected.isEmpty()) return;
    const int row = tableView_->row(selected.front());
    if (row < 0 || row >= static_cast<int>(helpFiles_.size())) return;
    textView_->setSource(QUrl::fromLocalFile(QString::fromStdString(helpFiles_[static_cast<std::size_t>(row)].string())),
                         QTextDocument::HtmlResource);
    textView_->moveCursor(QTextCursor::Start);
    textView_->ensureCursorVisible();
}

void HelpWindow::linkClicked(const QUrl& url) {
    // A link to another page selects it; a web link opens in the browser; any
    // other link does nothing.
    if (url.isLocalFile() || url.scheme().isEmpty()) {
        // Only the last path component counts, and path() leaves out a fragment: a link to
        // "../other/Disk Caching.html#size" selects the listed "Disk Caching.html", shown from its
        // top.
        const std::string name = std::filesystem::path(url.path().toStdString()).filename().string();
        for (std::size_t row = 0; row < helpFiles_.size(); ++row) {
            if (helpFiles_[row].filename() == name) {
                tableView_->setCurrentRow(static_cast<int>(row), QItemSelectionModel::ClearAndSelect);
                return;
            }
        }
        return;
    }
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) QDesktopServices::openUrl(url);
}

}  // namespace corvix
