/*
 * Builds the predicate for a search over a fixed list of metadata attributes and recognises the
 * queries that ask for one. The command's text is split at blanks, and each word is paired with
 * each attribute, so one matching pair is enough for an item to be found. The inherited search
 * asks for the command first and then runs this predicate.
 */
#include "Corvix/search/SpotlightMetadataSearch.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/search/MetadataPredicateText.h"

namespace corvix {

// Built on the first call and shared by later ones, so the returned reference stays valid until
// the program ends.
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
    // The number of terms is attributes times words: "red car" over these 45 attributes gives 90
    // terms, so each added attribute lengthens the predicate once per word.
    return metadataAnyAttributeHoldsAnyWord(searchedAttributes(), blankSeparatedWords(content));
}

bool SpotlightMetadataSearchDataSource::queryHoldsCommand(const QueryContainer& query) const {
    return query.findCommand<SpotlightMetadataSearch>() != nullptr;
}

}  // namespace corvix
