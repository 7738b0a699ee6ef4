/*
 * Decides when the Shortcuts are listed and passes runs on to the backend. The first local query
 * goes through the permission check to ensureLoaded, which lists once; later activations refresh
 * that list. Two flags carry the state: one says that the first engagement was handled, the other
 * that activations may list.
 */
#include "Corvix/querywindow/ShortcutsIntegration.h"

#include "Corvix/scripts/Scripter.h"

#include <QCoreApplication>

#include <algorithm>

namespace corvix {

namespace {

class ScriptFolderShortcuts final : public ShortcutsBackend {
public:
    AutomationPermission permission() override { return AutomationPermission::authorized; }
    std::vector<std::string> listShortcuts() override {
        // Reloads first, since shortcutNames would otherwise give the earlier listing.
        ShortcutsEventsHelper::shared().reloadShortcuts();
        return ShortcutsEventsHelper::shared().shortcutNames();
    }
    void run(const std::string& name, std::function<void(const std::string&)> notFound) override {
        ShortcutsEventsHelper::shared().run(name, std::move(notFound));
    }
};

}  // namespace

ShortcutsIntegration& ShortcutsIntegration::shared() {
    static ShortcutsIntegration integration(std::make_shared<ScriptFolderShortcuts>());
    return integration;
}

ShortcutsIntegration::ShortcutsIntegration(std::shared_ptr<ShortcutsBackend> backend) : backend_(std::move(backend)) {}

// Read once and kept, so the first call must come after the application object exists; before
// that, false would stick.
bool ShortcutsIntegration::suppressPermissionUI() {
    static const bool suppressed = QCoreApplication::instance() &&
                                   QCoreApplication::arguments().contains(QString(kSuppressPromptArgument));
    return suppressed;
}

bool ShortcutsIntegration::underUITest() { return qEnvironmentVariableIsSet(kUITestEnvironmentVariable); }

void ShortcutsIntegration::refresh() {
    auto names = backend_->listShortcuts();
    std::sort(names.begin(), names.end());
    // unique drops only equal neighbours, hence the sort before it: B, A, B becomes A, B, B and
    // then A, B.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    names_ = std::move(names);
}

bool ShortcutsIntegration::ensureLoaded() {
    if (hasLoadedOnce_) return false;
    hasLoadedOnce_ = true;
    refresh();
    return true;
}

bool ShortcutsIntegration::engageShortcuts(QueryOrigin origin) {
    // A peer's query leaves before the flag is set, so a later local query still counts as the
    // first.
    if (origin == QueryOrigin::peer || hasHandledFirstEngagement_) return false;
    // Set before the prompt: a user who declines is not asked again in this run, and a query
    // arriving while the prompt is open returns at once.
    hasHandledFirstEngagement_ = true;
    if (underUITest()) return ensureLoaded();
    if (suppressPermissionUI()) return false;
    switch (backend_->permission()) {
    case AutomationPermission::authorized:
    case AutomationPermission::undetermined: return ensureLoaded();
    // Without alerts or consent nothing is listed, and hasLoadedOnce_ stays false, so activations
    // do not list either.
    case AutomationPermission::willPrompt: return alerts_ && alerts_->prePrompt() && ensureLoaded();
    case AutomationPermission::denied: showDeniedNotice(); return false;
    }
    return false;
}

void ShortcutsIntegration::showDeniedNotice() {
    // Later activations list them again, so that turning access on takes effect.
    hasLoadedOnce_ = true;
    if (alerts_ && alerts_->deniedNotice()) alerts_->openShortcutsFolder();
}

void ShortcutsIntegration::applicationDidBecomeActive() {
    if (!hasLoadedOnce_) return;
    if (lastUpdateTime_.hasElapsed()) refresh();
}

void ShortcutsIntegration::run(const std::string& name) {
    if (backend_->permission() == AutomationPermission::denied) {
        if (!underUITest()) showDeniedNotice();
        return;
    }
    // The callback holds its own reference to the alerts and does not use this object, so it may
    // also be called later.
    backend_->run(name, [alerts = alerts_](const std::string& missing) {
        if (alerts && !underUITest()) alerts->notFound(missing);
    });
}

}  // namespace corvix
