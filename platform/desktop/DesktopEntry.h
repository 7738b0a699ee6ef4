#pragma once
// One application's desktop entry (a ".desktop" file of an "applications"
// folder) and the command lines its Exec key gives for a list of files.
// Widget-free; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::desktop {

struct DesktopEntry {
    std::string id;                   // the desktop file ID, e.g. "org.example.Viewer.desktop"
    std::filesystem::path file;       // where the entry was read from
    std::string name;                 // Name, localised for the system language when the entry has it
    std::string icon;                 // Icon: a theme name or an absolute path; may be empty
    std::vector<std::string> execArguments;  // Exec split into arguments, field codes still in them
    std::string workingDirectory;     // Path; empty for the launcher's own
    std::vector<std::string> mimeTypes;      // MimeType, as written
    bool terminal = false;            // Terminal=true: run inside a terminal emulator
    bool noDisplay = false;           // NoDisplay=true: not for application menus, still for files

    // Reads an entry. Answers nothing when the file cannot be read, has no
    // "[Desktop Entry]" group, is not of Type Application, is Hidden, has an
    // Exec line that cannot be split (unbalanced quoting, a trailing escape)
    // or names a TryExec program that is not installed.
    static std::optional<DesktopEntry> read(const std::filesystem::path& file, const std::string& id);
    // The same from the file's text (tests, and entries not on disk).
    static std::optional<DesktopEntry> parse(const std::string& text, const std::filesystem::path& file,
                                             const std::string& id);
};

// Splits an Exec value (its general escapes already undone) into arguments by
// the quoting rules of desktop entries: double quotes with backslash escaping
// of `"`, backquote, `$` and backslash inside them; single quotes taken
// literally. Answers nothing for unbalanced quoting or a trailing backslash.
std::optional<std::vector<std::string>> splitExecLine(const std::string& exec);

// The command lines (program first) that open `files` (absolute paths) with the
// entry. Field codes: %f and %u give one command line per file, %F and %U put
// every file in, each path one argument; %i, %c and %k give the icon, name and
// entry file; %% is a percent sign; the deprecated and unknown codes vanish. A
// line without a file code gets the files appended, so the files do open. Paths
// are never passed through a shell, so no character in them is special.
std::vector<std::vector<std::string>> commandLinesForFiles(const DesktopEntry& entry,
                                                           const std::vector<std::string>& files);

}  // namespace platform::desktop
