// The variable-parser and completor tables. Each row belongs to the code that
// reads its kind of value; a row whose parser or completor is not built yet
// stays empty here and its variables never match. To add one, fill its row.

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/TemplateVocabulary.h"
#include "Corvix/Language/VariableParsers.h"

namespace corvix {

namespace {

struct ParserRow {
    std::string_view key;
    VariableParser parser;
};

struct CompletorRow {
    std::string_view key;
    VariableCompletor completor;
};

}  // namespace

const VariableParsers& LanguageParse::variableParsers() {
    static const VariableParsers table = [] {
        const ParserRow rows[] = {
            {"~string", stringVariable},
            {"~uti", nullptr},                  // UTICommandFactory::utiVariable
            {"~remembered", rememberedFolderVariable},
            {"~month", monthVariable},
            {"~year", nullptr},                 // DateVariables::yearVariable
            {"~day", nullptr},                  // DateVariables::dayVariable
            {"~timeUnit", nullptr},             // DateVariables::timeUnitVariable
            {"~formattedDate", nullptr},        // DateVariables::formattedDateVariable
            {"~fixedNamedTimeRange", nullptr},  // DateVariables::fixedNamedTimeRangeVariable
            {"~file size", nullptr},            // SizeCommandFactory::fileSize
            {"~extension", nullptr},            // ExtensionCommandFactory::extensionVariable
            {"~dateType", nullptr},             // built on DateCommandWhat::from with the date commands
            {"~integer", integerVariable},
            {"~regexVariable", regexVariable},
            {"~scriptName", nullptr},           // ScriptCommandFactory::scriptNameVariable
            {"~contentSearchFlags", nullptr},   // ContentSearchFactory::contentSearchVariable
            {"~varArg", varArg},
        };
        VariableParsers made;
        for (const auto& row : rows) {
            if (row.parser) made.emplace(std::string(row.key), row.parser);
        }
        return made;
    }();
    return table;
}

const VariableCompletors& LanguageParse::variableCompletors() {
    static const VariableCompletors table = [] {
        const CompletorRow rows[] = {
            {"~utiCompletor", nullptr},  // UTICommandFactory::autoCompletor
            {"~remembered", nullptr},    // KnownDirectoriesFactory::autoCompletor
            {"~month", nullptr},         // the date completion words of DateCommandCreator
            {"~dateType", nullptr},      // DateCommandWhat::dateTypeCompletor
            {"~scriptName", nullptr},    // ScriptCommandFactory::scriptNameCompletor
            {"~tagCompletor", nullptr},  // LabelCommandFactory::autoCompletor
        };
        VariableCompletors made;
        for (const auto& row : rows) {
            if (row.completor) made.emplace(std::string(row.key), row.completor);
        }
        return made;
    }();
    return table;
}

}  // namespace corvix
