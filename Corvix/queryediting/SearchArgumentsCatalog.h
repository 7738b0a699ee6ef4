#pragma once
// The "Add Criteria" catalogue: the named rows a user picks to add a condition
// without knowing the query syntax. A command row carries an example phrase in
// query syntax; choosing it puts the phrase after the colon, or takes the
// command out again when the query already holds one like it. Pure functions;
// the menu that shows the rows lives with the windows. Main thread.

#include "Corvix/Language/Command.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvix {

// The edition sold through a store has no mail search; the Linux build is never it.
inline constexpr bool kIsAppStore = false;

enum class SearchOption { showInvisibleItems, soundex };
enum class ConfigAction { textContent, imageRecognition, commandReference };
enum class SearchArgumentsContext { searchWindow, queryEditor };

struct SearchCriterion;

struct CriterionKind {
    struct Command {
        std::string example;
        bool operator==(const Command&) const = default;
    };
    struct Option {
        SearchOption option;
        bool operator==(const Option&) const = default;
    };
    struct Config {
        ConfigAction action;
        bool operator==(const Config&) const = default;
    };
    struct Submenu {
        std::vector<SearchCriterion> items;
        bool operator==(const Submenu& other) const;
    };
    struct Tags {
        bool operator==(const Tags&) const = default;
    };
    struct Divider {
        bool operator==(const Divider&) const = default;
    };
    std::variant<Command, Option, Config, Submenu, Tags, Divider> value;

    static CriterionKind command(std::string example) { return {Command{std::move(example)}}; }
    static CriterionKind option(SearchOption option) { return {Option{option}}; }
    static CriterionKind config(ConfigAction action) { return {Config{action}}; }
    static CriterionKind submenu(std::vector<SearchCriterion> items);
    static CriterionKind tags() { return {Tags{}}; }
    static CriterionKind divider() { return {Divider{}}; }

    bool operator==(const CriterionKind& other) const { return value == other.value; }
};

struct SearchCriterion {
    std::string title;  // "" for a divider
    CriterionKind kind;

    bool operator==(const SearchCriterion& other) const { return title == other.title && kind == other.kind; }
};

// The new query text after a row was chosen, and what the field selects then.
struct ToggledQuery {
    std::string query;
    std::string autoSelect;
    bool operator==(const ToggledQuery&) const = default;
};

// A text for the query field and the part of it to select (byte offsets).
struct QueryTextSelection {
    std::string text;
    std::optional<std::pair<std::size_t, std::size_t>> selection;  // start, length
    bool operator==(const QueryTextSelection&) const = default;
};

// What the query field shows for a chosen row: when the text holds a "**"
// followed later by another, those two are removed and the text between them
// is selected; otherwise the first occurrence of `autoSelect` is
// selected, and nothing when it is empty or absent.
QueryTextSelection resolveAutoSelect(std::string_view text, std::string_view autoSelect);

struct SearchArgumentsCatalog {
    // The catalogue, built anew on every call.
    static std::vector<SearchCriterion> criteria(SearchArgumentsContext context, bool isAppStore,
                                                 bool imageRecognitionAvailable);
    // The first command an example phrase parses into (a new one on every call), or null.
    static std::shared_ptr<Command> commandForExample(std::string_view example);
    // Whether the query already holds a command of the kind the phrase stands for.
    static bool isCommandActive(std::string_view example, std::string_view query);
    // The query after the row of `example` was chosen; none when the phrase is
    // no command.
    static std::optional<ToggledQuery> toggledQuery(std::string_view current, std::string_view example);
    // The phrase that toggles a tag condition: the name as one quoted token, so
    // that no tag name can bring other commands into the query.
    static std::string tagExample(std::string_view name);
    // Choosing a tag: like toggledQuery for the tag's phrase, but the tag goes
    // in written as its quoted canonical text (a command's example text shows
    // the name bare) and the field then selects the name.
    static std::optional<ToggledQuery> toggledTagQuery(std::string_view current, std::string_view name);
};

}  // namespace corvix
