#pragma once
// The phrase templates as the build step parsed them, so that the program does
// not tokenise its 350-odd template lines (grapheme clusters, case mapping and
// normalisation through ICU) at every start. The build step
// (resources/TemplateResourceTool.cpp) parses the same lines with the same code
// as the loader of the text form and writes what each template holds; the
// program turns the tables back into templates without reading any text.
//
// Every text is a piece of one shared text, so the tables hold no pointers
// (nothing to relocate at start-up).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvix {

// A piece of PrebuiltTemplates::text.
struct PrebuiltText {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// One phrase word of a template: its token and what matching works out for it.
struct PrebuiltTemplateWord {
    PrebuiltText textLowered;
    PrebuiltText textOriginalCase;
    std::int32_t positionLower = 0;   // the token's place in its line, in characters
    std::int32_t positionUpper = 0;
    std::uint8_t isAfterAColon = 0;
    std::uint8_t wasInQuotes = 0;
    std::uint8_t wildcard = 0;        // SentenceComponent::Wildcard
    std::int32_t wordCharacterCount = 0;
    PrebuiltText keywordCharacters;   // keyword: its lower-cased text in form C without blanks
    PrebuiltText parserKey;           // variable: its parser's key
    PrebuiltText completorKey;        // variable: its completor's key
};

// One key=value setting of a template's command token.
struct PrebuiltTemplateFlag {
    PrebuiltText key;
    PrebuiltText value;
};

// One template: its line, command name, and runs of the word and flag tables.
struct PrebuiltTemplate {
    PrebuiltText line;
    PrebuiltText command;
    std::uint32_t firstWord = 0;
    std::uint32_t wordCount = 0;
    std::uint32_t firstFlag = 0;
    std::uint32_t flagCount = 0;  // in key order
};

// A view of the tables, as the program links them or as the build step made them.
struct PrebuiltTemplates {
    std::string_view text;
    std::span<const PrebuiltTemplate> templates;
    std::span<const PrebuiltTemplateWord> words;
    std::span<const PrebuiltTemplateFlag> flags;

    // The piece of text, or none when it does not lie inside the text.
    std::optional<std::string_view> piece(PrebuiltText where) const {
        if (where.offset > text.size() || where.size > text.size() - where.offset) return std::nullopt;
        return text.substr(where.offset, where.size);
    }
};

// The tables the build step makes, owning their contents.
struct PrebuiltTemplateTables {
    std::string text;
    std::vector<PrebuiltTemplate> templates;
    std::vector<PrebuiltTemplateWord> words;
    std::vector<PrebuiltTemplateFlag> flags;

    // Where the piece lies in the text; a piece added before is not added again.
    PrebuiltText add(std::string_view piece) {
        const auto [found, added] = places_.try_emplace(std::string(piece));
        if (added) {
            found->second = {static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(piece.size())};
            text += piece;
        }
        return found->second;
    }
    PrebuiltTemplates view() const { return {text, templates, words, flags}; }

private:
    std::unordered_map<std::string, PrebuiltText> places_;
};

// The program's templates as built into it (ScriptData.cpp, generated).
const PrebuiltTemplates& prebuiltTemplates();

}  // namespace corvix
