#include "Corvix/search/SpotlightMetadataSearch.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/search/MetadataPredicateText.h"

namespace corvix {

SpotlightMetadataSearch::SpotlightMetadataSearch(std::string content)
    : SpotlightTextCommand("metadata", std::move(content), [](SharedCommandText text, std::shared_ptr<SourceFoundPaths> found) {
          return std::shared_ptr<SearchDataSource>(
              std::make_shared<SpotlightMetadataSearchDataSource>(std::move(text), std::move(found)));
      }) {}

std::shared_ptr<SpotlightMetadataSearch> SpotlightMetadataSearch::make(std::string content) {
    return std::shared_ptr<SpotlightMetadataSearch>(new SpotlightMetadataSearch(std::move(content)));
}

bool SpotlightMetadataSearch::isReplaceableWith(const Command& other) const {
    return dynamic_cast<const SpotlightMetadataSearch*>(&other) != nullptr;
}

std::shared_ptr<Command> SpotlightMetadataSearch::copy() const {
    return std::shared_ptr<Command>(new SpotlightMetadataSearch(*this));
}

const std::vector<std::string_view>& SpotlightMetadataSearchDataSource::searchedAttributes() {
    static const std::vector<std::string_view> attributes = {
        "kMDItemAcquisitionMake", "kMDItemAcquisitionModel", "kMDItemAlbum", "kMDItemAuthorAddresses",
        "kMDItemAuthorEmailAddresses", "kMDItemAuthors", "kMDItemCity", "kMDItemComment", "kMDItemComposer",
        "kMDItemContributors", "kMDItemCopyright", "kMDItemCountry", "kMDItemDirector", "kMDItemDisplayName",
        "kMDItemDueDate", "kMDItemEmailAddresses", "kMDItemExposureTimeSeconds", "kMDItemFinderComment",
        "kMDItemFocalLength", "kMDItemHeadline", "kMDItemInstructions", "kMDItemISOSpeed", "kMDItemKeywords",
        "kMDItemLayerNames", "kMDItemLyricist", "kMDItemMusicalGenre", "kMDItemNamedLocation",
        "kMDItemOrganizations", "kMDItemParticipants", "kMDItemPerformers", "kMDItemPixelHeight",
        "kMDItemPixelWidth", "kMDItemProducer", "kMDItemProfileName", "kMDItemProjects", "kMDItemPublishers",
        "kMDItemRecordingYear", "kMDItemResolutionHeightDPI", "kMDItemResolutionWidthDPI", "kMDItemSecurityMethod",
        "kMDItemStateOrProvince", "kMDItemSubject", "kMDItemTheme", "kMDItemTimeSignature", "kMDItemTitle",
    };
    return attributes;
}

std::string SpotlightMetadataSearchDataSource::predicate(const std::string& content) {
    return metadataAnyAttributeHoldsAnyWord(searchedAttributes(), blankSeparatedWords(content));
}

bool SpotlightMetadataSearchDataSource::queryHoldsCommand(const QueryContainer& query) const {
    return query.findCommand<SpotlightMetadataSearch>() != nullptr;
}

const std::vector<std::string>& SpotlightMetadataSearchCommandFactory::commandNames() const {
    static const std::vector<std::string> names = {"spotlightMetadata"};
    return names;
}

std::shared_ptr<Command> SpotlightMetadataSearchCommandFactory::create(const std::string&,
                                                                      const std::vector<std::any>& args,
                                                                      const CommandFlags&) const {
    auto text = tokenTextArgument(args, false);
    if (!text) return nullptr;
    return SpotlightMetadataSearch::make(std::move(*text));
}

}  // namespace corvix
