#pragma once
// A small phrase language for the parsed-query tests: templates whose flags say
// how the command they build behaves (a leaf of the expression, a data source,
// a pre-filter, a class the parsed query tells apart), so each behaviour of the
// parsed query can be shown without the real commands.

#include "Corvix/Language/CommandClasses.h"
#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/QueryContainer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix::testing {

// The phrases of ProbeLanguage, one command each:
//   tag ~string        a leaf of the expression
//   after ~integer     a leaf that sets the modification-date pre-filter to [0, N)
//   size ~integer      a plain filter-free command that is no leaf
//   mail ~string       a data-source leaf that stops word-based searches
//   source ~string     a data source, no leaf by itself (a data source makes it one)
//   extra ~string      a leaf that adds its text to the search words and "hl-" text to the highlights
//   remembered ~string lifts the location check
//   case sensitive / whole words / exact / show invisible: the modifier classes (filters)
//   ext ~string, content ~string, inside ~string: the extension, content and inside classes
class ProbeCommand : public Command {
public:
    ProbeCommand(std::string name, std::string argument, CommandFlags flags);

    std::string name;
    std::string argument;
    CommandFlags flags;
    bool has(const std::string& flag) const { return flags.count(flag) != 0; }

    std::string commandToString() const override { return argument.empty() ? name : name + " " + argument; }
    std::string commandExample() const override { return commandToString(); }
    CommandApplyResult commandImpApply(SearchResult&, SearchDataSourceDelegate*, const QueryContainer&) override {
        return CommandApplyResult::accept;
    }
    std::vector<std::string> commandImpExtraSearchStrings() const override;
    std::vector<std::string> commandExtraHighlightStrings() const override;
    void commandImpQuerySearchArguments(QuerySearchArguments& arguments) const override;
    bool commandStopsWordBasedSearches() const override { return has("stops"); }
    bool commandIsOnlyAFilter() const override { return has("filter"); }
    bool commandSupportsBooleanCombination() const override { return has("leaf"); }
    std::vector<std::shared_ptr<SearchDataSource>> suppliedDataSources() const override;
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override { return std::make_shared<ProbeCommand>(name, argument, flags); }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return std::nullopt; }
    std::string debugDescription() const override { return "<" + commandToString() + ">"; }
};

class ProbeLanguage {
public:
    ProbeLanguage();
    ProbeLanguage(const ProbeLanguage&) = delete;

    QueryContainer::Settings settings() const;
    QueryContainer parse(const std::string& text, std::optional<SearchLocation> location = std::nullopt,
                         bool soundex = false) const;
    const LanguageParse& language() const { return *language_; }

private:
    LanguageParseCache templates_;
    std::unique_ptr<LanguageParse> language_;
    CommandClasses classes_;
};

// The canonical texts of a query's commands (class names for those without one).
std::vector<std::string> commandTexts(const std::vector<std::shared_ptr<Command>>& commands);

// A location of folder targets.
SearchLocation folderLocation(const std::vector<std::string>& folders);

}  // namespace corvix::testing
