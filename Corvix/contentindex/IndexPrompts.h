#pragma once
// The questions the content index asks the user: a modal alert, a folder
// chooser and a save panel. The application installs widgets that answer them;
// without any (a program with no display, most tests) every question is answered
// as if the user had cancelled. Every call runs on the main thread and blocks
// until the user answers.

#include "platform/foundation/URL.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

class IndexPrompts {
public:
    struct Alert {
        std::string messageText;
        std::string informativeText;
        std::vector<std::string> buttons;  // in order, the first is the default
    };
    struct SaveChoice {
        std::string suggestedName;            // the name field, without the extension
        std::vector<std::string> allowedExtensions;
    };
    struct FolderChoice {
        std::optional<platform::URL> directory;  // where the chooser starts
        std::string prompt;                      // the confirming button's title
    };

    virtual ~IndexPrompts() = default;

    // The position of the button the user pressed (0 for the first); none when the
    // alert was dismissed otherwise.
    virtual std::optional<std::size_t> runAlert(const Alert& alert) = 0;
    // One folder (no files, no multiple choice), or none when cancelled.
    virtual std::optional<platform::URL> chooseFolder(const FolderChoice& choice) = 0;
    // Where to save a new file (a save panel), or none when cancelled. Prompts
    // without a save panel answer none.
    virtual std::optional<platform::URL> chooseSaveLocation(const SaveChoice& choice) {
        (void)choice;
        return std::nullopt;
    }

    // The installed prompts (none: every question is cancelled). Any thread.
    static std::shared_ptr<IndexPrompts> current();
    static void install(std::shared_ptr<IndexPrompts> prompts);
};

}  // namespace corvix
