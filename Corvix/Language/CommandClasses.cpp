// The program's command classes. To add a class, fill its row with
// isKindOf<Class> (or isExactly<Class> where subclasses must not count) and
// include its header here.

#include "Corvix/Language/CommandClasses.h"

#include "Corvix/commands/ExactNameCommand.h"
#include "Corvix/commands/ExtensionCommand.h"

namespace corvix {

const CommandClasses& CommandClasses::program() {
    static const CommandClasses table = [] {
        CommandClasses made;
        auto row = [&](CommandClass commandClass, Test test) { made.tests[static_cast<std::size_t>(commandClass)] = std::move(test); };
        row(CommandClass::caseSensitive, nullptr);       // isKindOf<CaseSensitive>
        row(CommandClass::wholeWords, nullptr);          // isKindOf<WholeWords>
        row(CommandClass::exactName, isKindOf<ExactNameCommand>);
        row(CommandClass::extension, isExactly<ExtensionCommand>);
        row(CommandClass::contentSearch, nullptr);       // isKindOf<ContentSearchCommand>
        row(CommandClass::inside, nullptr);              // isKindOf<InsideCommand>
        row(CommandClass::showInvisibleItems, nullptr);  // isExactly<ShowInvisibleItems>
        made.insideScopePath = nullptr;                  // InsideCommand::absoluteScopePath
        return made;
    }();
    return table;
}

}  // namespace corvix
