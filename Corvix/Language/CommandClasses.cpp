// The program's command classes. To add a class, fill its row with
// isKindOf<Class> (or isExactly<Class> where subclasses must not count) and
// include its header here.

#include "Corvix/Language/CommandClasses.h"

#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/commands/ExactNameCommand.h"
#include "Corvix/commands/ExtensionCommand.h"
#include "Corvix/commands/GlobalModifierCommands.h"
#include "Corvix/commands/InsideCommand.h"

namespace corvix {

const CommandClasses& CommandClasses::program() {
    static const CommandClasses table = [] {
        CommandClasses made;
        auto row = [&](CommandClass commandClass, Test test) { made.tests[static_cast<std::size_t>(commandClass)] = std::move(test); };
        row(CommandClass::caseSensitive, isKindOf<CaseSensitive>);
        row(CommandClass::wholeWords, isKindOf<WholeWords>);
        row(CommandClass::exactName, isKindOf<ExactNameCommand>);
        row(CommandClass::extension, isExactly<ExtensionCommand>);
        row(CommandClass::contentSearch, isKindOf<ContentSearchCommand>);
        row(CommandClass::inside, isKindOf<InsideCommand>);
        row(CommandClass::showInvisibleItems, isExactly<ShowInvisibleItems>);
        made.insideScopePath = [](const Command& command) -> std::optional<std::string> {
            const auto* inside = dynamic_cast<const InsideCommand*>(&command);
            return inside ? inside->absoluteScopePath() : std::nullopt;
        };
        return made;
    }();
    return table;
}

}  // namespace corvix
