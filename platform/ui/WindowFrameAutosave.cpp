/*
 * Keeps a window's geometry in the user defaults as the opaque bytes Qt produces, and hands them
 * back to Qt to restore.
 */
#include "platform/ui/WindowFrameAutosave.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/UserDefaults.h"

#include <QByteArray>

namespace platform {

void saveWindowFrame(const QWidget& window, const std::string& autosaveName) {
    const QByteArray geometry = window.saveGeometry();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(geometry.constData());
    UserDefaults::standard().set(autosaveName, PropertyValue(Data(bytes, bytes + geometry.size())));
}

bool restoreWindowFrame(QWidget& window, const std::string& autosaveName) {
    auto stored = UserDefaults::standard().dataForKey(autosaveName);
    // An absent or empty entry leaves the window untouched; otherwise Qt checks the bytes, and its
    // verdict is the result.
    if (!stored || stored->empty()) return false;
    return window.restoreGeometry(
        QByteArray(reinterpret_cast<const char*>(stored->data()), static_cast<qsizetype>(stored->size())));
}

}  // namespace platform
