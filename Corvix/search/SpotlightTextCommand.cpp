/*
 * Runs a text command's predicate and lets the command admit only what that run found. The
 * source's search() notes each hit in a set of found paths before passing it on, and
 * commandImpApply() later looks a result's path up in that set. Text and set are shared between
 * command and source.
 */
#include "Corvix/search/SpotlightTextCommand.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/Language/QueryWord.h"
#include "Corvix/Language/SentenceComponent.h"

namespace corvix {

void SpotlightTextDataSource::search(const QueryContainer& query, SearchDataSourceDelegate& handler) {
    if (!queryHoldsCommand(query)) return;
    // Drops the hits of an earlier run, but only once the query is known to hold the command.
    found_->clear();
    std::vector<platform::URL> scopes;
    if (query.whereLocation()) scopes = query.whereLocation()->disksForLocations();
    platform::MetadataQueryOptions options;
    options.includesHiddenItems = handler.showHiddenItems();
    spotlightQuery_.perform(
        predicateForText(text_->value()), scopes, SearchResultSupplier::spotlight,
        reportsInvalidQueries() ? &handler : nullptr,
        [this, &handler](std::vector<SearchResult> results) {
            // Noted before it is supplied, since filtering a supplied result looks its path up
            // here; the next line also moves the list away.
            found_->add(results);
            handler.supplySearchResults(std::move(results), *this);
        },
        options, [&handler] { return handler.shouldStop(); });
}

// source_ is made from text_ and found_, so it must stay declared after them in the class.
SpotlightTextCommand::SpotlightTextCommand(std::string keyword, std::string content, SourceMaker makeSource,
                                           std::shared_ptr<SourceFoundPaths> found)
    : keyword_(std::move(keyword)),
      makeSource_(makeSource),
      text_(std::make_shared<Locked<std::string>>(std::move(content))),
      found_(std::move(found)),
      source_(makeSource(text_, found_)) {}

SpotlightTextCommand::SpotlightTextCommand(const SpotlightTextCommand& other)
    : Command(other),
      keyword_(other.keyword_),
      makeSource_(other.makeSource_),
      text_(std::make_shared<Locked<std::string>>(other.content())),
      found_(other.found_),
      source_(makeSource_(text_, found_)) {}

std::string SpotlightTextCommand::commandToString() const { return keyword_ + " " + quotedQueryWord(content()); }

std::string SpotlightTextCommand::commandExample() const {
    // For the keyword metadata and the text red car this gives metadata "**red car**".
    return keyword_ + " " + quotedQueryWord("**" + content() + "**");
}

CommandApplyResult SpotlightTextCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate*,
                                                         const QueryContainer&) {
    return found_->contains(result.path()) ? CommandApplyResult::accept : CommandApplyResult::exclude;
}

// The pointer form of any_cast yields null for another type instead of throwing, so a first
// argument that is no token gives none.
std::optional<std::string> tokenTextArgument(const std::vector<std::any>& args, bool keepCase) {
    if (args.empty()) return std::nullopt;
    const auto* token = std::any_cast<SentenceComponent>(&args.front());
    if (!token) return std::nullopt;
    return keepCase ? token->textOriginalCase : token->textLowered;
}

}  // namespace corvix
