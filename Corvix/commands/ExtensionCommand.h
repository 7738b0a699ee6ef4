#pragma once
// The extension command: ".pdf" keeps the found items whose name ends in that
// extension, "not .pdf" leaves them out. The wanted extension is compared as a
// suffix of the name without regard to case, so a double extension
// (".tar.gz") works; an item without an extension fails the positive form and
// passes the negated one. Folders are tested like files.

#include "Corvix/Language/Command.h"
#include "Corvix/Language/SentenceTemplate.h"
#include "Corvix/commands/ObservableCommand.h"

#include <optional>
#include <string>
#include <vector>

namespace corvix {

class ExtensionCommand final : public Command, public ObservableCommand {
public:
    // The extension is lower-cased and loses one leading period.
    ExtensionCommand(std::string wantedFileNameExtension, bool notExtension);

    const std::string& wantedFileNameExtension() const { return wantedFileNameExtension_.get(); }
    bool isNot() const { return not_.get(); }
    // Stores the text lower-cased, without one leading period (what the editor types).
    void setWantedFileNameExtension(std::string extension);
    void setNot(bool notExtension) { update(not_, notExtension); }

    // ".pdf", or "not .pdf".
    std::string commandToString() const override;
    // ".**pdf**", or "not .**pdf**".
    std::string commandExample() const override;
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    // The positive form adds the extension (without its period) to the search words.
    std::vector<std::string> commandImpExtraSearchStrings() const override;
    // ".pdf", whatever the form.
    std::vector<std::string> commandExtraHighlightStrings() const override;
    bool commandSupportsBooleanCombination() const override { return true; }
    // Another extension command of the same form, whatever its extension.
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override;
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::Extensions; }
    std::string debugDescription() const override { return {}; }

    bool operator==(const ExtensionCommand& other) const {
        return wantedFileNameExtension() == other.wantedFileNameExtension() && isNot() == other.isNot();
    }

private:
    Published<std::string> wantedFileNameExtension_;
    Published<bool> not_;
};

class ExtensionCommandFactory final : public CommandFactory {
public:
    // extension, extensionNot.
    const std::vector<std::string>& commandNames() const override;
    // An extension command of the first argument (a String from "~extension",
    // or a word, with or without its period), negated for any name but
    // extension; none otherwise.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;

    // "~extension": a first token that begins with a period, without that period.
    static std::optional<VariableParserResult> extensionVariable(TokenSpan words);
};

}  // namespace corvix
