/*
 * Keeps one macro list with a row per attribute and expands it twice here, into the enum and into
 * the count, while MetadataAttribute.cpp expands it again into the info table. As these expansions
 * follow row order, an enum value doubles as its table index. A name from a predicate is turned
 * into an enum value by metadataAttributeNamed, and metadataAttributeInfo then tells what kind of
 * value to expect and which source holds it. A new attribute therefore takes one new row, and the
 * enum, the count and both lookups follow.
 */
#pragma once
// The closed list of metadata attributes a query may name, with the kind of
// value each has and where it is read from. A name outside this list is not an
// attribute: a predicate naming it is an invalid query.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Where an attribute's value comes from, cheapest first: the evaluator reads the
// cheaper sources before the dearer ones.
enum class MetadataSource : std::uint8_t {
    // Besides the three text attributes, this covers FSInvisible and FSIsExtensionHidden, which
    // are numbers although they are worked out from the name.
    name,                // the directory entry: name and path, no system call
    // Size, owner, node count and dates share this source, so a query on several of them needs one
    // call per item. Plain stat on Linux has no creation time, which statx can report where the
    // file system records it. The date attributes that can have a value are all in this group;
    // DueDate and RecordingDate are listed under `none`.
    status,              // one statx of the item
    // Ranked after `status` because statx does not return extended attributes: they take calls of
    // their own. UserTags and WhereFroms hold lists, FinderComment a single text.
    extendedAttributes,  // user.xdg.* attributes
    // Has to stay ahead of `document`, whose reader is chosen by the file's type. Working from the
    // name means that the file need not be opened for this step.
    mimeType,            // the shared MIME database, by the name
    // The first source that opens the file. One read yields many attributes together:
    // readImageAttributes, for example, adds sizes, camera facts and exposure in a single pass. A
    // row with this source promises no value for a given file; a GIF, for one, gets pixel sizes
    // but neither HasAlphaChannel nor BitsPerSample.
    document,            // the file's own header or tags, by its type (images, audio, PDF, desktop entries)
    // Dearest of the real sources, as it goes through the body of the file and not just its
    // header; readPdfText takes a byte limit for that reason. TextContent is the one attribute
    // that uses it, so a query that does not name it can skip this cost.
    textContent,         // the file's text (plain text files and PDFs)
    // Stands last but is not a further step in cost. These rows still matter: they let
    // metadataAttributeNamed find a name such as "kMDItemCity". Removing one would turn a valid
    // query that matches no value into an invalid query.
    none,                // known to queries but not kept on Linux: never present
};

// The shape of a value, fixed per attribute. `texts` is a list even when a file has a single
// entry, as with Authors, while Title is one `text`. There is no separate kind for flags: they are
// numbers, and HasAlphaChannel, for example, is stored as 1.0 or 0.0.
enum class MetadataValueKind : std::uint8_t { text, texts, number, date };

