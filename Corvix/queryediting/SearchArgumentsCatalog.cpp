/*
 * Builds the rows that offer query conditions and works out the query text that follows from
 * picking one. A row's example phrase is parsed into a command, which is compared with the
 * commands parsed out of the current query; that one comparison decides both whether a row counts
 * as active and whether picking it removes or inserts. No state is kept between calls: the query
 * comes in as text and goes back as text, with the piece to select named as text too. Turning that
 * piece into byte offsets is a separate step on the finished text.
 */
#include "Corvix/queryediting/SearchArgumentsCatalog.h"

#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/commands/DateCommand.h"
#include "Corvix/commands/FileOrFolderCommand.h"
#include "Corvix/commands/LabelCommand.h"
#include "Corvix/queryediting/QueryEditor.h"

#include <typeinfo>

namespace corvix {

// Defined outside the header because comparing the vectors needs a complete SearchCriterion, which
// is only declared at the point where Submenu is defined there. The same holds for moving the
// items in submenu().
bool CriterionKind::Submenu::operator==(const Submenu& other) const { return items == other.items; }

CriterionKind CriterionKind::submenu(std::vector<SearchCriterion> items) { return {Submenu{std::move(items)}}; }

namespace {

SearchCriterion commandRow(std::string title, std::string example) {
    return {std::move(title), CriterionKind::command(std::move(example))};
}
SearchCriterion divider() { return {"", CriterionKind::divider()}; }

// The command among `commands` that the row of `example` stands for, or null.
std::shared_ptr<Command> commandLike(const Command& example, const std::vector<std::shared_ptr<Command>>& commands) {
    for (const auto& q : commands) {
        // The types must be exactly equal, so a command of a derived class does not match. This is
        // also what makes the static_casts below valid.
        if (typeid(*q) != typeid(example)) continue;
        // Content searches match whatever text they look for: the row with "text" is in force for
        // a query that searches for "invoice".
        if (typeid(example) == typeid(ContentSearchCommand)) return q;
        // "is file" and "is folder" are two rows of one command: each is in
        // force only for its own setting, so choosing the other replaces it.
        if (const auto* file = dynamic_cast<const FileOrFolderCommand*>(&example)) {
            if (static_cast<const FileOrFolderCommand&>(*q).type() == file->type()) return q;
            continue;
        }
        // One row stands for every span of its date: "after 2023" is a
        // modification date as much as "today" is.
        if (const auto* date = dynamic_cast<const DateCommand*>(&example)) {
            if (static_cast<const DateCommand&>(*q).what() == date->what()) return q;
            continue;
        }
        // The remaining command types decide for themselves, with the example asked about the
        // query's command and not the other way round.
        if (example.isReplaceableWith(*q)) return q;
    }
    return nullptr;
}

// Takes the example's command out of the query when one like it is in force,
// else puts it in: written as its example (selected afterwards), or in its
// canonical text with the tag name of a tag command selected.
std::optional<ToggledQuery> toggled(std::string_view current, std::string_view example, bool useExample) {
    const auto c = SearchArgumentsCatalog::commandForExample(example);
    if (!c) return std::nullopt;
    QueryEditor editor(current);
    if (commandLike(*c, editor.current().commandsFoundInQuery)) {
        // Every one like it goes ("max depth 2 max depth 7" as one).
        while (const auto active = commandLike(*c, editor.current().commandsFoundInQuery)) {
            // The count covers every command of the query, so it has to be taken again each round,
            // after the last removal. The shared pointer in `active` keeps the command alive while
            // remove changes the query it came from.
            const auto before = editor.current().commandsFoundInQuery.size();
            editor.remove(*active);
            if (editor.current().commandsFoundInQuery.size() >= before) break;  // never loops on a text that keeps it
        }
        // A removal leaves nothing to select, hence the empty second member.
        return ToggledQuery{editor.string(), {}};
    }
    editor.insert(c, useExample);
    if (useExample) return ToggledQuery{editor.string(), c->commandExample()};
    const auto* tag = dynamic_cast<const LabelCommand*>(c.get());
    // A phrase that parsed into something other than a tag command still gets a selection: its
    // whole canonical text.
    return ToggledQuery{editor.string(), tag ? tag->labelName() : c->commandToString()};
}

}  // namespace

// Example: "a **b** c" has its markers at 2 and 5, so the text becomes "a b c" with the selection
// at 2, length 1. A marker pair wins over `autoSelect`, which is then not looked at.
QueryTextSelection resolveAutoSelect(std::string_view text, std::string_view autoSelect) {
    const auto first = text.find("**");
    // Searching from first + 2 keeps the markers from overlapping: "***" holds no pair, while
    // "****" is a pair around an empty selection. Without a first marker `second` is npos too, so
    // one test covers both cases.
    const auto second = first == std::string_view::npos ? first : text.find("**", first + 2);
    if (second != std::string_view::npos) {
        // Only the marker pair goes: a "**" the user typed elsewhere is a wildcard of theirs.
        std::string out(text.substr(0, first));
        out += text.substr(first + 2, second - first - 2);
        out += text.substr(second + 2);
        return {std::move(out), std::make_pair(first, second - first - 2)};
    }
    QueryTextSelection result{std::string(text), std::nullopt};
    // Finding an empty string succeeds at offset 0, so without this test an empty `autoSelect`
    // would give a zero-length selection instead of none.
    if (!autoSelect.empty()) {
        if (const auto at = text.find(autoSelect); at != std::string_view::npos) result.selection = {at, autoSelect.size()};
    }
    return result;
}

// The order here is the order of the rows. Each example phrase has to parse into at least one
// command; otherwise its row would never show as active and picking it would change nothing.
std::vector<SearchCriterion> SearchArgumentsCatalog::criteria(SearchArgumentsContext context, bool isAppStore,
                                                              bool imageRecognitionAvailable) {
    std::vector<SearchCriterion> rows{
        {"Show Invisible Items", CriterionKind::option(SearchOption::showInvisibleItems)},
        divider(),
        commandRow("Size Larger Than", ": bigger than 100mb"),
        commandRow("Size Smaller Than", ": smaller than 100mb"),
        commandRow("Size Approximately", ": about 1mb"),
        commandRow("Size Is Exactly", ": exact size 1024b"),
        divider(),
        commandRow("Date Modified", ": modified today"),
        commandRow("Date Created", ": created before 2024"),
        divider(),
        commandRow("File Extension", ": .jpg"),
        commandRow("Excluding File Extension", ": not .jpg"),
        {"File or Folder", CriterionKind::submenu({commandRow("is file", ": is file"),
                                                  commandRow("is folder", ": is folder")})},
        commandRow("Locked", ": locked"),
        {"Labels and Tags", CriterionKind::tags()},
        {"Kind", CriterionKind::submenu({
                     commandRow("is app", ": is app"),
                     commandRow("is audio", ": is audio"),
                     commandRow("is image", ": is image"),
                     commandRow("is pdf", ": is pdf"),
                     commandRow("is text", ": is text"),
                     commandRow("is video", ": is video"),
                     commandRow("Using a Content Type (MIME Type)", ": is application/json"),
                 })},
        divider(),
        commandRow("Exact Name", ": exact"),
        commandRow("Whole Words", ": whole words"),
        divider(),
        {"Name or Path Length", CriterionKind::submenu({
                                    commandRow("Max Name Length", ": max name length 20"),
                                    commandRow("Min Name Length", ": min name length 5"),
                                    divider(),
                                    commandRow("Max Path Length", ": max path length 100"),
                                    commandRow("Min Path Length", ": min path length 10"),
                                })},
        commandRow("Maximum Folder Depth", ": max depth 4"),
        divider(),
        commandRow("Inside Folder", ": inside Documents"),
        commandRow("Excluding Folder", ": excluding folder Backups"),
        commandRow("Case Sensitive", ": case sensitive"),
        divider(),
    };
    // The query editor gets a row that toggles a command in the query, the search window one that
    // asks for the configuration instead and so has no example to be active for.
    if (context == SearchArgumentsContext::queryEditor) {
        rows.push_back(commandRow("Text Content", ": content \"text\""));
    } else {
        rows.push_back({"Text Content...", CriterionKind::config(ConfigAction::textContent)});
    }
    if (!isAppStore) rows.push_back(commandRow("Mail Search", ": mailsearch \"text\""));
    rows.push_back({"Match Similar Sounding Words (Slow)", CriterionKind::option(SearchOption::soundex)});
    rows.push_back(divider());
    // The group brings its own closing divider, because one was just added above it. Leaving the
    // group out therefore never puts two dividers next to each other.
    if (imageRecognitionAvailable) {
        rows.push_back({"Image Recognition", CriterionKind::submenu({
                                                 commandRow("Image is", ": image is dog"),
                                                 commandRow("Image includes", ": image includes cat"),
                                                 divider(),
                                                 {"Show Categories...", CriterionKind::config(ConfigAction::imageRecognition)},
                                             })});
        rows.push_back(divider());
    }
    rows.push_back(commandRow("Author", ": author \"mara quell\""));
    rows.push_back(commandRow("Metadata", ": metadata \"comedy\""));
    rows.push_back(divider());
    rows.push_back({"Show Command Reference", CriterionKind::config(ConfigAction::commandReference)});
    return rows;
}

// Of a phrase that holds several commands only the first counts, both for the comparison and for
// what toggled inserts.
std::shared_ptr<Command> SearchArgumentsCatalog::commandForExample(std::string_view example) {
    const auto query = QueryEditor::parse(example);
    if (query.commandsFoundInQuery.empty()) return nullptr;
    return query.commandsFoundInQuery.front();
}

bool SearchArgumentsCatalog::isCommandActive(std::string_view example, std::string_view query) {
    const auto c = commandForExample(example);
    return c && commandLike(*c, QueryEditor::parse(query).commandsFoundInQuery);
}

std::optional<ToggledQuery> SearchArgumentsCatalog::toggledQuery(std::string_view current, std::string_view example) {
    return toggled(current, example, true);
}

std::string SearchArgumentsCatalog::tagExample(std::string_view name) {
    std::string phrase = ": tag \"";
    for (const char ch : name) {
        // The name `a"b` becomes `: tag "a\"b"`. Backslashes need the escape as well: a name
        // ending in one would otherwise escape the closing quote.
        if (ch == '"' || ch == '\\') phrase += '\\';
        phrase += ch;
    }
    return phrase + "\"";
}

std::optional<ToggledQuery> SearchArgumentsCatalog::toggledTagQuery(std::string_view current, std::string_view name) {
    return toggled(current, tagExample(name), false);
}

}  // namespace corvix
