/*
 * Turns the choice of a match kind into changes of the name text and of the query. Starts and ends
 * are expressed as stars on the words themselves, while an exact name is a command in the query,
 * so a caller needs both the rewritten words and the changed query. The rewriter scans the text
 * character by character, collects words and passes each through the star logic.
 */
#include "Corvix/queryediting/NameWords.h"

#include "Corvix/Language/UnicodeText.h"
#include "Corvix/commands/ExactNameCommand.h"
#include "Corvix/queryediting/QueryEditor.h"

namespace corvix {

std::string_view matchKindTitle(MatchKind kind) {
    switch (kind) {
        case MatchKind::contains: return "contains";
        case MatchKind::isExactly: return "is";
        case MatchKind::startsWith: return "starts with";
        case MatchKind::endsWith: return "ends with";
    }
    return "contains";
}

std::optional<MatchKind> matchKindFromTitle(std::string_view title) {
    for (const auto kind : kAllMatchKinds) {
        if (matchKindTitle(kind) == title) return kind;
    }
    return std::nullopt;
}

// Words without a star already mean "contains", so that choice is offered only when there is a
// star to take away: enabled for "rep*", disabled for "rep".
bool matchKindDisabled(MatchKind kind, std::string_view text) {
    switch (kind) {
        case MatchKind::contains: return text.empty() || text.find('*') == std::string_view::npos;
        case MatchKind::isExactly: return false;
        case MatchKind::startsWith:
        case MatchKind::endsWith: return text.empty();
    }
    return false;
}

namespace {

bool isOperatorWord(std::string_view token) {
    std::string lower(token);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "and" || lower == "or" || token == "NOT";
}

// Old stars come off first, so changing the kind does not pile them up: "*cat" becomes "cat*" for
// startsWith. A starred operator word such as "*or*" is returned untouched, since without its
// stars it would turn into an operator.
std::string starred(std::string_view token, MatchKind kind) {
    std::string core(token);
    if (core.starts_with("*")) core.erase(0, 1);
    if (core.ends_with("*")) core.pop_back();
    if (isOperatorWord(core)) return std::string(token);
    switch (kind) {
        case MatchKind::endsWith: return "*" + core;
        case MatchKind::startsWith: return core + "*";
        case MatchKind::contains:
        case MatchKind::isExactly: break;
    }
    return core;
}

// A word with any parentheses at its ends kept off the stars: "(a" -> "(" + a*.
std::string rewriteWord(std::string_view token, MatchKind kind) {
    std::size_t begin = 0;
    std::size_t end = token.size();
    while (begin < end && token[begin] == '(') ++begin;
    while (end > begin && token[end - 1] == ')') --end;
    // A word of parentheses alone must not reach starred(), which would add a star to the empty
    // rest.
    if (begin == end) return std::string(token);
    return std::string(token.substr(0, begin)) + starred(token.substr(begin, end - begin), kind) +
           std::string(token.substr(end));
}

}  // namespace

std::string modifyNameTokens(std::string_view text, MatchKind kind) {
    if (text.empty()) return {};
    const CharacterList characters{std::string(text)};
    std::string out;
    std::string token;
    bool inQuotes = false;
    auto flush = [&] {
        if (!token.empty()) out += rewriteWord(token, kind);
        token.clear();
    };
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string_view c = characters[i];
        if (inQuotes) {
            out += c;
            // The character after a backslash is copied unseen, so an escaped quote does not end
            // the phrase.
            if (c == "\\" && i + 1 < characters.size()) {
                out += characters[++i];
            } else if (c == "\"") {
                inQuotes = false;
            }
        } else if (c == "\"" && token.empty()) {
            // A quoted phrase is one name the user typed as it stands.
            inQuotes = true;
            out += c;
        } else if (isWhitespaceCharacter(c)) {
            flush();
            out += c;
        } else {
            token += c;
        }
    }
    // The last word has no white space after it and would be lost without this.
    flush();
    return out;
}

QueryContainer queryForMatchKind(const QueryContainer& query, MatchKind kind) {
    QueryEditor editor(query.rawString());
    const auto exact = std::make_shared<ExactNameCommand>();
    if (kind == MatchKind::isExactly) {
        editor.insert(exact, false);
    } else {
        // The new command is not one of the query's own, so the editor removes by class and
        // replaceability instead of by id.
        editor.remove(*exact);
    }
    return editor.current();
}

std::string nameWordsLabel(const QueryContainer& query, std::string_view nameText) {
    if (query.findCommand<ExactNameCommand>()) return "Name is:";
    if (nameText.find('*') != std::string_view::npos) return "Name:";
    return "Name contains:";
}

}  // namespace corvix
