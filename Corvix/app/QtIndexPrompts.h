#pragma once
// The content index's questions asked with real dialogs: a modal message box and
// a non-native folder chooser. Installed at launch. Main thread.

#include "Corvix/contentindex/IndexPrompts.h"

namespace corvix {

class QtIndexPrompts final : public IndexPrompts {
public:
    std::optional<std::size_t> runAlert(const Alert& alert) override;
    std::optional<platform::URL> chooseFolder(const FolderChoice& choice) override;
};

}  // namespace corvix
