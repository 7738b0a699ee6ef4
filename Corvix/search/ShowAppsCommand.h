#pragma once
// The commands listApps and listGames: the query lists the installed
// applications, or the games among them, instead of searching file names. The
// shared applications listing (ShowAppsCommandDataSource) does the work; the
// query's remaining words narrow the listing by name.

#include "Corvix/Language/Command.h"

namespace corvix {

class ShowAppsCommand final : public Command {
public:
    enum class Category { apps, games };

    explicit ShowAppsCommand(Category category) : category_(category) {}

    Category category() const { return category_; }

    // "apps" or "games", which read back as the same category.
    std::string commandToString() const override;
    std::string commandExample() const override { return "show apps"; }
    // The command itself passes no verdict: the listing decides what is found.
    CommandApplyResult commandImpApply(SearchResult&, SearchDataSourceDelegate*, const QueryContainer&) override {
        return CommandApplyResult::skip;
    }
    bool commandStopsWordBasedSearches() const override { return true; }
    // The shared applications listing, the same object for every copy.
    std::vector<std::shared_ptr<SearchDataSource>> suppliedDataSources() const override;
    // Any show-applications command, whatever its category.
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override;
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::ShowApps; }
    std::string debugDescription() const override;

private:
    ShowAppsCommand(const ShowAppsCommand&) = default;
    const Category category_;
};

class ShowAppsCommandFactory final : public CommandFactory {
public:
    // "listGames" and "listApps".
    const std::vector<std::string>& commandNames() const override;
    // A command of the category the name gives (names compared exactly); none
    // for any other name. Arguments and flags are not read.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;
};

}  // namespace corvix
