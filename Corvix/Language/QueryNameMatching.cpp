// Whether a found item's name satisfies the query's words, and whether its
// path lies where the query searches. The engines call these for every
// candidate, on their own queues.

#include "Corvix/Language/QueryContainer.h"

#include "Corvix/Language/Soundex.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/core/FSUtilities.h"

#include <algorithm>

namespace corvix {

namespace {

// The text up to its first full stop ("Calculator.app" gives "Calculator").
std::string_view beforeFirstFullStop(std::string_view text) { return text.substr(0, text.find('.')); }

}  // namespace

std::vector<std::string> QueryContainer::wholeWordsFromFileName(std::string_view name) {
    return corvix::wholeWordsFromFileName(name);
}

BooleanExpr::EvalContext QueryContainer::makeEvalContext(bool diacriticInsensitive,
                                                         std::function<bool(int)> evaluateCommand) const {
    BooleanExpr::EvalContext ctx;
    ctx.caseSensitive = matchIsCaseSensitive;
    ctx.wholeWords = matchWholeWords;
    ctx.exactName = matchExactName;
    ctx.diacriticInsensitive = diacriticInsensitive || wantsDiacriticInsensitiveSearch_;
    ctx.wordsOfName = [](std::string_view name) { return corvix::wholeWordsFromFileName(name); };
    ctx.evaluateCommand = std::move(evaluateCommand);
    return ctx;
}

bool QueryContainer::booleanTreeMatches(std::string_view name, bool diacriticInsensitive,
                                        std::function<bool(int)> evaluateCommand) const {
    return matchExpr.matches(name, makeEvalContext(diacriticInsensitive, std::move(evaluateCommand)));
}

bool QueryContainer::fsItemNameStringIncludesWordsFromQuery(std::string_view name, bool diacriticInsensitive) const {
    if (!soundex_) return matchExpr.matches(name, makeEvalContext(diacriticInsensitive, nullptr));
    if (searchWordStringsSoundexValues_.empty()) return false;
    // Sound-alike names are cut at blanks, full stops and slashes only.
    const std::string last = lastPathComponent(name);
    std::size_t start = 0;
    while (start <= last.size()) {
        const std::size_t end = std::min(last.find_first_of(" ./", start), last.size());
        if (end > start) {
            const std::string code = Soundex::value(std::string_view(last).substr(start, end - start));
            if (std::find(searchWordStringsSoundexValues_.begin(), searchWordStringsSoundexValues_.end(), code) !=
                searchWordStringsSoundexValues_.end()) {
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

bool QueryContainer::isPossibleMatch(std::string_view name, bool diacriticInsensitive) const {
    if (!commandsFoundInQuery.empty()) {
        // A command may then admit an item whose name does not match.
        if (isORCommandSearch() || booleanExprUsesCommandOr()) return true;
        return fsItemNameStringIncludesWordsFromQuery(name, diacriticInsensitive);
    }
    if (searchWords.empty()) return false;
    return fsItemNameStringIncludesWordsFromQuery(name, diacriticInsensitive);
}

bool QueryContainer::pathIsInQueryLocation(std::string_view path, bool pathIsReal) const {
    // A caller's limit holds before every rule that could widen the location.
    if (allowedRoots_ && !isInsideAllowedRoots(path, pathIsReal)) return false;
    if (showAppsFromAnywhere_ && pathExtension(path) == "app") {
        const std::string name = lowercased(lastPathComponent(path));
        if (beforeFirstFullStop(name) == beforeFirstFullStop(baseStringLowercase_)) return true;
    }
    if (!whereLocation_) return true;
    if (!querySearchArguments.checkPathForResults) return true;
    return whereLocation_->pathIsInLocation(path, pathIsReal);
}

}  // namespace corvix
