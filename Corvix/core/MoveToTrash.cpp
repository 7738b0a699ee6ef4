#include "Corvix/core/MoveToTrash.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <system_error>

namespace corvix {

std::optional<std::string> moveItemToTrash(const std::filesystem::path& path) {
    // The trash code of Qt 6.4 makes only the last folder of the home trash
    // ($XDG_DATA_HOME/Trash); when the data folder itself is missing it goes on
    // with a relative trash and moves the item into the working directory.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty() && !QDir(dataHome).exists()) QDir().mkpath(dataHome);

    QFile file(QString::fromStdString(path.string()));
    if (!file.moveToTrash()) {
        const std::string reason = file.errorString().toStdString();
        return reason.empty() ? std::string("the trash refused it") : reason;
    }
    const std::filesystem::path inTrash = file.fileName().toStdString();
    if (inTrash.is_absolute()) return std::nullopt;
    // No trash folder was found after all: the item goes back, and its record
    // beside it is dropped.
    std::error_code error;
    std::filesystem::rename(inTrash, path, error);
    const auto record = inTrash.parent_path().parent_path() / "info" / (inTrash.filename().string() + ".trashinfo");
    std::error_code ignored;
    std::filesystem::remove(record, ignored);
    if (error) return "no trash folder was found, and it was left at " + std::filesystem::absolute(inTrash).string();
    return std::string("no trash folder was found");
}

}  // namespace corvix
