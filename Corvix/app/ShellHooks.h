#pragma once
// The services of later parts of the program that the application shell starts,
// stops and opens: each is empty until the part that provides it installs itself
// (before launching finishes). An empty hook is skipped, and the menu item that
// would call it is hidden. Main thread.

#include "platform/foundation/URL.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace corvix {

class SQLite;

struct ShellHooks {
    static ShellHooks& shared();

    // The remote search server: fill its routes, advertise when allowed.
    std::function<void()> networkingStartup;
    // Ends every accepted peer connection of the remote search server.
    std::function<void()> disconnectAllActiveConnections;
    // Why the server is not listening although network searches are on; none
    // while it listens or is off.
    std::function<std::optional<std::string>()> networkingStatus;
    // The port the server listens on (0: not listening), the pairing key as the
    // user copies it to a device (none before network searches first ran), and
    // a new pairing key (none when it could not be made).
    std::function<std::uint16_t()> networkingPort;
    std::function<std::optional<std::string>()> pairingKeyText;
    std::function<std::optional<std::string>()> renewPairingKey;
    // Whether any device is paired, and forgetting them all (true when none is left).
    std::function<bool()> hasPairedDevices;
    std::function<bool()> forgetPairedDevices;

    // The media server.
    std::function<void()> mediaServerStartup;
    std::function<void()> mediaServerShutdown;

    // The folder-browser windows: reopen those of the last run; the target folder
    // of each open one (none for a window without one), oldest first; a new
    // connection to the store their state is kept in, the caller's to drop when
    // done (null when it cannot be opened).
    std::function<void()> restoreFileBrowserWindows;
    std::function<std::vector<std::optional<std::string>>()> fileBrowserTargetPaths;
    std::function<std::unique_ptr<SQLite>()> fileBrowserStore;
    std::function<void()> newDisksWindow;

    // Windows of other parts.
    std::function<void(const platform::URL&)> showAdvancedInfo;
    std::function<void(std::optional<std::string> topic)> showHelp;
    std::function<void()> showLog;
    std::function<void()> showTimeline;
    std::function<void()> showCacheViewer;
    // The text preview window: made or brought forward.
    std::function<void()> showTextPreview;
    // The audio player accessory's widget.
    std::function<QWidget*()> makeAudioPlayer;
};

}  // namespace corvix
