#include "Corvix/commands/UTICommand.h"

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/QueryWord.h"
#include "Corvix/core/UTIAssistant.h"
#include "Corvix/search/SearchResult.h"
#include "Corvix/stores/LocalizedCompare.h"

#include <fnmatch.h>

#include <algorithm>

namespace corvix {

namespace {

// Whether the item's type (the first of its names, then those it inherits from)
// is of the row's kind.
bool isOfKind(const std::vector<std::string>& typeNames, const KindRow& row) {
    const auto last = row.includesSubtypes || typeNames.empty() ? typeNames.end() : typeNames.begin() + 1;
    for (auto name = typeNames.begin(); name != last; ++name) {
        for (const auto& pattern : row.patterns) {
            if (::fnmatch(pattern.c_str(), name->c_str(), 0) == 0) return true;
        }
    }
    return false;
}

// Whether the table gives the item's type a kind of content other than the wanted one.
bool isOfAnotherContentKind(const std::vector<std::string>& typeNames, const std::string& wanted) {
    for (const auto& [word, row] : UTICommand::specialCaseToUTI()) {
        if (word != wanted && !row.isStorageKind && isOfKind(typeNames, row)) return true;
    }
    return false;
}

std::vector<std::string> kindWordsInOrder() {
    std::vector<std::string> words;
    for (const auto& [word, row] : UTICommand::specialCaseToUTI()) words.push_back(word);
    return words;
}

}  // namespace

const std::map<std::string, KindRow>& UTICommand::specialCaseToUTI() {
    static const std::map<std::string, KindRow> table = {
        {"alias", {.patterns = {"inode/symlink"}, .isStorageKind = true}},
        {"app", {.patterns = {"application/x-desktop", "application/vnd.appimage", "application/x-iso9660-appimage"}}},
        {"archive",
         {.patterns = {"application/zip", "application/x-tar", "application/gzip", "application/x-7z-compressed",
                       "application/vnd.rar", "application/x-rar", "application/x-xz", "application/x-bzip",
                       "application/x-bzip2", "application/zstd", "application/x-compressed-tar",
                       "application/x-*-compressed-tar", "application/x-archive", "application/x-cpio"}}},
        {"audio", {.patterns = {"audio/*"}}},
        // Images of discs and disks, of virtual machines and of game consoles' discs too:
        // their descriptions say "image", and the table must claim them for the word
        // test to keep them from "image".
        {"diskimage",
         {.patterns = {"application/x-cd-image", "application/x-iso9660-image", "application/x-*-cd-image",
                       "application/x-compressed-iso", "application/x-raw-disk-image*", "application/x-*floppy*",
                       "application/x-apple-diskimage", "application/x-*-disk", "application/x-amiga-disk-format",
                       "application/x-thomson-sap-image", "application/x-mame-chd", "application/x-ms-wim",
                       "application/vnd.squashfs", "application/ovf", "application/x-cue", "application/x-gd-rom-cue",
                       "application/x-dreamcast-rom", "application/x-gamecube-rom", "application/x-wii-rom",
                       "application/x-saturn-rom", "application/x-sega-cd-rom"}}},
        // Programs and the scripts the database files under programs.
        {"executable",
         {.patterns = {"application/x-executable", "application/x-pie-executable", "application/x-sharedlib",
                       "application/x-shellscript", "application/x-csh", "application/x-perl", "application/x-ruby",
                       "text/x-python*", "text/x-lua", "application/x-awk", "application/vnd.appimage",
                       "application/x-iso9660-appimage"}}},
        {"font", {.patterns = {"font/*", "application/x-font-*"}}},
        {"image", {.patterns = {"image/*"}}},
        {"music", {.patterns = {"audio/*"}}},
        {"pdf", {.patterns = {"application/pdf"}}},
        {"presentation",
         {.patterns = {"application/vnd.oasis.opendocument.presentation*",
                       "application/vnd.openxmlformats-officedocument.presentationml.*", "application/vnd.ms-powerpoint*",
                       "application/vnd.apple.keynote"}}},
        {"source",
         {.patterns = {"text/x-*src", "text/x-*hdr", "text/x-python*", "text/x-java", "text/x-go", "text/rust",
                       "text/x-rust", "text/x-script*", "text/javascript", "application/javascript",
                       "application/x-shellscript", "application/x-csh", "application/x-perl", "application/x-php",
                       "application/x-ruby", "text/x-swift", "text/x-kotlin", "text/x-csharp", "text/x-makefile",
                       "text/x-cmake"}}},
        {"spreadsheet",
         {.patterns = {"application/vnd.oasis.opendocument.spreadsheet*",
                       "application/vnd.openxmlformats-officedocument.spreadsheetml.*", "application/vnd.ms-excel*",
                       "text/csv"}}},
        {"text", {.patterns = {"text/plain"}, .includesSubtypes = true, .isStorageKind = true}},
        {"video", {.patterns = {"video/*"}}},
        // Every type of a regular file descends from one of these two.
        {"public.data",
         {.patterns = {"application/octet-stream", "text/plain"}, .includesSubtypes = true, .isStorageKind = true}},
    };
    return table;
}

std::vector<std::string> UTICommand::sortedKindWords() {
    std::vector<std::string> words = kindWordsInOrder();
    std::stable_sort(words.begin(), words.end(),
                     [](const std::string& a, const std::string& b) { return localizedCompare(a, b) < 0; });
    return words;
}

UTICommand::UTICommand(std::string wantedUTI) : wantedUTI_(std::move(wantedUTI)) {}

std::string UTICommand::commandToString() const { return "is " + queryWord(wantedUTI()); }

std::string UTICommand::commandExample() const { return "is **" + wantedUTI() + "**"; }

CommandApplyResult UTICommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                               const QueryContainer& query) {
    (void)feedback;
    (void)query;
    const std::string& wanted = wantedUTI();
    // The directory flag alone says whether an item is a file or a folder.
    if (wanted == "file") return result.isDirectory ? CommandApplyResult::exclude : CommandApplyResult::accept;
    if (wanted == "folder") return result.isDirectory ? CommandApplyResult::accept : CommandApplyResult::exclude;
    UTIAssistant& assistant = UTIAssistant::shared();
    const auto& table = specialCaseToUTI();
    // The row decides whether what a type inherits from gives it the kind; the word
    // test does not read the inherited types again (JSON inherits from a program type).
    bool withAncestors = true;
    if (const auto row = table.find(wanted); row != table.end()) {
        withAncestors = row->second.includesSubtypes;
        if (const auto typeNames = assistant.typeNamesForFile(result.url)) {
            if (isOfKind(*typeNames, row->second)) return CommandApplyResult::accept;
            // The word test reads descriptions, where "image" also names disk images
            // and "text" textures: a type the table files under another kind is not
            // given this one by its words.
            if (isOfAnotherContentKind(*typeNames, wanted)) return CommandApplyResult::exclude;
        }
    }
    return assistant.utiInformationIncludesWord(result.url.pathExtension(), result.url, wanted, withAncestors)
               ? CommandApplyResult::accept
               : CommandApplyResult::exclude;
}

