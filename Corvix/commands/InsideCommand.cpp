/*
 * Keeps or drops found items by the folder they lie in, and makes the command from a query token.
 * The constructor decides once whether the text is absolute and, if so, stores the resolved folder
 * and the prefix that commandImpApply() compares. For a bare text both stay unset, and the test
 * looks for the current text in the item's folder path instead.
 */
#include "Corvix/commands/InsideCommand.h"

#include "Corvix/Language/QueryWord.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/commands/FactoryArguments.h"
#include "Corvix/core/CommonExtensions.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/search/RealPath.h"
#include "Corvix/search/SearchResult.h"

#include <filesystem>

namespace corvix {

InsideCommand::InsideCommand(std::string path) : insidePath_(std::move(path)) {
    // Read back through insidePath(), since `path` has been moved from by now.
    const std::string expanded = expandingTildeInPath(insidePath());
    if (!expanded.starts_with('/')) return;
    isAbsolutePath_ = true;
    // As the engines compare folders: links resolved where the path exists.
    absoluteScopePath_ = realFolderPath(expanded);
    std::string base = *absoluteScopePath_;
    // The root "/" already ends in the separator: a second one would make the prefix "//", and
    // "/usr/" would no longer pass.
    if (!base.ends_with('/')) base += '/';
    absoluteBase_ = std::move(base);
}

std::optional<platform::URL> InsideCommand::absoluteScopeURL() const {
    if (!absoluteScopePath_) return std::nullopt;
    std::error_code error;
    // A link to a folder counts as the folder.
    if (!std::filesystem::is_directory(*absoluteScopePath_, error)) return std::nullopt;
    return platform::URL::fileURL(*absoluteScopePath_, true);
}

std::string InsideCommand::commandToString() const { return "inside " + queryWord(insidePath()); }

CommandApplyResult InsideCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                  const QueryContainer& query) {
    (void)feedback;
    (void)query;
    const std::string path = result.path();
    if (isAbsolutePath_) {
        // The "/" after the item's own path lets the folder itself pass and
        // keeps "/a/bc" out of "/a/b/". Case counts: "/data/Work" and
        // "/data/work" are two folders here.
        return (path + "/").starts_with(absoluteBase_) ? CommandApplyResult::accept : CommandApplyResult::exclude;
    }
    // The item's own name is cut off first: for "docs", "/a/Docs/x.txt" passes by its folder
    // "/a/docs", while "/a/docs.txt" leaves only "/a" and is excluded.
    const std::string folder = lowercased(deletingLastPathComponent(path));
    return folder.find(lowercased(insidePath())) != std::string::npos ? CommandApplyResult::accept
                                                                     : CommandApplyResult::exclude;
}

// Compares the typed texts, not the resolved folders, so "~/x" and the same folder written out in
// full do not replace each other.
bool InsideCommand::isReplaceableWith(const Command& other) const {
    const auto* inside = dynamic_cast<const InsideCommand*>(&other);
    return inside != nullptr && inside->insidePath() == insidePath();
}

const std::vector<std::string>& InsideCommandFactory::commandNames() const {
    static const std::vector<std::string> names = {"inside"};
    return names;
}

std::shared_ptr<Command> InsideCommandFactory::create(const std::string& commandName, const std::vector<std::any>& args,
                                                      const CommandFlags& flags) const {
    (void)commandName;
    (void)flags;
    const auto* token = argumentAt<SentenceComponent>(args);
    if (token == nullptr) return nullptr;
    return std::make_shared<InsideCommand>(token->textOriginalCase);
}

}  // namespace corvix
