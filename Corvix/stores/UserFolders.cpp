/*
 * Asks Qt for the writable download and desktop locations and returns each path as UTF-8 text.
 */
#include "Corvix/stores/UserFolders.h"

#include <QStandardPaths>
#include <QString>

namespace corvix {

std::string userDownloadsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
}

std::string userDesktopFolder() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString(); }

}  // namespace corvix
