#include "Corvix/search/SpotlightAuthorSearch.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/search/MetadataPredicateText.h"

namespace corvix {

SpotlightAuthorSearch::SpotlightAuthorSearch(std::string content)
    : SpotlightTextCommand("author", std::move(content), [](SharedCommandText text, std::shared_ptr<SourceFoundPaths> found) {
          return std::shared_ptr<SearchDataSource>(
              std::make_shared<SpotlightAuthorSearchDataSource>(std::move(text), std::move(found)));
      }) {}

std::shared_ptr<SpotlightAuthorSearch> SpotlightAuthorSearch::make(std::string content) {
    return std::shared_ptr<SpotlightAuthorSearch>(new SpotlightAuthorSearch(std::move(content)));
}

bool SpotlightAuthorSearch::isReplaceableWith(const Command& other) const {
    return dynamic_cast<const SpotlightAuthorSearch*>(&other) != nullptr;
}

std::shared_ptr<Command> SpotlightAuthorSearch::copy() const {
    return std::shared_ptr<Command>(new SpotlightAuthorSearch(*this));
}

const std::vector<std::string_view>& SpotlightAuthorSearchDataSource::peopleAttributes() {
    static const std::vector<std::string_view> attributes = {
        "kMDItemAuthors",  "kMDItemAuthorAddresses", "kMDItemAuthorEmailAddresses", "kMDItemDirector",
        "kMDItemProducer", "kMDItemPerformers",      "kMDItemComposer",             "kMDItemLyricist",
    };
    return attributes;
}

std::string SpotlightAuthorSearchDataSource::predicate(const std::string& content) {
    return metadataAnyAttributeHoldsAnyWord(peopleAttributes(), blankSeparatedWords(content));
}

bool SpotlightAuthorSearchDataSource::queryHoldsCommand(const QueryContainer& query) const {
    return query.findCommand<SpotlightAuthorSearch>() != nullptr;
}

const std::vector<std::string>& SpotlightAuthorSearchFactory::commandNames() const {
    static const std::vector<std::string> names = {"author"};
    return names;
}

std::shared_ptr<Command> SpotlightAuthorSearchFactory::create(const std::string&, const std::vector<std::any>& args,
                                                              const CommandFlags&) const {
    auto text = tokenTextArgument(args, false);
    if (!text) return nullptr;
    return SpotlightAuthorSearch::make(std::move(*text));
}

}  // namespace corvix
