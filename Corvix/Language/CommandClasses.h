#pragma once
// The command classes that the parsed query tells apart by their class: the
// match modifiers, the extension, exact-name, content and inside commands, and
// the invisible-items switch. Each class lives with its own subsystem; its row
// in the program's table (CommandClasses.cpp) is filled where the class is
// built, and until then no command is of that class.
//
// The table is read-only; any thread may use it. Tests hand the parsed query
// their own table.

#include "Corvix/Language/Command.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>

namespace corvix {

enum class CommandClass {
    caseSensitive,       // CaseSensitive: words compare as typed
    wholeWords,          // WholeWords: words must be whole words of the name
    exactName,           // ExactNameCommand: the name must equal the words
    extension,           // ExtensionCommand: applied before every other command
    contentSearch,       // ContentSearchCommand: applied after every other command
    inside,              // InsideCommand: its folder replaces the search location
    showInvisibleItems,  // ShowInvisibleItems: the engines include hidden items
};
inline constexpr std::size_t kCommandClassCount = 7;

// The test for a command of class T or of a class derived from it.
template <class T>
bool isKindOf(const Command& command) {
    return dynamic_cast<const T*>(&command) != nullptr;
}

// The test for a command of exactly class T.
template <class T>
bool isExactly(const Command& command) {
    return typeid(command) == typeid(T);
}

struct CommandClasses {
    using Test = std::function<bool(const Command&)>;

    // One test per CommandClass; an empty test matches no command.
    std::array<Test, kCommandClassCount> tests;
    // The absolute folder path an inside-command names, or none.
    std::function<std::optional<std::string>(const Command&)> insideScopePath;

    bool isOfClass(const Command& command, CommandClass commandClass) const {
        const Test& test = tests[static_cast<std::size_t>(commandClass)];
        return test && test(command);
    }
    std::optional<std::string> scopePathOfInsideCommand(const Command& command) const {
        if (!insideScopePath || !isOfClass(command, CommandClass::inside)) return std::nullopt;
        return insideScopePath(command);
    }

    // The program's table.
    static const CommandClasses& program();
};

}  // namespace corvix
