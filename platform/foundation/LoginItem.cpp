/*
 * Makes a program start at login by keeping a desktop entry in the user's autostart folder. The
 * file itself is the only record of registration: registerItem writes it, unregisterItem deletes
 * it and isRegistered looks for it, all through entryPath. Because the path comes from the
 * identifier, an item must keep its identifier to find its earlier entry. entryText builds the
 * content with two layers of escaping, Exec quoting first and value escapes second.
 */
#include "platform/foundation/LoginItem.h"

#include "platform/foundation/AppDirectories.h"
#include "platform/foundation/AtomicFile.h"

#include <system_error>

namespace platform {
namespace {

// A value of the "string" type: the format's own escapes, and no line break.
std::string escapedValue(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace

LoginItem::LoginItem(std::string identifier, std::string name, std::vector<std::string> command)
    : identifier_(std::move(identifier)), name_(std::move(name)), command_(std::move(command)) {}

std::filesystem::path LoginItem::entryPath() const {
    return xdg::configHome() / "autostart" / (identifier_ + ".desktop");
}

bool LoginItem::isRegistered() const {
    std::error_code error;
    // The error overload does not throw; a missing or unreadable entry counts as not registered.
    return std::filesystem::is_regular_file(entryPath(), error);
}

std::string LoginItem::quotedExecArgument(const std::string& argument) {
    // Reserved characters make an argument quoted; inside the quotes ", `, $ and
    // \ take a backslash. The value escapes come on top (escapedValue()).
    const bool needsQuotes = argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") != std::string::npos;
    if (!needsQuotes) return argument;
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') {
            quoted += "%%";  // a field code otherwise
            continue;
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string LoginItem::entryText() const {
    std::string exec;
    for (const auto& argument : command_) {
        // A quoted argument is never empty text, so an empty line means that this is the first
        // argument.
        if (!exec.empty()) exec += ' ';
        exec += quotedExecArgument(argument);
    }
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + escapedValue(name_) + "\n";
    // The order matters: a$b is first quoted as "a\$b", then its backslash is doubled for the
    // file, giving "a\\$b". A reader undoes the two layers in reverse.
    text += "Exec=" + escapedValue(exec) + "\n";
    // TryExec holds a plain path, not a command line, so it gets the value escapes without Exec
    // quoting. The test also guards front(), which needs a non-empty command.
    if (!command_.empty()) text += "TryExec=" + escapedValue(command_.front()) + "\n";
    text += "NoDisplay=true\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

std::optional<std::string> LoginItem::registerItem() const {
    const auto path = entryPath();
    std::error_code error;
    if (!xdg::createDirectories(path.parent_path(), 0700, error)) {
        return "The folder " + path.parent_path().string() + " could not be made: " + error.message();
    }
    std::string whyNot;
    if (!writeFileAtomically(path, entryText(), 0644, &whyNot)) {
        return "The start-up entry " + path.string() + " could not be written: " + whyNot;
    }
    return std::nullopt;
}

std::optional<std::string> LoginItem::unregisterItem() const {
    const auto path = entryPath();
    std::error_code error;
    // Removing a file that does not exist sets no error, so unregistering twice succeeds.
    std::filesystem::remove(path, error);
    if (error) return "The start-up entry " + path.string() + " could not be removed: " + error.message();
    return std::nullopt;
}

}  // namespace platform
