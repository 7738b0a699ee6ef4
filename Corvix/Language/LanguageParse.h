#pragma once
// Phrase recognition and completion: the command tokens of a query (those after
// its colon) are matched against every phrase template from every starting
// token; complete matches that overlap are settled in favour of the one that
// matched more characters (with as many, of one that reads every typed word
// whole over one that starts a variable inside a word), and each remaining
// match is built into a command by the first registered factory that knows its
// command name.
//
// A LanguageParse value holds no state of its own: by default it reads the
// program's templates, factories and variable tables, all built once and
// read-only afterwards, so any thread may use it. Tests may hand it their own
// templates and factories.

#include "Corvix/Language/Command.h"
#include "Corvix/Language/LanguageParseCache.h"
#include "Corvix/Language/SentenceTemplate.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

// The commands recognised in the command part of a query.
struct CommandRecogniserResult {
    // The commands built, in match order, without repeated canonical texts.
    std::vector<std::shared_ptr<Command>> commands;
    // The tokens consumed by every built command (repeats included), in match order.
    SentenceComponents recognisedParts;
};

using FactoryList = std::vector<std::shared_ptr<const CommandFactory>>;
using TemplateMatch = SentenceTemplate::TemplateWordStatsResult;

class LanguageParse {
public:
    // The program's templates and registered factories.
    LanguageParse();
    // One such value for the whole run.
    static const LanguageParse& program();
    // Other templates and factories (and, optionally, variable tables); all must outlive this value.
    LanguageParse(const LanguageParseCache& templates, FactoryList factories,
                  const VariableParsers* parsers = nullptr, const VariableCompletors* completors = nullptr);

    // The commands of a query's command tokens; their consumed parts are set.
    CommandRecogniserResult makeCommands(const SentenceComponents& input) const;
    // The complete matches that survive the overlap rule, in template order and,
    // within a template, in order of starting token.
    std::vector<TemplateMatch> matchesFor(const SentenceComponents& input) const;
    // The first factory that implements a command name, or none.
    std::shared_ptr<const CommandFactory> findFactory(std::string_view commandName) const;

    // The phrase completions for typed tokens (the word being typed last), in
    // template order; each result's prediction is what the query field offers.
    std::vector<TemplateMatch> completionsFor(const SentenceComponents& input) const;
    // Keeps the completions that no other has beaten by two or more matched
    // words, or by characters at the same number of words.
    static std::vector<TemplateMatch> bestCompletions(std::vector<TemplateMatch> input);
    // The first word of `target` that differs from `partial` and whose
    // lower-cased form begins with `partial` (taken as given); none without partial.
    static std::optional<std::string> possibleCompletion(const std::optional<std::string>& partial,
                                                         const std::vector<std::string>& target);

    // The registered factories at their fixed places (TemplateVocabulary.h);
    // a place whose commands are not built yet holds null.
    static const FactoryList& factories();
    // The variable parsers and completors by key; keys whose parser or
    // completor is not built yet are absent, so their variables never match.
    static const VariableParsers& variableParsers();
    static const VariableCompletors& variableCompletors();

private:
    static std::vector<TemplateMatch> consolidateOverlappingResults(std::vector<TemplateMatch> input);

    const LanguageParseCache* templates_;
    FactoryList factories_;
    const VariableParsers* parsers_;
    const VariableCompletors* completors_;
};

}  // namespace corvix
