#pragma once
// Which folders are open in the file manager's windows, asked each time the
// program becomes active, so that the search window can offer the front one as
// a location and the popular-folders store can learn the user's folders.
//
// Linux file managers publish no such list: the shared object uses a provider
// that never reports, so its list stays empty and nothing is posted; the users
// of the list keep working. A provider that can tell plugs in below.

#include "Corvix/core/Locks.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

class FileManagerWindowsProvider {
public:
    struct Result {
        std::optional<std::vector<std::string>> paths;  // folder paths, front window first
        std::optional<std::string> errorDescription;     // when the file manager could not be asked
    };
    virtual ~FileManagerWindowsProvider() = default;
    // Asks the file manager; runs on the tracking queue, never on the main thread.
    virtual Result openWindowFolders() = 0;
};

// Reports nothing, ever: no result and no error.
class SilentFileManagerWindowsProvider final : public FileManagerWindowsProvider {
public:
    Result openWindowFolders() override { return {}; }
};

class FinderSelection {
public:
    static constexpr const char* FinderOpenWindowsChangedNotification = "FinderOpenWindowsChangedNotification";
    // Posted by the application shell on the default centre when the program
    // becomes the active application.
    static constexpr const char* ApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";

    // Created by the application shell at launch, with the silent provider.
    static FinderSelection& shared();
    // Observes ApplicationDidBecomeActiveNotification; asks nothing yet.
    explicit FinderSelection(std::shared_ptr<FileManagerWindowsProvider> provider);
    // Waits for a running ask to finish.
    ~FinderSelection();
    FinderSelection(const FinderSelection&) = delete;
    FinderSelection& operator=(const FinderSelection&) = delete;

    // Queues one ask of the provider unless one is queued or running.
    void applicationDidBecomeActiveNotification();

    // The folders of the last reported list (front window first), and its first one.
    // Consistent copies, from any thread.
    std::vector<platform::URL> allOpenWindowURLs() const;
    std::optional<platform::URL> frontmostWindowURL() const;

    // Blocks until no ask is queued or running (tests).
    void waitUntilIdle();

private:
    struct Windows {
        std::vector<platform::URL> all;
        std::optional<platform::URL> front;
    };
    void urlsOfAllOpenWindows();
    void update(std::vector<platform::URL> urls);

    std::shared_ptr<FileManagerWindowsProvider> provider_;
    Locked<Windows> windows_;
    platform::ObserverRegistration activeObserver_;
    SerialQueue finderAEQueue_{""};  // last: stopped before the state it uses goes
};

}  // namespace corvix
