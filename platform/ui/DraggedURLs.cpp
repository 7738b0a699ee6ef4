/*
 * Turns the URLs of a drag into cleaned local paths; the single-path form takes the first entry of
 * the list form.
 */
#include "platform/ui/DraggedURLs.h"

#include <QDir>
#include <QMimeData>
#include <QUrl>

namespace platform {

std::optional<std::vector<std::string>> draggedFilePaths(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    std::vector<std::string> paths;
    for (const auto& url : data->urls()) {
        if (url.isLocalFile()) paths.push_back(QDir::cleanPath(url.toLocalFile()).toStdString());
    }
    if (paths.empty()) return std::nullopt;
    return paths;
}

std::optional<std::string> draggedFilePath(const QMimeData* data) {
    auto paths = draggedFilePaths(data);
    if (!paths) return std::nullopt;
    // The list is never empty here: draggedFilePaths gives none instead.
    return std::move(paths->front());
}

}  // namespace platform
