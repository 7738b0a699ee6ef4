/*
 * Asks the file manager to show the items and, when that request fails, opens their parent folders
 * with the default opener instead. The folders are worked out before the request and travel by
 * value in its callback, which may run long after the caller has returned. Folders that this
 * second attempt cannot open are reported through failed.
 */
#include "platform/desktop/RevealInFileManager.h"

#include "platform/desktop/FileManagerRequests.h"

#include <QDesktopServices>

#include <algorithm>
#include <filesystem>

namespace platform {

std::function<bool(const QUrl&)>& defaultFolderOpener() {
    static std::function<bool(const QUrl&)> opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return opener;
}

void revealInFileManager(const std::vector<std::string>& paths, std::function<void(const std::string&)> failed) {
    std::vector<QUrl> folders;
    for (const auto& path : paths) {
        const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(std::filesystem::path(path).parent_path().string()));
        // Keeps a shared folder from being opened twice: /a/x, /a/y and /b/z give /a and /b.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    // The answer may come after the asking window closed: it needs nothing of it.
    desktop::showItemsInFileManager(paths, [folders, failed = std::move(failed)](const std::string& failure) {
        if (failure.empty()) return;
        std::vector<std::string> notOpened;
        for (const auto& folder : folders) {
            if (!defaultFolderOpener()(folder)) notOpened.push_back(folder.toLocalFile().toStdString());
        }
        // One folder that could not be opened is enough for a report, even if others were.
        if (notOpened.empty() || !failed) return;
        std::string text = "No file manager could show " + std::string(notOpened.size() == 1 ? "the folder " : "the folders ");
        for (std::size_t index = 0; index < notOpened.size(); ++index) text += (index ? ", " : "") + notOpened[index];
        failed(text + " (" + failure + ")");
    });
}

// Only the path of each item is passed on; its scheme is not looked at.
void revealInFileManager(const std::vector<URL>& items, std::function<void(const std::string&)> failed) {
    std::vector<std::string> paths;
    for (const auto& item : items) paths.push_back(item.path());
    revealInFileManager(paths, std::move(failed));
}

}  // namespace platform
