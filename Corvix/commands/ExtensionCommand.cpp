/*
 * Tests file names against a wanted extension, in a positive and a negated form that share one
 * class and differ by a flag. A phrase's argument comes either from extensionVariable, already
 * without its period, or as a plain word; the factory accepts both and the constructor normalises
 * them. The stored extension has no period, so methods that need one put it back.
 */
#include "Corvix/commands/ExtensionCommand.h"

#include "Corvix/Language/QueryWord.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/search/SearchResult.h"

namespace corvix {

namespace {

std::string normalisedExtension(std::string_view text) {
    std::string extension = lowercased(text);
    // Takes off one period only: ".PDF" becomes "pdf" and ".tar.gz" becomes "tar.gz", whose inner
    // period must stay for the suffix test.
    if (extension.starts_with('.')) extension.erase(0, 1);
    return extension;
}

}  // namespace

ExtensionCommand::ExtensionCommand(std::string wantedFileNameExtension, bool notExtension)
    : wantedFileNameExtension_(normalisedExtension(wantedFileNameExtension)), not_(notExtension) {}

void ExtensionCommand::setWantedFileNameExtension(std::string extension) {
    // Goes through the same normalising as the constructor, because the item test compares with a
    // lower-cased name and adds the period itself.
    update(wantedFileNameExtension_, normalisedExtension(extension));
}

std::string ExtensionCommand::commandToString() const {
    return std::string(isNot() ? "not " : "") + queryWord("." + wantedFileNameExtension());
}

std::string ExtensionCommand::commandExample() const {
    return std::string(isNot() ? "not .**" : ".**") + wantedFileNameExtension() + "**";
}

CommandApplyResult ExtensionCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                     const QueryContainer& query) {
    (void)feedback;
    (void)query;
    const std::string path = result.path();
    bool matches = false;
    const std::string& wanted = wantedFileNameExtension();
    // An empty wanted extension matches nothing, so the positive form then excludes each item and
    // the negated form accepts each.
    if (!wanted.empty() && !pathExtension(path).empty()) {
        // The name must keep a stem before the wanted extension: ".pdf" alone is
        // a hidden file without one.
        const std::string name = lowercased(lastPathComponent(path));
        const std::string suffix = "." + wanted;
        // For "a.tar.gz" and "tar.gz" the name has 8 characters against 7 in the suffix, so it
        // matches; ".pdf" has 4 against 4 and does not.
        matches = name.size() > suffix.size() && name.ends_with(suffix);
    }
    // Works as an exclusive or: a match passes the positive form and fails the negated one, and a
    // miss does the reverse.
    return matches != isNot() ? CommandApplyResult::accept : CommandApplyResult::exclude;
}

std::vector<std::string> ExtensionCommand::commandImpExtraSearchStrings() const {
    // The negated form adds no search word, since the items it keeps are those without the
    // extension.
    if (isNot()) return {};
    return {wantedFileNameExtension()};
}

std::vector<std::string> ExtensionCommand::commandExtraHighlightStrings() const { return {"." + wantedFileNameExtension()}; }

bool ExtensionCommand::isReplaceableWith(const Command& other) const {
    const auto* extension = dynamic_cast<const ExtensionCommand*>(&other);
    // ".pdf" can be replaced by ".txt" but not by "not .pdf", as the two forms ask for opposite
    // things.
    return extension != nullptr && extension->isNot() == isNot();
}

std::shared_ptr<Command> ExtensionCommand::copy() const {
    return std::make_shared<ExtensionCommand>(wantedFileNameExtension(), isNot());
}

const std::vector<std::string>& ExtensionCommandFactory::commandNames() const {
    static const std::vector<std::string> names = {"extension", "extensionNot"};
    return names;
}

std::shared_ptr<Command> ExtensionCommandFactory::create(const std::string& commandName, const std::vector<std::any>& args,
                                                         const CommandFlags& flags) const {
    (void)flags;
    if (args.empty()) return nullptr;
    std::string extension;
    if (const auto* written = std::any_cast<std::string>(&args.front())) {
        extension = *written;
    } else if (const auto* word = std::any_cast<SentenceComponent>(&args.front())) {
        // A word after "extension" may leave out the period: "extension pdf".
        extension = word->textLowered;
    } else {
        return nullptr;
    }
    // A lone period is refused here, whether it arrives as "." in a word or as an empty string
    // from extensionVariable; normalising would leave no extension to test.
    if (extension.empty() || extension == ".") return nullptr;
    return std::make_shared<ExtensionCommand>(std::move(extension), commandName != "extension");
}

std::optional<VariableParserResult> ExtensionCommandFactory::extensionVariable(TokenSpan words) {
    if (words.empty()) return std::nullopt;
    const std::string& text = words.front().textLowered;
    if (!text.starts_with('.')) return std::nullopt;
    // The text is already lower-cased; for ".pdf" the value is "pdf", and for a lone "." it is
    // empty, which create turns down.
    return VariableParserResult(text.substr(1), 1);
}

}  // namespace corvix
