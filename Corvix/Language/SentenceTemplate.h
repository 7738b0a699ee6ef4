#pragma once
// One phrase template: the words of a phrase, some of them typed variables
// ("~month", "~integer"), then the name of the command the phrase stands for
// and optional flags for its factory. A template line reads
//
//     max name length ~integer nameMaxLength
//     larger than "~file size" filesBiggerThan/unit=mb,x=1
//
// tokenised like query text; the last token is the command token: its first
// "/"-piece is the command name, its last piece (when it holds a "/") the
// comma-separated key=value flags.
//
// This file also holds the matcher that scores a template against query tokens
// (TemplateMatching.cpp).

#include "Corvix/Language/CommandFlags.h"
#include "Corvix/Language/PrebuiltTemplates.h"
#include "Corvix/Language/SentenceComponent.h"
#include "Corvix/Language/UnicodeText.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvix {

// What a template-variable parser returns: the value read (empty: none, which
// adds no factory argument) and how many leading tokens it took.
struct VariableParserResult {
    std::any value;
    int numberOfConsumedWords = 0;

    VariableParserResult() = default;
    VariableParserResult(std::any valueIn, int consumed) : value(std::move(valueIn)), numberOfConsumedWords(consumed) {}
};

// A parser reads a value from the tokens at the variable's place: it is offered
// the tokens from there to the end of the matched input (none when the input
// has run out) and claims at most as many as it was offered. A completor
// proposes the completion of the word being typed. Both answer none when they
// do not fit, have no side effects, and may be called from any thread.
using TokenSpan = std::span<const SentenceComponent>;
using VariableParser = std::function<std::optional<VariableParserResult>(TokenSpan)>;
using VariableCompletor = std::function<std::optional<std::string>(TokenSpan)>;
using VariableParsers = std::unordered_map<std::string, VariableParser>;
using VariableCompletors = std::unordered_map<std::string, VariableCompletor>;

// A closed range of character offsets [lowerBound, upperBound].
using ClosedCharacterRange = ClosedRange<int>;

class SentenceTemplate {
public:
    // What matching recorded for one template word.
    struct TemplateWordStatistics {
        int charactersMatched = 0;         // keyword: characters matched; variable: characters of the consumed tokens, or of the completion
        double score = 0;                  // one point per matched keyword character
        int currentOffset = 0;             // keyword: the next character to match
        std::optional<VariableParserResult> variableParserResult;
        std::string variableCompletion;
        SentenceComponents consumedParts;  // the query tokens this word consumed

        explicit TemplateWordStatistics(SentenceComponent word);
        // The template's phrase token.
        const SentenceComponent& word() const;
        bool isVariable() const { return word().isVariable(); }

    private:
        friend class SentenceTemplate;
        struct WordInfo;
        // Statistics made by matching refer to their template's word
        // information; the result that holds them keeps the template alive.
        explicit TemplateWordStatistics(const WordInfo* info) : info_(info) {}
        const WordInfo* info_ = nullptr;
        std::shared_ptr<const WordInfo> owned_;  // for statistics made from a word alone
    };

    // The outcome of offering input to one template word.
    struct FindCharInResult {
        enum class Kind { noMatch, matchedCharacter, matchedWord, variableParsed, variableCompleted };
        Kind kind = Kind::noMatch;
        int value = 0;  // variableParsed: the new charactersMatched; variableCompleted: characters of the template word
        bool operator==(const FindCharInResult&) const = default;
    };

    // One template matched from one start.
    struct TemplateWordStatsResult {
        std::shared_ptr<const SentenceTemplate> sentenceTemplate;
        int numberOfKeywordsMatched = 0;
        int numberOfCharactersMatched = 0;  // the sum of charactersMatched over stats
        std::string prediction;             // the phrase as far as matched, plus the next template word
        ClosedCharacterRange position;      // start offset ... where matching ended
        std::vector<TemplateWordStatistics> stats;
        // A variable took text from the middle of a typed word ("after2020",
        // or "tag gedit" read as "tagged" and "it").
        bool variableBeginsInsideAWord = false;

        TemplateWordStatsResult(std::vector<TemplateWordStatistics> stats, ClosedCharacterRange position,
                                int numberOfKeywordsMatched, std::shared_ptr<const SentenceTemplate> sentenceTemplate);

        const SentenceTemplate& templ() const { return *sentenceTemplate; }
        // Every word's consumed tokens, in template order (duplicates kept).
        SentenceComponents consumedParts() const;
        // The values of the variables that produced one, in template order: the factory's arguments.
        std::vector<std::any> args() const;
    };

    // Parses one line. None when the line has no token, or its command token is
    // made of slashes only.
    static std::optional<SentenceTemplate> fromLine(std::string_view line);
    // The same, shared, as the matcher takes templates.
    static std::shared_ptr<const SentenceTemplate> make(std::string_view line);
    // The templates a build step wrote into prebuilt tables (PrebuiltTemplates.h),
    // as fromLine made them then, in table order and built into one list made
    // to size (the matcher shares each one by an alias of the list). None when
    // an entry refers outside the tables.
    static std::shared_ptr<const std::vector<SentenceTemplate>> fromPrebuilt(const PrebuiltTemplates& tables);
    // Appends this template to tables being built.
    void appendTo(PrebuiltTemplateTables& tables) const;

