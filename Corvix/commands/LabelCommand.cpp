/*
 * Tests found items against one tag name and builds that test from a parsed phrase. The factory
 * stores the token's lower-cased text, and the test lower-cases both sides again because
 * setLabelName can store a name in any case. Both forms share one lookup, and the flag only turns
 * its outcome round. No tags are kept between calls, so each test of a named tag reads the item's
 * tags anew.
 */
#include "Corvix/commands/LabelCommand.h"

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/QueryWord.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/commands/FactoryArguments.h"
#include "Corvix/search/SearchResult.h"
#include "Corvix/stores/LabelTagManager.h"
#include "platform/foundation/ExtendedAttributes.h"

#include <algorithm>

namespace corvix {

LabelCommand::LabelCommand(std::string labelName, bool notTag) : labelName_(std::move(labelName)), notTag_(notTag) {}

std::string LabelCommand::commandToString() const {
    return std::string(notTag() ? "not tag " : "tag ") + queryWord(labelName());
}

std::string LabelCommand::commandExample() const {
    return std::string(notTag() ? "not tag **" : "tag **") + labelName() + "**";
}

CommandApplyResult LabelCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                 const QueryContainer& query) {
    (void)feedback;
    (void)query;
    bool found = false;
    if (!labelName().empty()) {
        const std::string wanted = lowercased(labelName());
        // Tags that cannot be read become an empty list, so such an item is excluded by "tag red"
        // and accepted by "not tag red".
        const std::vector<std::string> tags = platform::readTagNames(result.path()).value_or(std::vector<std::string>());
        found = std::any_of(tags.begin(), tags.end(), [&](const std::string& tag) { return lowercased(tag) == wanted; });
    }
    // Works as an exclusive or: for an item tagged Red, "tag red" compares true with false and
    // accepts, while "not tag red" compares true with true and excludes.
    return found != notTag() ? CommandApplyResult::accept : CommandApplyResult::exclude;
}

bool LabelCommand::isReplaceableWith(const Command& other) const {
    const auto* label = dynamic_cast<const LabelCommand*>(&other);
    // The names are compared as stored, so "Red" and "red" differ here although both match the
    // same items.
    return label != nullptr && label->labelName() == labelName() && label->notTag() == notTag();
}

std::shared_ptr<Command> LabelCommand::copy() const { return std::make_shared<LabelCommand>(labelName(), notTag()); }

const std::vector<std::string>& LabelCommandFactory::commandNames() const {
    static const std::vector<std::string> names = {"label", "labelExcluding"};
    return names;
}

std::shared_ptr<Command> LabelCommandFactory::create(const std::string& commandName, const std::vector<std::any>& args,
                                                     const CommandFlags& flags) const {
    (void)flags;
    const auto* token = argumentAt<SentenceComponent>(args);
    if (token == nullptr) return nullptr;
    return std::make_shared<LabelCommand>(token->textLowered, commandName == "labelExcluding");
}

std::optional<std::string> LabelCommandFactory::autoCompletor(TokenSpan inputWords) {
    std::vector<std::string> candidates = LabelTagManager::shared().tagsForDisplay();
    // Lower-cased to meet the typed token's textLowered on equal terms, so the completion offered
    // is lower case too.
    for (auto& candidate : candidates) candidate = lowercased(candidate);
    const std::optional<std::string> typed =
        inputWords.empty() ? std::nullopt : std::optional<std::string>(inputWords.front().textLowered);
    return LanguageParse::possibleCompletion(typed, candidates);
}

}  // namespace corvix
