/*
 * Fills a Sharing menu from the current selection and carries out the row that is chosen. attach()
 * arranges for menuNeedsUpdate() to run before an opening, and a chosen row comes back as a number
 * that share() receives as its target. share() asks the delegate for the items again, so it acts
 * on the selection of that moment. The controller must be owned by a shared_ptr, because both
 * steps rely on weak_from_this().
 */
#include "Corvix/querywindow/SharingMenuController.h"

#include "platform/desktop/ApplicationLauncher.h"
#include "platform/desktop/ApplicationRegistry.h"
#include "platform/ui/Alert.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>

namespace corvix {

std::vector<MenuRow> SharingMenuController::menuRows(bool hasItem) {
    if (!hasItem) return {};
    return {{kEmailTitle, int(Target::email), QStringLiteral("mail-message-new")},
            {kCopyFileTitle, int(Target::copyFile), QStringLiteral("edit-copy")}};
}

bool SharingMenuController::mailClientAvailable() {
    // The cheap lookup goes first; the program alone is not enough, since it needs an application
    // to pass the file to.
    if (QStandardPaths::findExecutable(kMailProgram).isEmpty()) return false;
    return !platform::desktop::ApplicationRegistry::shared().applicationsFor("x-scheme-handler/mailto").empty();
}

void SharingMenuController::attach(QMenu* menu) { rebuildBeforeEachOpening(menu, weak_from_this()); }

void SharingMenuController::menuNeedsUpdate(QMenu& menu) {
    auto owner = delegate.lock();
    const bool hasItem = owner && !owner->relevantItems().empty();
    fillMenu(menu, menuRows(hasItem), [weak = weak_from_this()](const QVariant& data) {
        if (auto self = weak.lock()) self->share(Target(data.toInt()));
    });
}

std::optional<std::string> SharingMenuController::share(Target target) {
    auto owner = delegate.lock();
    const auto items = owner ? owner->relevantItems() : std::vector<UINodePtr>{};
    // The selection may have emptied since the menu was filled; that counts as nothing to do, not
    // as a failure.
    if (items.empty()) return std::nullopt;
    const std::string path = items.front()->fileURL().path();
    if (target == Target::copyFile) {
        copyFilesToClipboard({path});
        return std::nullopt;
    }
    if (!mailClientAvailable()) {
        // xdg-email would end at once and say nothing the user sees.
        platform::showErrorAlert(kNoMailClientText, kNoMailClientInformative, parentWindow);
        return std::string(kNoMailClientText);
    }
    auto failure = platform::desktop::startDetachedProgram({kMailProgram, "--attach", path});
    if (failure) {
        platform::showErrorAlert(QString(kEmailFailedText).arg(QString::fromStdString(items.front()->displayName())).toStdString(),
                                 *failure, parentWindow);
    }
    return failure;
}

void copyFilesToClipboard(const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    QByteArray copied("copy");
    for (const auto& path : paths) {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
        urls << url;
        copied += '\n' + url.toEncoded();
    }
    auto* data = new QMimeData;  // the clipboard takes it over
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace corvix