bool UTICommand::isReplaceableWith(const Command& other) const {
    const auto* kind = dynamic_cast<const UTICommand*>(&other);
    return kind != nullptr && kind->wantedUTI() == wantedUTI();
}

std::shared_ptr<Command> UTICommand::copy() const { return std::make_shared<UTICommand>(wantedUTI()); }

const std::vector<std::string>& UTICommandFactory::commandNames() const {
    static const std::vector<std::string> names = {"uti"};
    return names;
}

std::shared_ptr<Command> UTICommandFactory::create(const std::string& commandName, const std::vector<std::any>& args,
                                                   const CommandFlags& flags) const {
    (void)commandName;
    (void)flags;
    if (args.empty()) return nullptr;
    const auto* word = std::any_cast<std::string>(&args.front());
    if (word == nullptr) return nullptr;
    return std::make_shared<UTICommand>(*word);
}

std::optional<VariableParserResult> UTICommandFactory::utiVariable(TokenSpan words) {
    if (words.empty()) return std::nullopt;
    const std::string& word = words.front().textLowered;
    // Words that other commands read after "is": "is folder", "is content ...",
    // and "is locked", which names the locked state, not a kind of file.
    if (word == "folder" || word == "content" || word == "locked" || word == "unlocked") return std::nullopt;
    // A beginning of a kind word is left to completion, but a whole kind word is taken.
    if (!UTICommand::specialCaseToUTI().contains(word) && autoCompletor(words)) return std::nullopt;
    return VariableParserResult(word, 1);
}

std::optional<std::string> UTICommandFactory::autoCompletor(TokenSpan input) {
    if (input.empty()) return std::nullopt;
    return LanguageParse::possibleCompletion(input.front().textLowered, kindWordsInOrder());
}

}  // namespace corvix
