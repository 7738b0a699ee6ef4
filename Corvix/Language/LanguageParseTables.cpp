// The variable-parser and completor tables. Each row belongs to the code that
// reads its kind of value; a row whose parser or completor is not built yet
// stays empty here and its variables never match. To add one, fill its row.

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/TemplateVocabulary.h"
#include "Corvix/Language/VariableParsers.h"
#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/commands/DateCommand.h"
#include "Corvix/commands/DateCommandCreator.h"
#include "Corvix/commands/DateVariables.h"
#include "Corvix/commands/ExtensionCommand.h"
#include "Corvix/commands/KnownDirectoriesCommand.h"
#include "Corvix/commands/LabelCommand.h"
#include "Corvix/commands/ScriptCommand.h"
#include "Corvix/commands/SizeCommand.h"
#include "Corvix/commands/UTICommand.h"

namespace corvix {

namespace {

// One variable and the function that reads its value. The key views a string literal, so a row
// owns no text; the finished table takes its own copy.
struct ParserRow {
    std::string_view key;
    VariableParser parser;
};

// The same shape for completion. Its keys form a separate set: "~month" stands in both tables with
// different functions, while "~utiCompletor" is a completor key whose parser counterpart is
// "~uti".
struct CompletorRow {
    std::string_view key;
    VariableCompletor completor;
};

}  // namespace

// The table is built on the first call and shared from then on. Initialisation of the local static
// is guarded by the language, so threads may make the first call together, and the returned
// reference stays valid until program exit.
const VariableParsers& LanguageParse::variableParsers() {
    static const VariableParsers table = [] {
        // The rows are needed only while the table is made and are gone when the lambda returns.
        // Keys are matched as spelled here, including capitals and the blank in "~file size", so a
        // template must name its variable in exactly this form.
        const ParserRow rows[] = {
            {"~string", stringVariable},
            {"~uti", UTICommandFactory::utiVariable},
            {"~remembered", KnownDirectoriesFactory::rememberedVariable},
            {"~month", monthVariable},
            {"~year", DateVariables::yearVariable},
            {"~day", DateVariables::dayVariable},
            {"~timeUnit", DateVariables::timeUnitVariable},
            {"~formattedDate", DateVariables::formattedDateVariable},
            {"~fixedNamedTimeRange", DateVariables::fixedNamedTimeRangeVariable},
            {"~file size", SizeCommandFactory::fileSize},
            {"~extension", ExtensionCommandFactory::extensionVariable},
            {"~dateType", dateTypeVariable},
            {"~integer", integerVariable},
            {"~regexVariable", regexVariable},
            {"~scriptName", ScriptCommandFactory::scriptNameVariable},
            {"~contentSearchFlags", ContentSearchFactory::contentSearchVariable},
            {"~varArg", varArg},
        };
        VariableParsers made;
        for (const auto& row : rows) {
            // An empty row adds no key at all, so a lookup finds nothing instead of finding a
            // parser that cannot be called.
            if (row.parser) made.emplace(std::string(row.key), row.parser);
        }
        return made;
    }();
    return table;
}

// Built once and shared, like the parser table. The two are filled independently, so a variable
// may be read without offering completions: "~year" has a parser row above and no row here.
const VariableCompletors& LanguageParse::variableCompletors() {
    static const VariableCompletors table = [] {
        const CompletorRow rows[] = {
            {"~utiCompletor", UTICommandFactory::autoCompletor},
            {"~remembered", KnownDirectoriesFactory::autoCompletor},
            {"~month", DateCommandCreator::dateCommandAutoCompletor},
            {"~dateType", dateTypeCompletor},
            {"~scriptName", ScriptCommandFactory::scriptNameCompletor},
            {"~tagCompletor", LabelCommandFactory::autoCompletor},
        };
        VariableCompletors made;
        for (const auto& row : rows) {
            // As with the parsers, a row without a function leaves its key out, so that a key
            // present in the table always has a completor behind it.
            if (row.completor) made.emplace(std::string(row.key), row.completor);
        }
        return made;
    }();
    return table;
}

}  // namespace corvix
