/*
 * Builds search results and rows for the result-model tests, and supplies a content search simple
 * enough for its outcome to be worked out by hand. Results come either from a file on disk, whose
 * size is read, or from values given by the caller. The content search reads a file line by line
 * and writes what it finds into the result it was given. Copies of a command share their read
 * counter and hook, so a test can watch and hold reads made through a copy.
 */
#include "tests/results/ResultsTestSupport.h"

#include "platform/foundation/URL.h"

#include <fstream>
#include <sstream>

namespace quorvel::testing {

corvix::SearchResult resultFor(const std::filesystem::path& path, bool isDirectory) {
    corvix::SearchResult result;
    result.url = platform::URL::fileURL(path.string(), isDirectory);
    result.isDirectory = isDirectory;
    std::error_code error;
    if (!isDirectory) {
        // The overload with an error code does not throw for a missing file; the result then keeps
        // its default size.
        const auto size = std::filesystem::file_size(path, error);
        if (!error) result.size = size;
    }
    return result;
}

corvix::SearchResult resultAt(const std::string& path, bool isDirectory, std::uint64_t size) {
    corvix::SearchResult result;
    result.url = platform::URL::fileURL(path, isDirectory);
    result.isDirectory = isDirectory;
    result.size = size;
    return result;
}

corvix::UINodePtr nodeFor(const std::filesystem::path& path, bool isDirectory) {
    return corvix::UINode::make(resultFor(path, isDirectory), nullptr);
}

std::vector<std::string> namesOf(const std::vector<corvix::UINodePtr>& nodes) {
    std::vector<std::string> names;
    for (const auto& node : nodes) names.push_back(node->displayName());
    return names;
}

// The hook is an empty function behind a shared pointer, so a test can fill it in after copies
// have been made and they will see it. A counter is created when none is passed, so reads is not
// null.
LineSearchCommand::LineSearchCommand(std::vector<std::string> searchWords, std::shared_ptr<std::atomic<int>> readCount)
    : words(std::move(searchWords)),
      reads(readCount ? std::move(readCount) : std::make_shared<std::atomic<int>>(0)),
      beforeRead(std::make_shared<std::function<void()>>()) {}

corvix::CommandApplyResult LineSearchCommand::commandImpApply(corvix::SearchResult& result,
                                                             corvix::SearchDataSourceDelegate*,
                                                             const corvix::QueryContainer&) {
    return search(result);
}

corvix::CommandApplyResult LineSearchCommand::search(corvix::SearchResult& result) const {
    // Leaves before the hook and the counter, so a result accepted here does not count as read and
    // gets no summary lines.
    if (result.searchResultSuppliedBy == corvix::SearchResultSupplier::spotlightContent ||
        result.searchResultSuppliedBy == corvix::SearchResultSupplier::CompactContentIndex) {
        return corvix::CommandApplyResult::accept;
    }
    if (*beforeRead) (*beforeRead)();
    ++*reads;
    std::ifstream file(result.path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        for (const auto& word : words) {
            if (line.find(word) != std::string::npos) {
                lines.push_back(line);
                // A line is kept once however many words it holds: for the words "a" and "b", the
                // line "a b" adds 1 to the rank, not 2.
                break;
            }
        }
    }
    if (lines.empty()) return corvix::CommandApplyResult::exclude;
    // The rank has to be taken before the lines are moved into the result on the next statement.
    result.contentSearchResultsRank = static_cast<std::int64_t>(lines.size());
    result.summaryLines = std::move(lines);
    result.tryCollectSummaryLines = true;
    return corvix::CommandApplyResult::accept;
}

std::shared_ptr<corvix::Command> LineSearchCommand::copy() const {
    auto copied = std::make_shared<LineSearchCommand>(words, reads);
    copied->beforeRead = beforeRead;
    return copied;
}

std::shared_ptr<corvix::NodeQuery> contentQuery(std::vector<std::string> words,
                                                std::shared_ptr<std::atomic<int>> reads) {
    auto query = std::make_shared<corvix::NodeQuery>();
    corvix::NodeQuery::ContentSearch search;
    // The command gets a copy of the words because they are moved into the search just below;
    // swapping the two statements would leave the command with none.
    search.command = std::make_shared<LineSearchCommand>(words, std::move(reads));
    search.words = std::move(words);
    // The cast is unchecked, so this function may only be given a LineSearchCommand or a copy of
    // one. The accept or exclude answer is dropped, and the caller sees the outcome through the
    // result's fields.
    search.apply = [](corvix::Command& command, corvix::SearchResult& result) {
        static_cast<LineSearchCommand&>(command).search(result);
    };
    query->contentSearch = std::move(search);
    return query;
}

}  // namespace quorvel::testing