    // Equal when every field and what matching works out for each word are equal
    // (tokens compared in all their fields, not only text and place).
    bool operator==(const SentenceTemplate& other) const;

    const std::string& debugTemplate() const { return debugTemplate_; }
    const SentenceComponents& components() const { return components_; }
    const std::vector<std::string>& words() const { return words_; }
    const std::string& command() const { return command_; }
    int numberOfKeywords() const { return static_cast<int>(components_.size()); }
    const CommandFlags& flags() const { return flags_; }

    // Matches this template against `input` (the tokens from the starting token
    // on); `startPosition` is the offset of input's first token in the caller's
    // text and only shifts `position`. Strict mode (fullkeywordsOnly) is
    // recognition, lenient mode completion. An empty list or a list of one.
    // `self` must own this template (results keep it alive).
    static std::vector<TemplateWordStatsResult> processInput(const std::shared_ptr<const SentenceTemplate>& self,
                                                             int startPosition, bool fullkeywordsOnly,
                                                             TokenSpan input,
                                                             const VariableParsers& variableParsers,
                                                             const VariableCompletors& variableCompletors);

    // The same run over a suffix of input prepared once for many runs: the tokens
    // from `firstToken` on. Matching every template against every suffix of a
    // query shares one prepared input.
    class PreparedInput;
    static PreparedInput prepare(TokenSpan input);
    // With completeOnly, a match that did not match every template word is not returned.
    static std::vector<TemplateWordStatsResult> processPrepared(const std::shared_ptr<const SentenceTemplate>& self,
                                                                int startPosition, bool fullkeywordsOnly,
                                                                const PreparedInput& input, std::size_t firstToken,
                                                                const VariableParsers& variableParsers,
                                                                const VariableCompletors& variableCompletors,
                                                                bool completeOnly = false);

    // The completion this template offers for typed tokens, or none.
    static std::optional<TemplateWordStatsResult> completor(const std::shared_ptr<const SentenceTemplate>& self,
                                                            TokenSpan input,
                                                            const VariableParsers& variableParsers,
                                                            const VariableCompletors& variableCompletors);

    // Keyword step: offers one character (canonically compared) to a keyword.
    static FindCharInResult findCharIn(TemplateWordStatistics& stats, std::string_view character);
    // The same for the character at an offset of a text in normalisation form C.
    static FindCharInResult findCharIn(TemplateWordStatistics& stats, const CharacterList& text, std::size_t index);
    // Variable step: offers tokens to a variable.
    static FindCharInResult add(TemplateWordStatistics& stats, TokenSpan words,
                                const VariableParsers& variableParsers, const VariableCompletors& completors);
    static std::string predict(const std::vector<TemplateWordStatistics>& stats);

private:
    SentenceTemplate() = default;
    // Reads one entry of prebuilt tables into a template made empty; false when
    // it refers outside them.
    bool readPrebuilt(const PrebuiltTemplates& tables, const PrebuiltTemplate& entry);

    std::string debugTemplate_;
    SentenceComponents components_;
    std::vector<std::string> words_;
    std::string command_;
    CommandFlags flags_;
    // Per component, worked out once: what matching looks up for it.
    std::vector<TemplateWordStatistics::WordInfo> wordInfo_;
};

// The tokens' lower-cased texts in normalisation form C joined with single
// blanks, and where each token starts in that text. It refers to the token list
// it was made from, which must outlive it.
class SentenceTemplate::PreparedInput {
public:
    explicit PreparedInput(TokenSpan input);

    TokenSpan tokens() const { return tokens_; }
    const CharacterList& characters() const { return characters_; }
    int tokenStart(std::size_t index) const { return tokenStarts_[index]; }
    int tokenLength(std::size_t index) const { return tokenLengths_[index]; }
    // The index of the token that starts exactly at an offset, if any.
    std::optional<std::size_t> tokenStartingAt(int offset) const;
    // The token with the largest start not above an offset.
    std::size_t tokenAtOrBefore(int offset) const;

private:
    TokenSpan tokens_;
    CharacterList characters_;
    std::vector<int> tokenStarts_;
    std::vector<int> tokenLengths_;
};

struct SentenceTemplate::TemplateWordStatistics::WordInfo {
    SentenceComponent word;
    int wordCharacterCount = 0;       // characters of the word's text as written
    CharacterList keywordCharacters;  // keyword: its lower-cased text in normalisation form C, without blanks
    std::string parserKey;            // variable: variableKey of its text
    std::string completorKey;         // variable: completorKey of its text

    explicit WordInfo(const SentenceComponent& wordIn);
    WordInfo() = default;
    bool operator==(const WordInfo& other) const;
};

// The key of a variable word's parser, and of its completor: the two pieces of
// "parser/completor", or the whole text when it does not have exactly two pieces.
std::string variableKey(std::string_view variableWord);
std::string completorKey(std::string_view variableWord);

}  // namespace corvix
