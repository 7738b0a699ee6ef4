/*
 * Fixed tables of names with exact, linear lookups over them. Each lookup reads its table through
 * that table's accessor, so an entry added to a table is known to its lookup with no further
 * change. Commands and variable keys are looked up separately: "month" is a command name but no
 * variable key, while "~month" is a key but no command name.
 */
#include "Corvix/Language/TemplateVocabulary.h"

#include <algorithm>

namespace corvix {

const std::array<FactoryPlace, kFactoryPlaceCount>& factoryPlaces() {
    // Built on the first call, which the language makes thread-safe for a local static, and then
    // shared, so the returned reference stays valid until the program ends. An entry more than
    // kFactoryPlaceCount stops the build, but one fewer compiles and leaves an empty place at the
    // end; change the count together with the list.
    static const std::array<FactoryPlace, kFactoryPlaceCount> places = {{
        {"CaseSensitiveFactory", {"caseSensitive"}},
        {"ContentSearchFactory", {"textContent"}},
        {"DateCommandCreator",
         {"specificDateRange", "thisTimeUnit", "lastTimeUnit", "lastNDateUnit", "month", "monthYear", "monthToMonth",
          "monthYearToMonth", "monthToMonthYear", "monthYearToMonthYear", "monthYearToYear", "yearMonthToMonth",
          "monthDayToMonth", "yearToYear", "year", "afterDate", "afterYear", "afterMonth", "beforeDate", "beforeYear",
          "beforeMonth", "dayMonth"}},
        {"ExcludeFolderFactory", {"excludingFolder"}},
        {"ExtensionCommandFactory", {"extension", "extensionNot"}},
        {"ExactNameCommandFactory", {"exact"}},
        {"FileOrFolderCommandFactry", {"isFile", "isFolder"}},
        {"ImageVisionFactory", {"ImageVision", "ImageVisionAllItems"}},
        {"InsideCommandFactory", {"inside"}},
        {"KnownDirectoriesFactory", {"remembered", "rememberedShallow"}},
        {"LabelCommandFactory", {"label", "labelExcluding"}},
        {"LockedCommandFactory", {"locked", "lockedExcluding"}},
        {"NameLengthCommandFactory", {"nameMaxLength", "nameMinLength"}},
        {"MailSearchCommandFactory", {"mailSearch"}},
        {"PathLengthCommandFactory", {"pathMaxLength", "pathMinLength"}},
        {"MaxDepthFactory", {"maxDepth"}},
        {"RegexCommandFactory", {"regex", "regexNot"}},
        {"ScriptCommandFactory", {"scriptCommand"}},
        {"SizeCommandFactory", {"filesBiggerThan", "filesSmallerThan", "filesEqualTo", "filesExactlyEqualTo"}},
        {"ShowAppsCommandFactory", {"listGames", "listApps"}},
        {"ShowAllFilesFactory", {"showAllFiles"}},
        {"ShowInvisibleItemsFactory", {"showInvisibleItems"}},
        {"SpotlightMetadataSearchCommandFactory", {"spotlightMetadata"}},
        {"SpotlightAuthorSearchFactory", {"author"}},
        {"SpotlightUserQueryCommandFactory", {"spotlightUserQuery"}},
        {"UTICommandFactory", {"uti"}},
        {"WholeWordsFactory", {"wholeWords"}},
    }};
    return places;
}

const std::vector<std::string_view>& variableParserKeys() {
    // The tilde is part of the key, and so is the blank in "~file size"; a caller must pass both.
    static const std::vector<std::string_view> keys = {
        "~string", "~uti",        "~remembered", "~month",          "~year",          "~day",
        "~timeUnit", "~formattedDate", "~fixedNamedTimeRange", "~file size", "~extension", "~dateType",
        "~integer", "~regexVariable", "~scriptName", "~contentSearchFlags", "~varArg",
    };
    return keys;
}

const std::vector<std::string_view>& variableCompletorKeys() {
    // Not a subset of the parser keys: "~month" is in both tables, but "~utiCompletor" and
    // "~tagCompletor" are only here, and "~uti" is only a parser key.
    static const std::vector<std::string_view> keys = {
        "~utiCompletor", "~remembered", "~month", "~dateType", "~scriptName", "~tagCompletor",
    };
    return keys;
}

bool isKnownCommandName(std::string_view name) {
    // Compares only the command names, never the factory name, and respects letter case:
    // "ImageVision" is found, "imageVision" is not.
    for (const auto& place : factoryPlaces()) {
        if (std::find(place.commandNames.begin(), place.commandNames.end(), name) != place.commandNames.end()) {
            return true;
        }
    }
    return false;
}

bool isKnownVariableParserKey(std::string_view key) {
    const auto& keys = variableParserKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool isKnownVariableCompletorKey(std::string_view key) {
    const auto& keys = variableCompletorKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace corvix
