#pragma once
// What the three metadata commands that carry a text share (metadata "red car",
// spotlight "kind == 'PDF'", author "mara quell"): the text, the data source the
// command brings, and the rule that the command admits exactly what its own
// source found. Each command builds its own predicate from its own text.

#include "Corvix/Language/Command.h"
#include "Corvix/core/Locks.h"
#include "Corvix/search/SearchDataSource.h"
#include "Corvix/search/SourceFoundPaths.h"
#include "Corvix/search/SpotlightQuery.h"

#include <memory>
#include <string>

namespace corvix {

// The command's text, shared with its source so that the source searches with
// its own command's text even while an editor changes it.
using SharedCommandText = std::shared_ptr<Locked<std::string>>;

class SpotlightTextDataSource : public SearchDataSource {
public:
    SearchResultSupplier type() const override { return SearchResultSupplier::spotlight; }
    // Runs the predicate of the command's text over the query's location and
    // hands on every result at once; returns when the runner has stopped, or at
    // once when the query holds no command of this source's kind.
    void search(const QueryContainer& query, SearchDataSourceDelegate& handler) override;
    void searchShouldStop() override { spotlightQuery_.stop(); }

protected:
    SpotlightTextDataSource(SharedCommandText text, std::shared_ptr<SourceFoundPaths> found)
        : text_(std::move(text)), found_(std::move(found)) {}

    // Whether the query holds a command this source serves.
    virtual bool queryHoldsCommand(const QueryContainer& query) const = 0;
    // The predicate text for the command's text.
    virtual std::string predicateForText(const std::string& text) const = 0;
    // Whether a predicate the grammar refuses is reported to the search.
    virtual bool reportsInvalidQueries() const { return false; }

private:
    SharedCommandText text_;
    std::shared_ptr<SourceFoundPaths> found_;
    SpotlightQuery spotlightQuery_;
};

class SpotlightTextCommand : public Command {
public:
    std::string content() const { return text_->value(); }
    // For the command's editor row.
    void setContent(std::string content) {
        text_->access([&](std::string& text) { text = std::move(content); });
    }

    // The keyword, a blank and the text in double quotes (a double quote in the
    // text written \" so that the text reads back whole).
    std::string commandToString() const override;
    // As commandToString, the text marked bold between "**" pairs.
    std::string commandExample() const override;
    // Accepts what the command's own source found, excludes everything else.
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandStopsWordBasedSearches() const override { return true; }
    std::vector<std::shared_ptr<SearchDataSource>> suppliedDataSources() const override { return {source_}; }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::Spotlight; }
    std::string debugDescription() const override { return commandToString(); }

protected:
    using SourceMaker = std::shared_ptr<SearchDataSource> (*)(SharedCommandText, std::shared_ptr<SourceFoundPaths>);

    SpotlightTextCommand(std::string keyword, std::string content, SourceMaker makeSource,
                         std::shared_ptr<SourceFoundPaths> found = std::make_shared<SourceFoundPaths>());
    // A copy has its own text and source; copies of one command share what its
    // sources found, because the search runs one command's source and filters
    // with copies of it.
    SpotlightTextCommand(const SpotlightTextCommand& other);

private:
    std::string keyword_;
    SourceMaker makeSource_;
    SharedCommandText text_;
    std::shared_ptr<SourceFoundPaths> found_;
    std::shared_ptr<SearchDataSource> source_;
};

// The text of the first argument when it is a token: its lower-case text, or
// the text as typed; none otherwise.
std::optional<std::string> tokenTextArgument(const std::vector<std::any>& args, bool keepCase);

// One text command class (Derived) with its own kind of source. Derived makes
// this template its friend and gives its keyword to the constructor.
template <class Derived, class Source>
class SpotlightTextCommandOf : public SpotlightTextCommand {
public:
    static std::shared_ptr<Derived> make(std::string content) {
        return std::shared_ptr<Derived>(new Derived(std::move(content)));
    }
    // True exactly for another command of the same class.
    bool isReplaceableWith(const Command& other) const override {
        return dynamic_cast<const Derived*>(&other) != nullptr;
    }
    std::shared_ptr<Command> copy() const override {
        return std::shared_ptr<Command>(new Derived(static_cast<const Derived&>(*this)));
    }

protected:
    SpotlightTextCommandOf(std::string keyword, std::string content)
        : SpotlightTextCommand(std::move(keyword), std::move(content), &makeSource) {}

private:
    static std::shared_ptr<SearchDataSource> makeSource(SharedCommandText text, std::shared_ptr<SourceFoundPaths> found) {
        return std::make_shared<Source>(std::move(text), std::move(found));
    }
};

// The factory of a text command: its one command name is CommandType::kCommandName;
// the command's text is the first argument's token, lower-cased unless
// CommandType::kKeepsCase. None when there is no such argument; the flags are not read.
template <class CommandType>
class SpotlightTextCommandFactory final : public CommandFactory {
public:
    const std::vector<std::string>& commandNames() const override {
        static const std::vector<std::string> names = {std::string(CommandType::kCommandName)};
        return names;
    }
    std::shared_ptr<Command> create(const std::string&, const std::vector<std::any>& args,
                                    const CommandFlags&) const override {
        auto text = tokenTextArgument(args, CommandType::kKeepsCase);
        if (!text) return nullptr;
        return CommandType::make(std::move(*text));
    }
};

}  // namespace corvix
