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

// Whether one of the item's type names matches one of the row's patterns.
bool conforms(const std::vector<std::string>& typeNames, const std::vector<std::string>& patterns) {
    for (const auto& name : typeNames) {
        for (const auto& pattern : patterns) {
            if (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
        }
    }
    return false;
}

std::vector<std::string> kindWordsInOrder() {
    std::vector<std::string> words;
    for (const auto& [word, patterns] : UTICommand::specialCaseToUTI()) words.push_back(word);
    return words;
}

}  // namespace

const std::map<std::string, std::vector<std::string>>& UTICommand::specialCaseToUTI() {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"alias", {"inode/symlink"}},
        {"app", {"application/x-desktop", "application/vnd.appimage", "application/x-iso9660-appimage"}},
        {"archive",
         {"application/zip", "application/x-tar", "application/gzip", "application/x-7z-compressed", "application/vnd.rar",
          "application/x-rar", "application/x-xz", "application/x-bzip", "application/x-bzip2", "application/zstd",
          "application/x-compressed-tar", "application/x-*-compressed-tar", "application/x-archive", "application/x-cpio"}},
        {"audio", {"audio/*"}},
        {"diskimage",
         {"application/x-cd-image", "application/x-iso9660-image", "application/x-raw-disk-image",
          "application/x-apple-diskimage", "application/x-compressed-iso"}},
        {"executable",
         {"application/x-executable", "application/x-pie-executable", "application/x-sharedlib", "application/x-shellscript"}},
        {"font", {"font/*", "application/x-font-*"}},
        {"image", {"image/*"}},
        {"music", {"audio/*"}},
        {"pdf", {"application/pdf"}},
        {"presentation",
         {"application/vnd.oasis.opendocument.presentation*", "application/vnd.openxmlformats-officedocument.presentationml.*",
          "application/vnd.ms-powerpoint*", "application/vnd.apple.keynote"}},
        {"source",
         {"text/x-*src", "text/x-*hdr", "text/x-python*", "text/x-java", "text/x-go", "text/rust", "text/x-rust",
          "text/x-script*", "text/javascript", "application/javascript", "application/x-shellscript", "application/x-perl",
          "application/x-php", "application/x-ruby", "text/x-swift", "text/x-kotlin", "text/x-csharp", "text/x-makefile",
          "text/x-cmake"}},
        {"spreadsheet",
         {"application/vnd.oasis.opendocument.spreadsheet*", "application/vnd.openxmlformats-officedocument.spreadsheetml.*",
          "application/vnd.ms-excel*", "text/csv"}},
        {"text", {"text/plain"}},
        {"video", {"video/*"}},
        // Every type of a regular file descends from one of these two.
        {"public.data", {"application/octet-stream", "text/plain"}},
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
    if (const auto row = table.find(wanted); row != table.end()) {
        const auto typeNames = assistant.typeNamesForFile(result.url);
        if (typeNames && conforms(*typeNames, row->second)) return CommandApplyResult::accept;
    }
    return assistant.utiInformationIncludesWord(result.url.pathExtension(), result.url, wanted)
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
    if (word == "folder" || word == "content") return std::nullopt;
    // A beginning of a kind word is left to completion, but a whole kind word is taken.
    if (!UTICommand::specialCaseToUTI().contains(word) && autoCompletor(words)) return std::nullopt;
    return VariableParserResult(word, 1);
}

std::optional<std::string> UTICommandFactory::autoCompletor(TokenSpan input) {
    if (input.empty()) return std::nullopt;
    return LanguageParse::possibleCompletion(input.front().textLowered, kindWordsInOrder());
}

}  // namespace corvix
