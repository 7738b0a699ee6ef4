#pragma once
// The kind command: keeps the found items of one kind ("is pdf", "is image").
// "file" and "folder" decide by the item's directory flag alone; a kind word
// of the table passes items whose MIME type matches that row; any item not yet
// passed still passes when its kind text or its extension's type information
// mentions the word, unless the table gives its type another kind of content
// (a disk image is no image, though its description says "image").

#include "Corvix/Language/Command.h"
#include "Corvix/Language/SentenceTemplate.h"
#include "Corvix/commands/ObservableCommand.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

// One row of the kind table.
struct KindRow {
    // The MIME type patterns ("image/*") of the types of the kind.
    std::vector<std::string> patterns;
    // Whether a type that inherits from a matching type is of the kind too. Only
    // for kinds that hold whole families: shared-mime-info also files a format
    // under the one it is stored in (an OpenDocument file under zip, JSON under
    // JavaScript), which does not make a spreadsheet an archive.
    bool includesSubtypes = false;
    // Whether the kind says how an item is stored (as characters, as bytes, as a
    // link) rather than what it holds, so that an item of such a kind may still be
    // of any other kind.
    bool isStorageKind = false;
};

class UTICommand final : public Command, public ObservableCommand {
public:
    // Kind word -> the types of that kind. Built once on first use, read-only
    // afterwards; any thread. No kind word begins another.
    static const std::map<std::string, KindRow>& specialCaseToUTI();
    // The kind words in the order of the user's locale (the editor's menu).
    static std::vector<std::string> sortedKindWords();

    explicit UTICommand(std::string wantedUTI);

    const std::string& wantedUTI() const { return wantedUTI_.get(); }
    void setWantedUTI(std::string word) { update(wantedUTI_, std::move(word)); }

    // "is pdf".
    std::string commandToString() const override;
    // "is **pdf**".
    std::string commandExample() const override;
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandSupportsBooleanCombination() const override { return true; }
    // Another kind command with exactly the same word.
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override;
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::Kind; }
    std::string debugDescription() const override { return {}; }

    bool operator==(const UTICommand& other) const { return wantedUTI() == other.wantedUTI(); }

private:
    Published<std::string> wantedUTI_;
};

class UTICommandFactory final : public CommandFactory {
public:
    // uti.
    const std::vector<std::string>& commandNames() const override;
    // A kind command of the first argument (a String); none otherwise.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;

    // "~uti": the first token's lower-cased text, unless it is "folder",
    // "content", "locked" or "unlocked", or the beginning of a longer kind word
    // that is no kind word itself.
    static std::optional<VariableParserResult> utiVariable(TokenSpan words);
    // "~utiCompletor": the first kind word, in sorted order, that completes the first token.
    static std::optional<std::string> autoCompletor(TokenSpan input);
};

}  // namespace corvix
