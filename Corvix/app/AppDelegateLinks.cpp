// Links of the quorvel: scheme, files handed to the program, and the Services
// requests of the command line.

#include "Corvix/app/AppDelegate.h"
#include "Corvix/app/QueryLink.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/RunsWhenOpened.h"

#include <QPointer>
#include <QWidget>

namespace corvix {
namespace {

std::vector<platform::URL> fileURLs(const std::vector<std::filesystem::path>& paths) {
    std::vector<platform::URL> urls;
    for (const auto& path : paths) urls.push_back(platform::URL::fileURL(path.string()));
    return urls;
}

}  // namespace

void AppDelegate::handleURL(const std::string& text) {
    // The prefix must stand at the very start; rfind with position 0 looks nowhere else. Other
    // text is dropped without a message.
    if (text.rfind(QueryLink::kPrefix, 0) != 0) return;
    handleQueryURL(text);
}

void AppDelegate::handleQueryURL(const std::string& text) {
    const auto link = QueryLink::parse(text);
    // A link that cannot be parsed is ignored before any window is opened for it.
    if (!link || !searchWindows_) return;
    // Guarded, because the window can be closed before the deferred call below runs.
    QPointer<QWidget> window = searchWindows_->newQueryWindowIfNoneCurrentlyOpen(false);
    // A window made for the link finishes its set-up first.
    GCDAdditions::perform(0.01, std::nullopt, [window, link = *link, alive = std::weak_ptr(searchWindows_)] {
        // Both the collection of windows and the window itself must still exist; otherwise the
        // search is dropped.
        auto windows = alive.lock();
        if (!windows || !window) return;
        windows->changeCurrentSearchTextAndSearch(window, link.query, link.locationName, true, QueryOrigin::outside);
    });
}

// Opens each path with its default application, except those for which runsWhenOpened() is true:
// these are only shown in the file manager, so a file handed over from outside is not executed. Do
// not merge the two branches.
void AppDelegate::openFiles(const std::vector<std::filesystem::path>& paths) {
    for (const auto& path : paths) {
        const auto url = platform::URL::fileURL(path.string());
        if (runsWhenOpened(path)) {
            if (revealInFileManager) revealInFileManager({url});
        } else if (openWithDefaultApplication) {
            openWithDefaultApplication(url);
        }
    }
}

void AppDelegate::serviceSearchUsingText(const std::string& text) {
    if (searchWindows_) searchWindows_->searchUsingText(text, QueryOrigin::outside);
}

void AppDelegate::serviceSearchInside(const std::vector<std::filesystem::path>& paths) {
    // An empty list must not start a search without a folder to limit it.
    if (searchWindows_ && !paths.empty()) searchWindows_->searchInside(fileURLs(paths), QueryOrigin::outside);
}

void AppDelegate::serviceShowAdvancedInfo(const std::vector<std::filesystem::path>& paths) {
    // The hook is tested once for the whole list; without one the request has no effect.
    const auto& show = ShellHooks::shared().showAdvancedInfo;
    if (!show) return;
    for (const auto& url : fileURLs(paths)) show(url);
}

}  // namespace corvix
