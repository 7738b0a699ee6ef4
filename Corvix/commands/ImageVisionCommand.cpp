/*
 * Accepts or excludes a found file by the labels the installed classifier gives its picture. The
 * factory makes a command only from a token that holds at least one term. For each item the
 * command then fetches the labels, splits the search string anew, compares the two and applies the
 * notTag inversion last. Neither labels nor terms are kept between items.
 */
#include "Corvix/commands/ImageVisionCommand.h"

#include "Corvix/Language/QueryWord.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/commands/FactoryArguments.h"
#include "Corvix/commands/ImageClassifier.h"
#include "Corvix/core/CommonExtensions.h"
#include "Corvix/core/Logger.h"
#include "Corvix/search/SearchResult.h"

#include <algorithm>
#include <set>

namespace corvix {

ImageVisionCommand::ImageVisionCommand(bool allItems, std::string searchString, bool notTag)
    : allItems_(allItems), searchString_(std::move(searchString)), notTag_(notTag) {}

std::vector<std::string> ImageVisionCommand::terms(std::string_view searchString) {
    std::vector<std::string> found;
    while (!searchString.empty()) {
        const auto comma = searchString.find(',');
        std::string term = lowercased(trimmingWhitespaceAndNewlines(searchString.substr(0, comma)));
        // Searching the list linearly keeps the order of first appearance: "Cat, dog,,cat" gives
        // cat, dog.
        if (!term.empty() && std::find(found.begin(), found.end(), term) == found.end()) found.push_back(std::move(term));
        // The last piece has no comma. Without leaving here, npos + 1 would wrap to 0, nothing
        // would be removed and the loop would not end.
        if (comma == std::string_view::npos) break;
        searchString.remove_prefix(comma + 1);
    }
    return found;
}

std::map<std::string, float> ImageVisionCommand::searchWordsForFile(const std::filesystem::path& file) {
    // The shared pointer keeps the classifier alive during classify(), even if another thread
    // installs a different one meanwhile.
    const auto classifier = installedImageClassifier();
    if (!classifier) return {};
    std::string error;
    auto labels = classifier->classify(file, &error);
    if (labels.empty() && !error.empty()) LogFunc(file.string() + " " + error);
    return labels;
}

bool ImageVisionCommand::labelsMatch(const std::map<std::string, float>& labels, const std::vector<std::string>& terms,
                                     bool allItems) {
    // Without this check all_of over no terms would be true, and every picture would pass.
    if (labels.empty() || terms.empty()) return false;
    std::set<std::string> names;
    for (const auto& [identifier, confidence] : labels) {
        (void)confidence;
        // Whole names are compared: "Golden_Retriever" becomes "golden retriever", which the term
        // "retriever" alone does not match.
        std::string name = lowercased(identifier);
        std::replace(name.begin(), name.end(), '_', ' ');
        names.insert(std::move(name));
    }
    auto isLabel = [&](const std::string& term) { return names.contains(term); };
    return allItems ? std::all_of(terms.begin(), terms.end(), isLabel) : std::any_of(terms.begin(), terms.end(), isLabel);
}

std::string ImageVisionCommand::commandToString() const {
    const char* phrase = notTag() ? (allItems() ? "image excludes all " : "image excludes ")
                                  : (allItems() ? "image is " : "image includes ");
    return phrase + quotedQueryWord(searchString());
}

std::string ImageVisionCommand::commandExample() const {
    return std::string(allItems() ? "image is" : "image includes") + " \"**" + searchString() + "**\"";
}

CommandApplyResult ImageVisionCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                       const QueryContainer& query) {
    (void)feedback;
    (void)query;
    const bool shows = labelsMatch(searchWordsForFile(result.path()), terms(searchString()), allItems());
    // A file without labels shows nothing, so the plain command excludes it and the notTag one
    // accepts it.
    return shows != notTag() ? CommandApplyResult::accept : CommandApplyResult::exclude;
}

std::optional<std::string> ImageVisionCommand::commandUnavailableReason() const {
    if (imageRecognitionAvailable()) return std::nullopt;
    return kImageRecognitionUnavailable;
}

// The search string and notTag may differ; only allItems separates the two kinds.
bool ImageVisionCommand::isReplaceableWith(const Command& other) const {
    const auto* image = dynamic_cast<const ImageVisionCommand*>(&other);
    return image != nullptr && image->allItems() == allItems();
}

const std::vector<std::string>& ImageVisionFactory::commandNames() const {
    static const std::vector<std::string> names = {"ImageVision", "ImageVisionAllItems"};
    return names;
}

std::shared_ptr<Command> ImageVisionFactory::create(const std::string& commandName, const std::vector<std::any>& args,
                                                    const CommandFlags& flags) const {
    const auto* token = argumentAt<SentenceComponent>(args);
    if (token == nullptr || ImageVisionCommand::terms(token->textLowered).empty()) return nullptr;
    // A missing flag, or a value other than "1", leaves the verdict uninverted.
    const auto flag = flags.find("not");
    const bool notTag = flag != flags.end() && flag->second == "1";
    // The longer name is looked for because "ImageVision" is also contained in
    // "ImageVisionAllItems".
    return std::make_shared<ImageVisionCommand>(commandName.find("ImageVisionAllItems") != std::string::npos,
                                                token->textLowered, notTag);
}

}  // namespace corvix