// X(case, attribute name, value kind, source). The case is the attribute's short
// name; the attribute name is the one predicates use.
#define QUORVEL_METADATA_ATTRIBUTES(X)                                                    \
    X(FSName, "kMDItemFSName", text, name)                                                \
    X(DisplayName, "kMDItemDisplayName", text, name)                                      \
    X(Path, "kMDItemPath", text, name)                                                    \
    X(FSInvisible, "kMDItemFSInvisible", number, name)                                    \
    X(FSIsExtensionHidden, "kMDItemFSIsExtensionHidden", number, name)                    \
    X(FSSize, "kMDItemFSSize", number, status)                                            \
    X(FSCreationDate, "kMDItemFSCreationDate", date, status)                              \
    X(FSContentChangeDate, "kMDItemFSContentChangeDate", date, status)                    \
    X(AttributeChangeDate, "kMDItemAttributeChangeDate", date, status)                    \
    X(LastUsedDate, "kMDItemLastUsedDate", date, status)                                  \
    X(FSOwnerUserID, "kMDItemFSOwnerUserID", number, status)                              \
    X(FSOwnerGroupID, "kMDItemFSOwnerGroupID", number, status)                            \
    X(FSNodeCount, "kMDItemFSNodeCount", number, status)                                  \
    X(UserTags, "kMDItemUserTags", texts, extendedAttributes)                             \
    X(FinderComment, "kMDItemFinderComment", text, extendedAttributes)                    \
    X(WhereFroms, "kMDItemWhereFroms", texts, extendedAttributes)                         \
    X(FSLabel, "kMDItemFSLabel", number, none)                                            \
    X(ContentType, "kMDItemContentType", text, mimeType)                                  \
    X(ContentTypeTree, "kMDItemContentTypeTree", texts, mimeType)                         \
    X(Kind, "kMDItemKind", text, mimeType)                                                \
    X(Authors, "kMDItemAuthors", texts, document)                                         \
    X(Title, "kMDItemTitle", text, document)                                              \
    X(Subject, "kMDItemSubject", text, document)                                          \
    X(Keywords, "kMDItemKeywords", texts, document)                                       \
    X(Creator, "kMDItemCreator", text, document)                                          \
    X(Producer, "kMDItemProducer", text, document)                                        \
    X(EncodingApplications, "kMDItemEncodingApplications", texts, document)               \
    X(NumberOfPages, "kMDItemNumberOfPages", number, document)                            \
    X(PageWidth, "kMDItemPageWidth", number, document)                                    \
    X(PageHeight, "kMDItemPageHeight", number, document)                                  \
    X(SecurityMethod, "kMDItemSecurityMethod", text, document)                            \
    X(Version, "kMDItemVersion", text, document)                                          \
    X(Comment, "kMDItemComment", text, document)                                          \
    X(Copyright, "kMDItemCopyright", text, document)                                      \
    X(Album, "kMDItemAlbum", text, document)                                              \
    X(Composer, "kMDItemComposer", text, document)                                        \
    X(Lyricist, "kMDItemLyricist", text, document)                                        \
    X(Performers, "kMDItemPerformers", texts, document)                                   \
    X(Publishers, "kMDItemPublishers", texts, document)                                   \
    X(Director, "kMDItemDirector", text, document)                                        \
    X(MusicalGenre, "kMDItemMusicalGenre", text, document)                                \
    X(DurationSeconds, "kMDItemDurationSeconds", number, document)                        \
    X(AudioBitRate, "kMDItemAudioBitRate", number, document)                              \
    X(TotalBitRate, "kMDItemTotalBitRate", number, document)                              \
    X(AudioSampleRate, "kMDItemAudioSampleRate", number, document)                        \
    X(AudioChannelCount, "kMDItemAudioChannelCount", number, document)                    \
    X(AudioTrackNumber, "kMDItemAudioTrackNumber", number, document)                      \
    X(RecordingYear, "kMDItemRecordingYear", number, document)                            \
    X(PixelWidth, "kMDItemPixelWidth", number, document)                                  \
    X(PixelHeight, "kMDItemPixelHeight", number, document)                                \
    X(PixelCount, "kMDItemPixelCount", number, document)                                  \
    X(HasAlphaChannel, "kMDItemHasAlphaChannel", number, document)                        \
    X(BitsPerSample, "kMDItemBitsPerSample", number, document)                            \
    X(Orientation, "kMDItemOrientation", number, document)                                \
    X(AcquisitionMake, "kMDItemAcquisitionMake", text, document)                          \
    X(AcquisitionModel, "kMDItemAcquisitionModel", text, document)                        \
    X(ExposureTimeSeconds, "kMDItemExposureTimeSeconds", number, document)                \
    X(FNumber, "kMDItemFNumber", number, document)                                        \
    X(ISOSpeed, "kMDItemISOSpeed", number, document)                                      \
    X(FocalLength, "kMDItemFocalLength", number, document)                                \
    X(AppStoreCategoryType, "kMDItemAppStoreCategoryType", texts, document)               \
    X(TextContent, "kMDItemTextContent", text, textContent)                               \
    X(Audiences, "kMDItemAudiences", texts, none)                                         \
    X(AuthorAddresses, "kMDItemAuthorAddresses", texts, none)                             \
    X(AuthorEmailAddresses, "kMDItemAuthorEmailAddresses", texts, none)                   \
    X(City, "kMDItemCity", text, none)                                                    \
    X(ContactKeywords, "kMDItemContactKeywords", texts, none)                             \
    X(Contributors, "kMDItemContributors", texts, none)                                   \
    X(Country, "kMDItemCountry", text, none)                                              \
    X(Coverage, "kMDItemCoverage", text, none)                                            \
    X(Description, "kMDItemDescription", text, none)                                      \
    X(DueDate, "kMDItemDueDate", date, none)                                              \
    X(EmailAddresses, "kMDItemEmailAddresses", texts, none)                               \
    X(Fonts, "kMDItemFonts", texts, none)                                                 \
    X(Headline, "kMDItemHeadline", text, none)                                            \
    X(Identifier, "kMDItemIdentifier", text, none)                                        \
    X(InstantMessageAddresses, "kMDItemInstantMessageAddresses", texts, none)             \
    X(Instructions, "kMDItemInstructions", text, none)                                    \
    X(Languages, "kMDItemLanguages", texts, none)                                         \
    X(NamedLocation, "kMDItemNamedLocation", text, none)                                  \
    X(Organizations, "kMDItemOrganizations", texts, none)                                 \
    X(Participants, "kMDItemParticipants", texts, none)                                   \
    X(PhoneNumbers, "kMDItemPhoneNumbers", texts, none)                                   \
    X(Projects, "kMDItemProjects", texts, none)                                           \
    X(Recipients, "kMDItemRecipients", texts, none)                                       \
    X(RecipientAddresses, "kMDItemRecipientAddresses", texts, none)                       \
    X(Rights, "kMDItemRights", text, none)                                                \
    X(StarRating, "kMDItemStarRating", number, none)                                      \
    X(StateOrProvince, "kMDItemStateOrProvince", text, none)                              \
    X(Theme, "kMDItemTheme", text, none)                                                  \
    X(Aperture, "kMDItemAperture", number, none)                                          \
    X(ColorSpace, "kMDItemColorSpace", text, none)                                        \
    X(EXIFVersion, "kMDItemEXIFVersion", text, none)                                      \
    X(ExposureMode, "kMDItemExposureMode", number, none)                                  \
    X(ExposureProgram, "kMDItemExposureProgram", text, none)                              \
    X(ExposureTimeString, "kMDItemExposureTimeString", text, none)                        \
    X(FlashOnOff, "kMDItemFlashOnOff", number, none)                                      \
    X(LayerNames, "kMDItemLayerNames", texts, none)                                       \
    X(MaxAperture, "kMDItemMaxAperture", number, none)                                    \
    X(MeteringMode, "kMDItemMeteringMode", text, none)                                    \
    X(ProfileName, "kMDItemProfileName", text, none)                                      \
    X(RedEyeOnOff, "kMDItemRedEyeOnOff", number, none)                                    \
    X(ResolutionHeightDPI, "kMDItemResolutionHeightDPI", number, none)                    \
    X(ResolutionWidthDPI, "kMDItemResolutionWidthDPI", number, none)                      \
    X(WhiteBalance, "kMDItemWhiteBalance", number, none)                                  \
    X(Codecs, "kMDItemCodecs", texts, none)                                               \
    X(DeliveryType, "kMDItemDeliveryType", text, none)                                    \
    X(MediaTypes, "kMDItemMediaTypes", texts, none)                                       \
    X(Streamable, "kMDItemStreamable", number, none)                                      \
    X(VideoBitRate, "kMDItemVideoBitRate", number, none)                                  \
    X(AppleLoopDescriptors, "kMDItemAppleLoopDescriptors", texts, none)                   \
    X(AppleLoopsKeyFilterType, "kMDItemAppleLoopsKeyFilterType", text, none)              \
    X(AppleLoopsLoopMode, "kMDItemAppleLoopsLoopMode", text, none)                        \
    X(AppleLoopsRootKey, "kMDItemAppleLoopsRootKey", text, none)                          \
    X(AudioEncodingApplication, "kMDItemAudioEncodingApplication", text, none)            \
    X(IsGeneralMIDISequence, "kMDItemIsGeneralMIDISequence", number, none)                \
    X(KeySignature, "kMDItemKeySignature", text, none)                                    \
    X(MusicalInstrumentCategory, "kMDItemMusicalInstrumentCategory", text, none)          \
    X(MusicalInstrumentName, "kMDItemMusicalInstrumentName", text, none)                  \
    X(RecordingDate, "kMDItemRecordingDate", date, none)                                  \
    X(Tempo, "kMDItemTempo", number, none)                                                \
    X(TimeSignature, "kMDItemTimeSignature", text, none)

