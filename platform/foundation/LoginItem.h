#pragma once
// A program started when the user logs in: an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/<identifier>.desktop". Registering writes the entry
// (atomically), unregistering removes it. The entry carries TryExec, so a desktop
// skips it while the program is not installed. Main thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class LoginItem {
public:
    // `identifier` names the entry file; `name` is shown in the desktop's list of
    // start-up programs; `command` is the program and its arguments.
    LoginItem(std::string identifier, std::string name, std::vector<std::string> command);

    std::filesystem::path entryPath() const;
    bool isRegistered() const;

    // None on success, else why not (for the user). Unregistering an entry that
    // does not exist succeeds.
    std::optional<std::string> registerItem() const;
    std::optional<std::string> unregisterItem() const;

    // The entry's text.
    std::string entryText() const;

    // One argument of an Exec line, quoted as the desktop-entry format wants.
    static std::string quotedExecArgument(const std::string& argument);

private:
    std::string identifier_;
    std::string name_;
    std::vector<std::string> command_;
};

}  // namespace platform
