#include "Corvix/querywindow/SharingMenuController.h"

#include "platform/desktop/ApplicationLauncher.h"
#include "platform/ui/Alert.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>

namespace corvix {

std::vector<MenuRow> SharingMenuController::menuRows(bool hasItem, bool mailProgramInstalled) {
    if (!hasItem) return {};
    std::vector<MenuRow> rows;
    if (mailProgramInstalled) rows.push_back({kEmailTitle, int(Target::email), QStringLiteral("mail-message-new")});
    rows.push_back({kCopyFileTitle, int(Target::copyFile), QStringLiteral("edit-copy")});
    return rows;
}

void SharingMenuController::attach(QMenu* menu) { rebuildBeforeEachOpening(menu, weak_from_this()); }

void SharingMenuController::menuNeedsUpdate(QMenu& menu) {
    auto owner = delegate.lock();
    const bool hasItem = owner && !owner->relevantItems().empty();
    const bool mail = !QStandardPaths::findExecutable(kMailProgram).isEmpty();
    fillMenu(menu, menuRows(hasItem, mail), [weak = weak_from_this()](const QVariant& data) {
        if (auto self = weak.lock()) self->share(Target(data.toInt()));
    });
}

std::optional<std::string> SharingMenuController::share(Target target) {
    auto owner = delegate.lock();
    const auto items = owner ? owner->relevantItems() : std::vector<UINodePtr>{};
    if (items.empty()) return std::nullopt;
    const std::string path = items.front()->fileURL().path();
    if (target == Target::copyFile) {
        copyFilesToClipboard({path});
        return std::nullopt;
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