// Values start at 0 and follow the rows, so FSName is 0, DisplayName 1 and Path 2. Inserting or
// moving a row shifts the values after it, so a number kept outside the running program can come
// to mean another attribute; the attribute name is the form to store.
enum class MetadataAttribute : std::uint16_t {
// Takes the first column and drops the rest. The comma left after the last row is allowed in an
// enum. The helper macro is undefined again right after use, but the list macro stays defined
// because MetadataAttribute.cpp expands it too.
#define QUORVEL_METADATA_CASE(name, text, kind, source) name,
    // Two rows with the same case fail to compile here. Two rows with the same attribute name do
    // not: the name map keeps the first, and the second could no longer be found by name.
    QUORVEL_METADATA_ATTRIBUTES(QUORVEL_METADATA_CASE)
#undef QUORVEL_METADATA_CASE
};

// Each row adds "+1" to the leading 0, so a list of three rows would read 0 +1 +1 +1, which is 3.
// The result is one more than the last enum value and sizes the info table, so table and enum
// cannot differ in length.
inline constexpr std::size_t kMetadataAttributeCount = 0
#define QUORVEL_METADATA_COUNT(name, text, kind, source) +1
    QUORVEL_METADATA_ATTRIBUTES(QUORVEL_METADATA_COUNT)
#undef QUORVEL_METADATA_COUNT
    ;

// One row of the info table. MetadataAttribute.cpp fills it by position from the last three
// columns of the list, so the order of these fields must stay the same as the order of those
// columns.
struct MetadataAttributeInfo {
    // The name as predicates spell it, not the enum case. It views a string literal, so it may be
    // kept for as long as the program runs.
    std::string_view name;  // "kMDItemAuthors"
    MetadataValueKind kind;
    // Tells which reading step can supply the value; with `none` there is nothing to read and the
    // item can be treated as lacking the attribute.
    MetadataSource source;
};

// Uses the enum value as the table index: Path is 2 and gives "kMDItemPath", `text` and the source
// `name`. An integer cast to the enum that lies outside the list throws std::out_of_range. The
// reference points into a constant table that lives as long as the program, so callers may keep it
// and need no lock.
const MetadataAttributeInfo& metadataAttributeInfo(MetadataAttribute attribute);

// The attribute of that exact name (case counts, as in predicates); none for any
// other text.
std::optional<MetadataAttribute> metadataAttributeNamed(std::string_view name);

}  // namespace platform
