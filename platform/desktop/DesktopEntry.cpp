/*
 * Turns the text of a desktop entry into a DesktopEntry and, later, that entry plus a list of
 * files into argument lists ready to run. read loads a file and hands its text to parse, which
 * gathers the keys of the main group and rejects entries that cannot be launched. Exec is decoded
 * in three stages: unescaped undoes the general escapes, splitExecLine the quoting, and
 * commandLinesForFiles the field codes, which stay in execArguments until the files are known. No
 * state is kept between calls.
 */
#include "platform/desktop/DesktopEntry.h"

#include <QLocale>
#include <QStandardPaths>
#include <QString>

#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace platform::desktop {
namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The escapes every string value may hold: \s \n \t \r and \\; in lists also \;.
std::string unescaped(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Moving past the escaped character as well keeps pairs apart: backslash, backslash, n
        // gives a backslash and an n, not a line break. An unknown pair keeps its backslash, so \"
        // and \$ in an Exec value reach splitExecLine intact.
        switch (value[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += value[i]; break;
        }
    }
    return out;
}

// Splits at semicolons that have no backslash before them and drops empty items: "a;;b;" gives a
// and b, while "a\;b" gives the single item a;b. Other backslashes are copied unchanged.
std::vector<std::string> listValue(const std::string& value) {
    std::vector<std::string> items;
    std::string current;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
            current += ';';
            ++i;
        } else if (value[i] == ';') {
            if (!current.empty()) items.push_back(current);
            current.clear();
        } else {
            current += value[i];
        }
    }
    if (!current.empty()) items.push_back(current);
    return items;
}

bool isTrue(const std::string& value) { return value == "true"; }

bool programExists(const std::string& program) {
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
}

// Tries the full locale, then the language alone, then the plain key: for de_DE that is
// Name[de_DE], Name[de], Name. The answer is empty when none of them exists, and parse then falls
// back to the ID.
std::string localisedName(const std::map<std::string, std::string>& keys) {
    const std::string locale = QLocale::system().name().toStdString();  // "de_DE"
    const std::string language = locale.substr(0, locale.find('_'));
    for (const std::string& suffix : {locale, language}) {
        if (auto found = keys.find("Name[" + suffix + "]"); found != keys.end()) return found->second;
    }
    auto found = keys.find("Name");
    return found == keys.end() ? std::string() : found->second;
}

}  // namespace

std::optional<std::vector<std::string>> splitExecLine(const std::string& exec) {
    std::vector<std::string> arguments;
    std::string current;
    // Tells an empty quoted argument from no argument at all: "" sets it without adding a
    // character, so an empty string is pushed, while a run of blanks pushes nothing.
    bool inArgument = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else if (c == '"') {
            // Quotes do not end an argument, so adjoining pieces join: a"b c"d becomes the one
            // argument ab cd.
            inArgument = true;
            bool closed = false;
            for (++i; i < exec.size(); ++i) {
                if (exec[i] == '"') { closed = true; break; }
                if (exec[i] == '\\') {
                    if (++i == exec.size()) return std::nullopt;
                }
                current += exec[i];
            }
            if (!closed) return std::nullopt;
        } else if (c == '\'') {
            inArgument = true;
            const auto end = exec.find('\'', i + 1);
            if (end == std::string::npos) return std::nullopt;
            current += exec.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '\\') {
            if (++i == exec.size()) return std::nullopt;
            inArgument = true;
            current += exec[i];
        } else {
            inArgument = true;
            current += c;
        }
    }
    if (inArgument) arguments.push_back(current);
    return arguments;
}

