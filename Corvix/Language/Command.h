#pragma once
// The interface every query command implements, and the factory interface that
// builds a command from a recognised phrase.
//
// Commands are reference objects held by shared_ptr. They take no locks: the
// search manager applies them on its filter queues, each queue on its own
// copies made with copy(), while the window keeps the originals for display
// and editing. A command's editor row belongs to the query editor, which keys
// its rows by command class; the engine carries no widgets.

#include "Corvix/Language/QuerySearchArguments.h"
#include "Corvix/Language/SentenceComponent.h"
#include "Corvix/app/AvailableHelpFileNames.h"
#include "platform/foundation/UUID.h"

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

struct SearchResult;
class SearchDataSource;
class SearchDataSourceDelegate;
class QueryContainer;

// A command's verdict on one found item. Only `exclude` removes the item;
// `accept` and `skip` (the test does not apply to the item) both let it through.
enum class CommandApplyResult { exclude, accept, skip };

class Command {
public:
    virtual ~Command() = default;

    // Fixed at creation. Every new command and every copy gets a fresh one.
    const platform::UUID& id() const { return id_; }

    // The query tokens that the recognised phrase covered: set by the phrase
    // recogniser right after creation; empty for commands made otherwise.
    const SentenceComponents& commandConsumedParts() const { return commandConsumedParts_; }
    void setCommandConsumedParts(SentenceComponents parts) { commandConsumedParts_ = std::move(parts); }

    // The canonical query text (after the colon); it parses back into an equal
    // command through the phrase templates.
    virtual std::string commandToString() const = 0;
    // An example phrase for the user, the part to change between two pairs of "**".
    virtual std::string commandExample() const = 0;

    // The test of one found item, which the command may amend (summary lines,
    // content ranges). `feedback` is null when the caller has none. Called on a
    // filter queue, on that queue's copy.
    virtual CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                               const QueryContainer& query) = 0;

    // Called on a judging copy before it judges `results` one after another,
    // each through commandImpApply() as ever: a command that is slow per item
    // may start the work of all of them at once. An item a test before the
    // command excludes is not asked about, and costs only the work started.
    virtual void willJudge(const std::vector<SearchResult*>& results, SearchDataSourceDelegate* feedback,
                           const QueryContainer& query) {
        (void)results, (void)feedback, (void)query;
    }

    // Called on every command of a query when its search begins.
    virtual void commandsStarting() {}
    // Called next, with the query the search runs: what the command may start for it.
    virtual void searchBegins(const QueryContainer& query) { (void)query; }
    // Called once the search has judged its last item: what the command held
    // for the search alone may go. A later use of the command starts afresh.
    virtual void searchEnded() {}
    // Called when the search is stopped, on the thread that stops it, while its
    // items may still be judged: work the command started for them may end.
    virtual void searchStopped() {}
    // Words added to the query's plain search words.
    virtual std::vector<std::string> commandImpExtraSearchStrings() const { return {}; }
    // Words added to the strings highlighted in results.
    virtual std::vector<std::string> commandExtraHighlightStrings() const { return {}; }
    // Lets the command narrow the engines' pre-filter record.
    virtual void commandImpQuerySearchArguments(QuerySearchArguments& arguments) const { (void)arguments; }
    // The word-based default engines must not run for a query holding this command.
    virtual bool commandStopsWordBasedSearches() const { return false; }
    // The command only narrows what other engines find and cannot by itself
    // justify running the word-based engines.
    virtual bool commandIsOnlyAFilter() const { return false; }
    // The command may stand as a leaf of the query's and/or/not expression.
    virtual bool commandSupportsBooleanCombination() const { return false; }
    // Search engines that the command brings along.
    virtual std::vector<std::shared_ptr<SearchDataSource>> suppliedDataSources() const { return {}; }
    // Whether the search manager may judge several items at once, each on a copy
    // of its own (copy()): `no` keeps every item on the filter queue's copy;
    // `allowed` for a command whose copies judge items independently of each
    // other; `wanted` for one that is also slow per item (it reads the file).
    // The items are judged at once only when some command wants it and all allow it.
    enum class ConcurrentJudging { no, allowed, wanted };
    virtual ConcurrentJudging concurrentJudging() const { return ConcurrentJudging::no; }
    // Whether the command judges `result` at once: nothing to read or wait for,
    // as for every item of a command that does not want concurrent judging. The
    // search manager judges such items on its filter queue's thread, where
    // handing each to a helper would cost more than judging it. Called there,
    // on the queue's copy, before the item is judged; changes nothing.
    virtual bool judgesAtOnce(const SearchResult& result, const QueryContainer& query) {
        (void)result, (void)query;
        return concurrentJudging() != ConcurrentJudging::wanted;
    }

    // Why the command cannot be decided on this computer, or none when it can.
    // A query holding such a command is not searched: its answer would be wrong.
    virtual std::optional<std::string> commandUnavailableReason() const { return std::nullopt; }

    // Whether `other` states the same kind of condition, so that an editor
    // replaces this command instead of adding a second one.
    virtual bool isReplaceableWith(const Command& other) const = 0;
    // An independent copy with a fresh id and no consumed parts.
    virtual std::shared_ptr<Command> copy() const = 0;
    // The help topic of the command, or none.
    virtual std::optional<AvailableHelpFileNames> helpFileName() const = 0;
    virtual std::string debugDescription() const = 0;

protected:
    Command() = default;
    // A copy is a new command: fresh id, no consumed parts.
    Command(const Command&) : id_(), commandConsumedParts_() {}
    Command& operator=(const Command&) = delete;

private:
    platform::UUID id_;
    SentenceComponents commandConsumedParts_;
};

using CommandFlags = std::map<std::string, std::string>;

// Builds commands by command name. Factories are stateless and may be used
// from any thread.
class CommandFactory {
public:
    virtual ~CommandFactory() = default;

    // The command names (the last field of a template line) this factory builds.
    virtual const std::vector<std::string>& commandNames() const = 0;
    // The command for a recognised phrase: `args` are the values of the phrase's
    // variables in phrase order, `flags` the template's flags. None when the
    // values do not make a valid command.
    virtual std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                            const CommandFlags& flags) const = 0;

    // Whether commandNames holds exactly `name` (case-sensitive).
    bool implementsCommand(std::string_view name) const;
};

}  // namespace corvix
