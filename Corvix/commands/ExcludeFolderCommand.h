#pragma once
// The exclude-folder command: "excluding folder node_modules" drops every found
// item whose containing folder's path holds the text, compared without regard
// to case. The text may be a folder name, any part of a path or a whole path;
// "/test/" limits it to whole components. A text "-key", where key is one of
// the user's favourite folders (exactly as stored), stands for that folder's
// path with a final "/", so that only that folder's items go. The path is matched as the engine reported it: no "~" expansion, no
// link resolution. A pure per-item test: the search location stays as it is.

#include "Corvix/Language/Command.h"
#include "Corvix/commands/ObservableCommand.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class ExcludeFolderCommand final : public Command, public ObservableCommand {
public:
    static constexpr std::string_view kRowLabel = "Exclude Folder";
    static constexpr std::string_view kRowPlaceholder = "Folder or path component";

    // Reads the favourite folders (on the calling thread) when `text` begins with "-".
    explicit ExcludeFolderCommand(std::string text);

    // The text to exclude: as typed, or the favourite folder's path. Editable
    // (main thread); an edit is not looked up among the favourites again until
    // the command is copied.
    const std::string& insidePath() const { return insidePath_.get(); }
    void setInsidePath(std::string text) { update(insidePath_, std::move(text)); }
    Published<std::string>& insidePathPublisher() { return insidePath_; }

    // "excluding folder \"node_modules\"", inner quotes escaped.
    std::string commandToString() const override;
    std::string commandExample() const override { return "excluding folder \"**folder**\""; }
    // exclude when the lower-cased path of the item's containing folder, ending
    // in "/", holds the lower-cased text; else accept. An empty text excludes nothing.
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandSupportsBooleanCombination() const override { return true; }
    // Another exclude-folder command of exactly the same text (case counts).
    bool isReplaceableWith(const Command& other) const override;
    // Made anew from the current text (a "-key" text is looked up again).
    std::shared_ptr<Command> copy() const override { return std::make_shared<ExcludeFolderCommand>(insidePath()); }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::ExcludingFolder; }
    std::string debugDescription() const override { return {}; }

    bool operator==(const ExcludeFolderCommand& other) const { return insidePath() == other.insidePath(); }

private:
    Published<std::string> insidePath_;
};

class ExcludeFolderFactory final : public CommandFactory {
public:
    // excludingFolder.
    const std::vector<std::string>& commandNames() const override;
    // A command of the first argument's text as typed (a query token); none otherwise.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;
};

}  // namespace corvix
