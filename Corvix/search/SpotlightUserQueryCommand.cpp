/*
 * Lets a user write metadata predicates with short attribute names, by replacing them with the
 * full names. The text is cut into quoted parts, blanks and words; only a word can change, and
 * only when the whole of it, compared without regard to case, is in the table. All other bytes are
 * copied in their order. Nothing here checks the grammar, so a malformed predicate passes through
 * malformed.
 */
#include "Corvix/search/SpotlightUserQueryCommand.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/Language/UnicodeText.h"

#include <unordered_map>
#include <utility>

namespace corvix {

namespace {

// Short attribute names and the attributes they stand for. Three short names are
// cut shorter than their attributes.
constexpr std::pair<std::string_view, std::string_view> kMapper[] = {
        {"AttributeChangeDate", "kMDItemAttributeChangeDate"},
        {"Audiences", "kMDItemAudiences"},
        {"Authors", "kMDItemAuthors"},
        {"AuthorAddresses", "kMDItemAuthorAddresses"},
        {"City", "kMDItemCity"},
        {"Comment", "kMDItemComment"},
        {"ContactKeywords", "kMDItemContactKeywords"},
        {"ContentType", "kMDItemContentType"},
        {"ContentTypeTree", "kMDItemContentTypeTree"},
        {"Contributors", "kMDItemContributors"},
        {"Copyright", "kMDItemCopyright"},
        {"Country", "kMDItemCountry"},
        {"Coverage", "kMDItemCoverage"},
        {"Creator", "kMDItemCreator"},
        {"Description", "kMDItemDescription"},
        {"DisplayName", "kMDItemDisplayName"},
        {"DueDate", "kMDItemDueDate"},
        {"DurationSeconds", "kMDItemDurationSeconds"},
        {"EmailAddresses", "kMDItemEmailAddresses"},
        {"EncodingApplications", "kMDItemEncodingApplications"},
        {"FinderComment", "kMDItemFinderComment"},
        {"Fonts", "kMDItemFonts"},
        {"Headline", "kMDItemHeadline"},
        {"Identifier", "kMDItemIdentifier"},
        {"InstantMessageAddress", "kMDItemInstantMessageAddresses"},
        {"Instructions", "kMDItemInstructions"},
        {"Keywords", "kMDItemKeywords"},
        {"Kind", "kMDItemKind"},
        {"Languages", "kMDItemLanguages"},
        {"LastUsedDate", "kMDItemLastUsedDate"},
        {"NumberOfPages", "kMDItemNumberOfPages"},
        {"NamedLocation", "kMDItemNamedLocation"},
        {"Organizations", "kMDItemOrganizations"},
        {"PageHeight", "kMDItemPageHeight"},
        {"PageWidth", "kMDItemPageWidth"},
        {"Participants", "kMDItemParticipants"},
        {"PhoneNumbers", "kMDItemPhoneNumbers"},
        {"Projects", "kMDItemProjects"},
        {"Publishers", "kMDItemPublishers"},
        {"Recipients", "kMDItemRecipients"},
        {"RecipientAddresses", "kMDItemRecipientAddresses"},
        {"Rights", "kMDItemRights"},
        {"SecurityMethod", "kMDItemSecurityMethod"},
        {"StarRating", "kMDItemStarRating"},
        {"StateOrProvince", "kMDItemStateOrProvince"},
        {"TextContent", "kMDItemTextContent"},
        {"Title", "kMDItemTitle"},
        {"Version", "kMDItemVersion"},
        {"WhereFroms", "kMDItemWhereFroms"},
        {"AcquisitionMake", "kMDItemAcquisitionMake"},
        {"AcquisitionModel", "kMDItemAcquisitionModel"},
        {"Album", "kMDItemAlbum"},
        {"Aperture", "kMDItemAperture"},
        {"BitsPerSample", "kMDItemBitsPerSample"},
        {"ColorSpace", "kMDItemColorSpace"},
        {"EXIFVersion", "kMDItemEXIFVersion"},
        {"ExposureMode", "kMDItemExposureMode"},
        {"ExposureProgram", "kMDItemExposureProgram"},
        {"ExposureTimeSeconds", "kMDItemExposureTimeSeconds"},
        {"ExposureTimeString", "kMDItemExposureTimeString"},
        {"FNumber", "kMDItemFNumber"},
        {"FlashOnOff", "kMDItemFlashOnOff"},
        {"FocalLength", "kMDItemFocalLength"},
        {"HasAlphaChannel", "kMDItemHasAlphaChannel"},
        {"ISOSpeed", "kMDItemISOSpeed"},
        {"LayerNames", "kMDItemLayerNames"},
        {"MaxAperture", "kMDItemMaxAperture"},
        {"MeteringMode", "kMDItemMeteringMode"},
        {"Orientation", "kMDItemOrientation"},
        {"PixelHeight", "kMDItemPixelHeight"},
        {"PixelWidth", "kMDItemPixelWidth"},
        {"PixelCount", "kMDItemPixelCount"},
        {"ProfileName", "kMDItemProfileName"},
        {"RedEyeOnOff", "kMDItemRedEyeOnOff"},
        {"ResolutionHeightDPI", "kMDItemResolutionHeightDPI"},
        {"ResolutionWidthDPI", "kMDItemResolutionWidthDPI"},
        {"WhiteBalance", "kMDItemWhiteBalance"},
        {"AudioBitRate", "kMDItemAudioBitRate"},
        {"Codecs", "kMDItemCodecs"},
        {"DeliveryType", "kMDItemDeliveryType"},
        {"MediaTypes", "kMDItemMediaTypes"},
        {"Streamable", "kMDItemStreamable"},
        {"TotalBitRate", "kMDItemTotalBitRate"},
        {"VideoBitRate", "kMDItemVideoBitRate"},
        {"AppleLoopDescriptors", "kMDItemAppleLoopDescriptors"},
        {"AppleLoopsKeyFilter", "kMDItemAppleLoopsKeyFilterType"},
        {"AppleLoopsLoopMode", "kMDItemAppleLoopsLoopMode"},
        {"AppleLoopsRootKey", "kMDItemAppleLoopsRootKey"},
        {"AudioChannelCount", "kMDItemAudioChannelCount"},
        {"AudioEncodingApplication", "kMDItemAudioEncodingApplication"},
        {"AudioSampleRate", "kMDItemAudioSampleRate"},
        {"AudioTrackNumber", "kMDItemAudioTrackNumber"},
        {"Composer", "kMDItemComposer"},
        {"IsGeneralMIDISequence", "kMDItemIsGeneralMIDISequence"},
        {"KeySignature", "kMDItemKeySignature"},
        {"Lyricist", "kMDItemLyricist"},
        {"MusicalGenre", "kMDItemMusicalGenre"},
        {"MusicalInstrumentCate", "kMDItemMusicalInstrumentCategory"},
        {"MusicalInstrumentName", "kMDItemMusicalInstrumentName"},
        {"RecordingDate", "kMDItemRecordingDate"},
        {"RecordingYear", "kMDItemRecordingYear"},
        {"Tempo", "kMDItemTempo"},
        {"TimeSignature", "kMDItemTimeSignature"},
        {"FSContentChangeDate", "kMDItemFSContentChangeDate"},
        {"FSCreationDate", "kMDItemFSCreationDate"},
        {"FSInvisible", "kMDItemFSInvisible"},
        {"FSIsExtensionHidden", "kMDItemFSIsExtensionHidden"},
        {"FSLabel", "kMDItemFSLabel"},
        {"FSName", "kMDItemFSName"},
        {"FSNodeCount", "kMDItemFSNodeCount"},
        {"FSOwnerGroupID", "kMDItemFSOwnerGroupID"},
        {"FSOwnerUserID", "kMDItemFSOwnerUserID"},
        {"FSSize", "kMDItemFSSize"},
        {"Path", "kMDItemPath"},
};

// The table keyed by the lower-cased short names; built once, safely against
// concurrent first use, read-only afterwards.
const std::unordered_map<std::string, std::string_view>& lowerCasedMapper() {
    // The values are views of the string literals in the constant table above, which live as long
    // as the program, so the map needs no copies of them.
    static const auto table = [] {
        std::unordered_map<std::string, std::string_view> lowered;
        // emplace keeps the entry already present, so if two short names differed only in case,
        // the earlier one in the list would win and the later would be ignored without notice. The
        // keys are lower-cased with the same function the lookup uses; both must stay the same, or
        // names would no longer be found.
        for (const auto& [key, value] : kMapper) lowered.emplace(lowercased(std::string(key)), value);
        return lowered;
    }();
    return table;
}

// Tells whether a blank begins at this byte and how many bytes it takes. The index must lie inside
// the text. Space and the control characters from tab to carriage return take one byte, while the
// wide blanks take more, for example two for a no-break space and three for an em space in UTF-8.
// The length means something only when the answer is true; otherwise it is left at 1.
bool isWhitespaceAt(const std::string& text, std::size_t index, std::size_t& length) {
    const unsigned char c = static_cast<unsigned char>(text[index]);
    length = 1;
    if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
    // The Unicode blanks that reach a query field: no-break, the en/em spaces, line and paragraph separators.
    static constexpr std::string_view kWideBlanks[] = {"\u00A0", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                                       "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
                                                       "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\u0085",
                                                       "\u1680"};
    for (const auto blank : kWideBlanks) {
        // Compares whole byte sequences, so a letter that merely shares its first byte with a
        // blank is not taken for one. Near the end of the text a shorter remainder simply does not
        // match.
        if (std::string_view(text).substr(index).starts_with(blank)) {
            length = blank.size();
            return true;
        }
    }
    return false;
}

}  // namespace

// Traced with kind == 'PDF': the word kind is found and becomes kMDItemKind, the blank is copied,
// == is not in the table and stays, the next blank is copied, and 'PDF' is copied with its quotes.
// The result is kMDItemKind == 'PDF'. An empty text gives an empty string.
std::string SpotlightUserQueryDataSource::spotlightQueryString(const std::string& text) {
    const auto& table = lowerCasedMapper();
    std::string output;
    // Each replacement adds at least the seven characters of kMDItem, so the spare room covers
    // about nine short names; with more of them the string just grows again.
    output.reserve(text.size() + 64);
    std::size_t index = 0;
    // Each of the three branches moves the index forward by at least one byte, which is what ends
    // the loop. A new branch has to do the same.
    while (index < text.size()) {
        std::size_t blankLength = 0;
        if (text[index] == '\'') {
            // Quoted text is a value, so it is copied untouched: 'Title' in quotes stays as typed,
            // although title as a bare word would be replaced. When the closing quote is missing,
            // everything up to the end of the text counts as quoted.
            const std::size_t close = text.find('\'', index + 1);
            const std::size_t end = close == std::string::npos ? text.size() : close + 1;
            output.append(text, index, end - index);
            index = end;
        } else if (isWhitespaceAt(text, index, blankLength)) {
            // Copied as typed, not turned into a plain space, so the spacing of the text is kept.
            output.append(text, index, blankLength);
            index += blankLength;
        } else {
            // A word runs to the next blank or single quote, and operators do not end it: in
            // kind=='PDF' the word is kind==, which is not in the table and stays as it is. Moving
            // on byte by byte is sound in UTF-8, because no blank's first byte can occur inside
            // another character.
            std::size_t end = index;
            while (end < text.size() && text[end] != '\'' && !isWhitespaceAt(text, end, blankLength)) ++end;
            const std::string word = text.substr(index, end - index);
            // Only the lookup uses the lower-cased form. A word that is not found is written out
            // with its own case, so a full name such as kMDItemKind, which is no key of the table,
            // passes through unchanged.
            const auto found = table.find(lowercased(word));
            if (found != table.end()) {
                output.append(found->second);
            } else {
                output.append(word);
            }
            // A quote that ended the word is not consumed here; the next round meets it as the
            // start of a quoted part.
            index = end;
        }
    }
    return output;
}

// Looks for the command by its class, not by its keyword or text, so a command with an empty text
// counts as well.
bool SpotlightUserQueryDataSource::queryHoldsCommand(const QueryContainer& query) const {
    return query.findCommand<SpotlightUserQueryCommand>() != nullptr;
}

}  // namespace corvix