std::optional<DesktopEntry> DesktopEntry::parse(const std::string& text, const std::filesystem::path& file,
                                                const std::string& id) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    std::string line;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    while (std::getline(lines, line)) {
        const std::string clean = trimmed(line);
        if (clean.empty() || clean[0] == '#') continue;
        if (clean[0] == '[') {
            inMainGroup = clean == "[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        // Other groups, such as those of desktop actions, have Name and Exec keys of their own,
        // which must not fill in for those of the main group.
        if (!inMainGroup) continue;
        const auto equals = clean.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimmed(clean.substr(0, equals));
        // The first of repeated keys counts, as in the other readers of these files.
        keys.emplace(key, trimmed(clean.substr(equals + 1)));
    }
    if (!sawMainGroup) return std::nullopt;
    const auto value = [&keys](const char* key) {
        auto found = keys.find(key);
        return found == keys.end() ? std::string() : found->second;
    };
    if (value("Type") != "Application" || isTrue(value("Hidden"))) return std::nullopt;
    const std::string tryExec = unescaped(value("TryExec"));
    if (!tryExec.empty() && !programExists(tryExec)) return std::nullopt;
    // The general escapes must go before the quoting: a quoted "\\$x" in the file becomes "\$x"
    // here, and splitExecLine then makes it $x. A missing or blank Exec splits into no arguments
    // and rejects the entry, so execArguments of a parsed entry holds at least one item.
    auto arguments = splitExecLine(unescaped(value("Exec")));
    if (!arguments || arguments->empty()) return std::nullopt;

    DesktopEntry entry;
    entry.id = id;
    entry.file = file;
    entry.name = unescaped(localisedName(keys));
    if (entry.name.empty()) entry.name = id;
    entry.icon = unescaped(value("Icon"));
    entry.execArguments = std::move(*arguments);
    entry.workingDirectory = unescaped(value("Path"));
    entry.mimeTypes = listValue(value("MimeType"));
    entry.terminal = isTrue(value("Terminal"));
    entry.noDisplay = isTrue(value("NoDisplay"));
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::read(const std::filesystem::path& file, const std::string& id) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream text;
    text << stream.rdbuf();
    return parse(text.str(), file, id);
}

std::vector<std::vector<std::string>> commandLinesForFiles(const DesktopEntry& entry,
                                                           const std::vector<std::string>& files) {
    // perFile asks for one command line per file; takesFiles tells that some argument places the
    // files, so they are not appended at the end.
    bool perFile = false;
    bool takesFiles = false;
    for (const auto& argument : entry.execArguments) {
        for (std::size_t i = 0; i + 1 < argument.size(); ++i) {
            if (argument[i] != '%') continue;
            // Stepping over the code keeps %%f from counting: its second percent sign is consumed
            // as the code, and the f is plain text.
            const char code = argument[++i];
            if (code == 'f' || code == 'u') perFile = takesFiles = true;
            if (code == 'F' || code == 'U') takesFiles = true;
        }
    }
    // One command line per file for the single-file codes; one for all otherwise.
    std::vector<std::vector<std::string>> groups;
    // With files a and b a %f entry gets the groups {a} and {b}. Without files it still gets one
    // empty group, so there is one command line that names no file.
    if (perFile && !files.empty()) {
        for (const auto& file : files) groups.push_back({file});
    } else {
        groups.push_back(files);
    }

    std::vector<std::vector<std::string>> commandLines;
    for (const auto& group : groups) {
        std::vector<std::string> line;
        for (const auto& argument : entry.execArguments) {
            if (argument == "%F" || argument == "%U") {
                line.insert(line.end(), group.begin(), group.end());
                continue;
            }
            if (argument == "%i") {
                if (!entry.icon.empty()) {
                    line.push_back("--icon");
                    line.push_back(entry.icon);
                }
                continue;
            }
            // Only the entry's own argument is scanned for codes, not what is inserted, so a
            // percent sign in a file name survives.
            std::string expanded;
            for (std::size_t i = 0; i < argument.size(); ++i) {
                if (argument[i] != '%' || i + 1 == argument.size()) {
                    expanded += argument[i];
                    continue;
                }
                switch (argument[++i]) {
                case '%': expanded += '%'; break;
                case 'f': case 'u': case 'F': case 'U':
                    // Inside a longer argument only one file fits.
                    if (!group.empty()) expanded += group.front();
                    break;
                case 'c': expanded += entry.name; break;
                case 'k': expanded += entry.file.string(); break;
                default: break;  // deprecated or unknown codes are removed
                }
            }
            // A code standing alone that gives nothing leaves no empty argument behind.
            const bool lonePlaceholder = argument.size() == 2 && argument != "%%";
            // %f without a file is dropped here, but an argument written as "" has size 0 and is
            // kept. Two-character text such as -v also stays, because it expands to itself.
            if (!(lonePlaceholder && expanded.empty())) line.push_back(expanded);
        }
        if (!takesFiles) line.insert(line.end(), group.begin(), group.end());
        if (!line.empty()) commandLines.push_back(std::move(line));
    }
    return commandLines;
}

}  // namespace platform::desktop
