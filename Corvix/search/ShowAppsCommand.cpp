/*
 * Turns the names listGames and listApps into commands of one class that differ by category, and
 * names the shared applications listing as their data source whatever the category. The category
 * also picks the command's text and its debug description.
 */
#include "Corvix/search/ShowAppsCommand.h"

#include "Corvix/search/ShowAppsCommandDataSource.h"

namespace corvix {

std::string ShowAppsCommand::commandToString() const {
    // Games keep their own text so that history and saved searches bring back a
    // games listing, not an applications one.
    return category_ == Category::games ? "games" : "apps";
}

std::vector<std::shared_ptr<SearchDataSource>> ShowAppsCommand::suppliedDataSources() const {
    return {ShowAppsCommandDataSource::shared()};
}

bool ShowAppsCommand::isReplaceableWith(const Command& other) const {
    // A test of type only: a games command can replace an applications one and the other way
    // round.
    return dynamic_cast<const ShowAppsCommand*>(&other) != nullptr;
}

std::shared_ptr<Command> ShowAppsCommand::copy() const {
    // The copy constructor is private, so std::make_shared could not call it; new inside a member
    // can.
    return std::shared_ptr<Command>(new ShowAppsCommand(*this));
}

std::string ShowAppsCommand::debugDescription() const {
    return category_ == Category::games ? "ShowAppsCommand(games)" : "ShowAppsCommand(apps)";
}

const std::vector<std::string>& ShowAppsCommandFactory::commandNames() const {
    static const std::vector<std::string> names = {"listGames", "listApps"};
    return names;
}

std::shared_ptr<Command> ShowAppsCommandFactory::create(const std::string& commandName, const std::vector<std::any>&,
                                                        const CommandFlags&) const {
    if (commandName == "listGames") return std::make_shared<ShowAppsCommand>(ShowAppsCommand::Category::games);
    if (commandName == "listApps") return std::make_shared<ShowAppsCommand>(ShowAppsCommand::Category::apps);
    return nullptr;
}

}  // namespace corvix
