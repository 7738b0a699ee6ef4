#pragma once
// When the program lists and runs the user's Shortcuts (the executables of the
// scripts folder's "Shortcuts" folder): the list is loaded at the first query
// that names a Shortcut, after asking the user when the backend says a
// permission prompt would follow; once loaded it is listed again when the
// program becomes active, at most every 15 seconds. A paired device's query
// never engages Shortcuts: it would put prompts on this computer. Main thread.

#include "Corvix/Language/QueryOrigin.h"
#include "Corvix/core/Locks.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvix {

enum class AutomationPermission { authorized, denied, willPrompt, undetermined };

// Where the Shortcuts come from. The program's own backend lists and runs them
// through the script runner, with its checks, and is always authorized.
class ShortcutsBackend {
public:
    virtual ~ShortcutsBackend() = default;
    virtual AutomationPermission permission() = 0;
    // Lists the Shortcuts afresh.
    virtual std::vector<std::string> listShortcuts() = 0;
    // Runs one after a fresh listing; `notFound` when none has that name.
    virtual void run(const std::string& name, std::function<void(const std::string& name)> notFound) = 0;
};

// What the user is told. The application installs the windowed version.
class ShortcutsAlerts {
public:
    virtual ~ShortcutsAlerts() = default;
    // True: "Continue".
    virtual bool prePrompt() = 0;
    // True: "Open Settings" (the Shortcuts folder).
    virtual bool deniedNotice() = 0;
    virtual void notFound(const std::string& name) = 0;
    virtual void openShortcutsFolder() = 0;
};

class ShortcutsIntegration {
public:
    static constexpr double kActivationRefreshDelay = 15;
    static constexpr const char* kSuppressPromptArgument = "-uiTestingDisableShortcutsPrompt";
    static constexpr const char* kUITestEnvironmentVariable = "XCTestConfigurationFilePath";

    // The program's own one, over the script runner's Shortcuts listing.
    static ShortcutsIntegration& shared();
    explicit ShortcutsIntegration(std::shared_ptr<ShortcutsBackend> backend);

    void installAlerts(std::shared_ptr<ShortcutsAlerts> alerts) { alerts_ = std::move(alerts); }

    const std::vector<std::string>& shortcutNames() const { return names_; }
    bool hasLoadedOnce() const { return hasLoadedOnce_; }

    // A query names Shortcuts. Only the first engagement acts, and never for a
    // peer's query. True when this call listed them (read the query again).
    bool engageShortcuts(QueryOrigin origin);
    // The program became active.
    void applicationDidBecomeActive();
    void run(const std::string& name);

private:
    bool ensureLoaded();
    void refresh();
    void showDeniedNotice();
    static bool suppressPermissionUI();
    static bool underUITest();

    std::shared_ptr<ShortcutsBackend> backend_;
    std::shared_ptr<ShortcutsAlerts> alerts_;
    std::vector<std::string> names_;
    DelayTimer lastUpdateTime_{kActivationRefreshDelay};
    bool hasLoadedOnce_ = false;
    bool hasHandledFirstEngagement_ = false;
};

}  // namespace corvix
