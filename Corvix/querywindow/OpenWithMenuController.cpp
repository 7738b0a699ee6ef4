/*
 * Builds the rows of the Open With menu and carries the chosen application through to a launch.
 * Each opening of an attached menu reaches menuNeedsUpdate, which fills it for the MIME type of
 * the first relevant item; a chosen row then leads to openWithApplicationFile, either directly or
 * by way of the chooser. That reads the desktop entry and calls openWithApplication, which asks
 * the delegate for the items again and so acts on those relevant at launch time. The controller
 * must be owned by a shared_ptr before attach is called, as the menu reaches it through
 * weak_from_this.
 */
#include "Corvix/querywindow/OpenWithMenuController.h"

#include "Corvix/stores/RecentItems.h"
#include "platform/desktop/ApplicationLauncher.h"
#include "platform/desktop/ApplicationRegistry.h"
#include "platform/ui/Alert.h"

#include <QCollator>
#include <QFileDialog>
#include <QMenu>
#include <QMimeDatabase>

#include <algorithm>
#include <filesystem>
#include <set>

namespace corvix {
namespace {

using platform::desktop::DesktopEntry;

// The row carries the desktop file's path, not the entry, so the file is read again when the row
// is chosen.
MenuRow rowFor(const DesktopEntry& application, bool isDefault) {
    MenuRow row;
    row.title = QString::fromStdString(application.name) + (isDefault ? OpenWithMenuController::kDefaultSuffix : "");
    row.data = QString::fromStdString(application.file.string());
    row.iconName = QString::fromStdString(application.icon);
    return row;
}

// Two IDs can name one file (a link between folders): compare the files too.
std::string standardised(const DesktopEntry& application) {
    // Links are resolved in the part of the path that exists, so a file reached through two
    // folders gives one string. On an error the path as given is the key.
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(application.file, error);
    return error ? application.file.string() : canonical.string();
}

}  // namespace

// With default A and applications A, C, b, C the rows are "A (default)", separator, b, C,
// separator, "Other…".
std::vector<MenuRow> OpenWithMenuController::menuRows(const std::optional<DesktopEntry>& defaultApplication,
                                                      const std::vector<DesktopEntry>& applications) {
    std::vector<MenuRow> rows;
    std::set<std::string> listed;
    if (defaultApplication) {
        rows.push_back(rowFor(*defaultApplication, true));
        rows.push_back(MenuRow::makeSeparator());
        // Entered before the loop, so the default is not listed again among the others.
        listed.insert(standardised(*defaultApplication));
    }
    std::vector<DesktopEntry> others;
    for (const auto& application : applications) {
        // insert reports false for a file already seen, so the first entry for a file wins.
        if (listed.insert(standardised(application)).second) others.push_back(application);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Being stable, the sort keeps applications with equal names in the order they were given.
    std::stable_sort(others.begin(), others.end(), [&collator](const DesktopEntry& a, const DesktopEntry& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    for (const auto& application : others) rows.push_back(rowFor(application, false));
    // With a default but no others the last row is already a separator, and with no rows one would
    // come first; both cases add none.
    if (!rows.empty() && !rows.back().separator) rows.push_back(MenuRow::makeSeparator());
    MenuRow other;
    other.title = kOtherTitle;
    other.data = QString();  // no file: the chooser
    rows.push_back(other);
    return rows;
}

void OpenWithMenuController::attach(QMenu* menu) { rebuildBeforeEachOpening(menu, weak_from_this()); }

void OpenWithMenuController::menuNeedsUpdate(QMenu& menu) {
    auto owner = delegate.lock();
    const auto items = owner ? owner->relevantItems() : std::vector<UINodePtr>{};
    if (items.empty()) {
        fillMenu(menu, {}, {});
        return;
    }
    // Only the first item decides which applications are offered.
    const QMimeDatabase database;
    const std::string type =
        database.mimeTypeForFile(QString::fromStdString(items.front()->fileURL().path())).name().toStdString();
    auto& registry = platform::desktop::ApplicationRegistry::shared();
    // The callback holds the controller weakly, so the menu does not keep it alive, and a row
    // chosen after its end does nothing.
    fillMenu(menu, menuRows(registry.defaultApplication(type), registry.applicationsFor(type)),
             [weak = weak_from_this()](const QVariant& data) {
                 auto self = weak.lock();
                 if (!self) return;
                 const std::string file = data.toString().toStdString();
                 if (file.empty()) self->openWithOtherAction();
                 else self->openWithApplicationFile(file);
             });
}

std::optional<std::string> OpenWithMenuController::openWithApplication(const DesktopEntry& application) {
    auto owner = delegate.lock();
    if (!owner) return std::nullopt;
    std::vector<platform::URL> urls;
    std::vector<std::string> paths;
    for (const auto& node : owner->relevantItems()) {
        urls.push_back(node->fileURL());
        paths.push_back(node->fileURL().path());
    }
    // Having no items answers the same as success, but nothing is launched and afterOpen is not
    // called.
    if (paths.empty()) return std::nullopt;
    if (auto failure = platform::desktop::launchApplication(application, paths)) {
        platform::showErrorAlert(QString(kLaunchFailedText).arg(QString::fromStdString(application.name)).toStdString(),
                                 *failure, parentWindow);
        return failure;
    }
    RecentItems().addPopularItem(urls, true);
    if (afterOpen) afterOpen();
    return std::nullopt;
}

void OpenWithMenuController::openWithApplicationFile(const std::string& desktopFile) {
    const std::filesystem::path file(desktopFile);
    auto application = DesktopEntry::read(file, file.filename().string());
    if (!application) {
        platform::showErrorAlert(QString(kLaunchFailedText).arg(QString::fromStdString(file.filename().string())).toStdString(),
                                 "The application's desktop entry cannot be read or cannot be run.", parentWindow);
        return;
    }
    openWithApplication(*application);
}

void OpenWithMenuController::openWithOtherAction() {
    QFileDialog chooser(parentWindow, kChooserTitle, QStringLiteral("/usr/share/applications"),
                        QStringLiteral("Applications (*.desktop)"));
    chooser.setObjectName(QStringLiteral("chooseApplication"));
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    // The dialog of this program: the same on every desktop, and one the keyboard can drive.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    // ExistingFile mode lets the user pick a single file, so the first is the whole choice.
    openWithApplicationFile(chooser.selectedFiles().front().toStdString());
}

}  // namespace corvix
