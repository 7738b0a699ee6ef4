#pragma once
// The global modifiers: "whole words", "show all files", "show invisible
// items" and "case sensitive". None judges an item (each accepts everything);
// they change how the whole query is matched or what the engines keep, and the
// parsed query and the search manager look for them by their class:
//   WholeWords          the query's name matching accepts whole words only
//   CaseSensitive       name matching and content search respect case
//   ShowInvisibleItems  the search keeps hidden items
//   ShowAllFiles        nobody looks for it; being no mere filter, it alone
//                       makes a query run the file-system engines
//
// The four are one family and differ only in their traits; each is its own class.

#include "Corvix/Language/Command.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

struct WholeWordsTraits {
    static constexpr std::string_view kCommandName = "wholeWords";
    static constexpr std::string_view kText = "whole words";
    // Only a filter, as "case sensitive" is: alone it must not turn the query
    // into a word search with no words, which would list every item.
    static constexpr bool kIsOnlyAFilter = true;
    // The editor row's text.
    static constexpr std::string_view kRowText = "The words in the query will be matched with whole words in the results.";
    static constexpr std::optional<AvailableHelpFileNames> kHelp = AvailableHelpFileNames::WholeWords;
};

struct ShowAllFilesTraits {
    static constexpr std::string_view kCommandName = "showAllFiles";
    static constexpr std::string_view kText = "show all files";
    static constexpr bool kIsOnlyAFilter = false;
    static constexpr std::string_view kRowText = "show all files";
    static constexpr std::optional<AvailableHelpFileNames> kHelp = std::nullopt;
};

struct ShowInvisibleItemsTraits {
    static constexpr std::string_view kCommandName = "showInvisibleItems";
    static constexpr std::string_view kText = "show invisible items";
    static constexpr bool kIsOnlyAFilter = true;
    static constexpr std::string_view kRowText = "Search will include invisible items";
    static constexpr std::optional<AvailableHelpFileNames> kHelp = AvailableHelpFileNames::ShowInvisibleItems;
};

struct CaseSensitiveTraits {
    static constexpr std::string_view kCommandName = "caseSensitive";
    static constexpr std::string_view kText = "case sensitive";
    static constexpr bool kIsOnlyAFilter = true;
    static constexpr std::string_view kRowText = "Search will be case sensitive";
    static constexpr std::optional<AvailableHelpFileNames> kHelp = AvailableHelpFileNames::CaseSensitivity;
};

// The family's shared behaviour; Self is the command class itself.
template <class Self, class Traits>
class GlobalModifierCommand : public Command {
public:
    // The canonical text, which is also the example: "case sensitive".
    std::string commandToString() const override { return std::string(Traits::kText); }
    std::string commandExample() const override { return std::string(Traits::kText); }
    // accept, for every item; the item is not changed.
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override {
        (void)result;
        (void)feedback;
        (void)query;
        return CommandApplyResult::accept;
    }
    bool commandIsOnlyAFilter() const override { return Traits::kIsOnlyAFilter; }
    // Another command of the same class.
    bool isReplaceableWith(const Command& other) const override { return dynamic_cast<const Self*>(&other) != nullptr; }
    std::shared_ptr<Command> copy() const override { return std::make_shared<Self>(); }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return Traits::kHelp; }
    std::string debugDescription() const override { return {}; }

    // The text the editor row shows.
    static constexpr std::string_view rowText() { return Traits::kRowText; }

protected:
    GlobalModifierCommand() = default;
};

class WholeWords final : public GlobalModifierCommand<WholeWords, WholeWordsTraits> {};
class ShowAllFiles final : public GlobalModifierCommand<ShowAllFiles, ShowAllFilesTraits> {};
class ShowInvisibleItems final : public GlobalModifierCommand<ShowInvisibleItems, ShowInvisibleItemsTraits> {};
class CaseSensitive final : public GlobalModifierCommand<CaseSensitive, CaseSensitiveTraits> {};

// Builds a command of its class, whatever the name, arguments and flags; never none.
template <class CommandClass, class Traits>
class GlobalModifierFactory final : public CommandFactory {
public:
    // The one command name of the class.
    const std::vector<std::string>& commandNames() const override {
        static const std::vector<std::string> names = {std::string(Traits::kCommandName)};
        return names;
    }
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override {
        (void)commandName;
        (void)args;
        (void)flags;
        return std::make_shared<CommandClass>();
    }
};

using WholeWordsFactory = GlobalModifierFactory<WholeWords, WholeWordsTraits>;
using ShowAllFilesFactory = GlobalModifierFactory<ShowAllFiles, ShowAllFilesTraits>;
using ShowInvisibleItemsFactory = GlobalModifierFactory<ShowInvisibleItems, ShowInvisibleItemsTraits>;
using CaseSensitiveFactory = GlobalModifierFactory<CaseSensitive, CaseSensitiveTraits>;

}  // namespace corvix
