#pragma once
// The content index's questions asked with real dialogs: a modal message box, a
// non-native folder chooser and a save panel. Installed at launch. Main thread.

#include "Corvix/contentindex/IndexPrompts.h"

namespace corvix {

class QtIndexPrompts final : public IndexPrompts {
public:
    std::optional<std::size_t> runAlert(const Alert& alert) override;
    std::optional<platform::URL> chooseFolder(const FolderChoice& choice) override;
    // The chosen file always carries the first allowed extension.
    std::optional<platform::URL> chooseSaveLocation(const SaveChoice& choice) override;
};

}  // namespace corvix
