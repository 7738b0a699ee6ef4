#pragma once
// What the result rows read of the window's parsed query: the words to
// highlight in names, the text that lifts matching names in the sort, the
// content search whose lines a row may still collect, and the mail search that
// gives rows their mail header. The search window builds one from its current
// query when a search starts and hands it to the rows it makes and to its model.
//
// An immutable value shared by pointer between the main thread, the model's
// content queue and the detail checks; never changed once made.

#include "platform/foundation/URL.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

class Command;
class QueryContainer;
struct SearchResult;

// The header of a mail message file, as a row shows it.
struct MailHeader {
    std::string subject;
    std::string from;
    std::string to;
    std::map<std::string, std::string> addFields;  // further header fields
    bool operator==(const MailHeader&) const = default;
};

struct NodeQuery {
    // The query's words to highlight in result names.
    std::vector<std::string> searchWordsHighlightStrings;
    bool matchIsCaseSensitive = false;
    // The lower-cased text of each of the query's search-word parts, in order.
    std::vector<std::string> searchWordPartsLowered;

    // The query's content search (its content-search command), when it has one.
    struct ContentSearch {
        std::shared_ptr<const Command> command;
        // The search-word parts of the command's words, highlighted in summary lines.
        std::vector<std::string> words;
        // Runs `command` (a copy of the one above) on `result`, in place, with the
        // parsed query and no progress receiver. Blocks while the file's text is
        // read. Rows collect no lines without it.
        std::function<void(Command& command, SearchResult& result)> apply;
    };
    std::optional<ContentSearch> contentSearch;

    // Present when the query holds a mail search: the header of a mail message
    // file, none when the file is not a readable mail message. Any thread.
    std::function<std::optional<MailHeader>(const platform::URL& file)> mailHeaderReader;

    // What the rows read of a parsed query: its highlight words, case rule,
    // word parts and its first content-search command with that command's
    // words. The mail search is added by the window from the query's
    // mail-search command (mailHeaderReader).
    static std::shared_ptr<NodeQuery> make(std::shared_ptr<const QueryContainer> query);
    // Sets contentSearch to `command` (the query's content-search command) and
    // its words; the command is applied with the parsed query this was made from
    // (without one, rows collect no lines).
    void withContentSearch(std::shared_ptr<const Command> command, std::vector<std::string> words);

    // The parsed query this was made from; null for one put together by hand.
    std::shared_ptr<const QueryContainer> parsedQuery;

    // The concatenation of searchWordPartsLowered with no separator ("tax" and
    // "2023" give "tax2023"): the text that names must start with to rise.
    std::string sortQueryWords() const;
};

}  // namespace corvix
