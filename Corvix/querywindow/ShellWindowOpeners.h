#pragma once
// The windows of the application shell that a search window opens: folders in
// folder-browser windows ("Open in Window"), the image-categories window (the
// add-criteria menu), the Groups window (the location popup), help and the log.
// The shell installs them before any search window is made (the search
// window's library sits below the shell); an empty one leaves its command out
// or makes it do nothing. Main thread.

#include "Corvix/results/UINode.h"
#include "platform/foundation/URL.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

struct ShellWindowOpeners {
    static ShellWindowOpeners& shared();

    // Opens each folder among the rows in its folder-browser window.
    std::function<void(const std::vector<UINodePtr>& nodes)> openInFolderWindows;
    // Opens the image-categories window, or brings it forward.
    std::function<void()> showImageCategories;
    // Opens the Groups window, or brings it forward (the location popup's
    // "Edit Groups..." entry; hidden while this is empty).
    std::function<void()> showGroups;
    // Opens the help window on a topic (a help page's name), or on its first
    // page without one.
    std::function<void(std::optional<std::string> topic)> showHelp;
    // Opens the log window, or brings it forward (a script wrote to its error stream).
    std::function<void()> showLog;
    // Shows the log window and appends the text to it.
    std::function<void(const std::string& text)> showInLog;
    // Opens one folder in its folder-browser window (the sidebar's "Open In Window").
    std::function<void(const platform::URL& folder)> openFolderWindow;
    // Opens the settings window on its Columns pane.
    std::function<void()> showColumnSettings;
    // Opens the settings window on its General pane (where history is switched on).
    std::function<void()> showGeneralSettings;
    // Hands the first selected file and the query's words inside files to the
    // text preview window; does nothing while no preview window is open.
    std::function<void(const platform::URL& file, const std::vector<std::string>& words)> followSelectionInTextPreview;
};

}  // namespace corvix
