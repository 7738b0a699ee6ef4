#pragma once
// The inside command: "inside ~/Documents" keeps the found items that lie in
// that folder, at any depth, the folder itself included; "inside Documents" (a
// bare folder text) keeps the items whose containing folder's path holds the
// text anywhere, compared without regard to case.
//
// An absolute path ("/..." or "~...") is fixed when the command is made: its
// symbolic links are resolved, and the test compares whole path components
// exactly (case counts, as it does on the file system). When it names an existing folder, the parsed query also narrows
// the search location to it (absoluteScopePath / absoluteScopeURL), unless the
// caller's allowed roots leave it out; the test itself only ever narrows, so a
// query holding this command never reaches beyond the location it is given.

#include "Corvix/Language/Command.h"
#include "Corvix/commands/ObservableCommand.h"
#include "platform/foundation/URL.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class InsideCommand final : public Command, public ObservableCommand {
public:
    static constexpr std::string_view kRowLabel = "Inside";

    // `path` as typed: "~", "~/x", "~user/x" and "/x" are absolute; anything
    // else is a bare folder text. Resolves the symbolic links of an absolute
    // path on the calling thread.
    explicit InsideCommand(std::string path);

    // The folder text as typed (case kept, "~" not expanded). Editable (main
    // thread): the canonical text and the bare-text test follow an edit, the
    // absolute form keeps the folder the command was made with.
    const std::string& insidePath() const { return insidePath_.get(); }
    void setInsidePath(std::string path) { update(insidePath_, std::move(path)); }
    Published<std::string>& insidePathPublisher() { return insidePath_; }

    // The typed text, after "~" expansion, began with "/".
    bool isAbsolutePath() const { return isAbsolutePath_; }
    // The absolute folder with its symbolic links resolved, no trailing "/";
    // none for a bare folder text.
    const std::optional<std::string>& absoluteScopePath() const { return absoluteScopePath_; }
    // A folder URL of absoluteScopePath when that is an existing folder now
    // (asks the disk at every call); none otherwise.
    std::optional<platform::URL> absoluteScopeURL() const;

    // "inside " and the folder text, in quotes when it must be ("inside \"My Files\"").
    std::string commandToString() const override;
    std::string commandExample() const override { return "inside **folder**"; }
    // Absolute form: accept the folder and everything below it. Bare text:
    // accept when the item's containing folder's path holds the text. Never skip.
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandSupportsBooleanCombination() const override { return true; }
    // Another inside command of exactly the same folder text (case counts).
    bool isReplaceableWith(const Command& other) const override;
    // Made anew from the current folder text.
    std::shared_ptr<Command> copy() const override { return std::make_shared<InsideCommand>(insidePath()); }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::Inside; }
    std::string debugDescription() const override { return {}; }

    bool operator==(const InsideCommand& other) const { return insidePath() == other.insidePath(); }

private:
    Published<std::string> insidePath_;
    bool isAbsolutePath_ = false;
    std::optional<std::string> absoluteScopePath_;
    // absoluteScopePath ending in exactly one "/"; empty for a bare folder text.
    std::string absoluteBase_;
};

class InsideCommandFactory final : public CommandFactory {
public:
    // inside.
    const std::vector<std::string>& commandNames() const override;
    // A command of the first argument's text as typed (a query token); none otherwise.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;
};

}  // namespace corvix
