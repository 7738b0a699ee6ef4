#include "Corvix/Language/LanguageParse.h"

#include "Corvix/Language/UnicodeText.h"

#include <algorithm>
#include <unordered_set>

namespace corvix {

namespace {

// The inner range of a match: its position narrowed by one at each end, so
// that matches sharing only boundary offsets do not count as overlapping.
// A position spanning fewer than two offsets has none and overlaps nothing.
std::optional<ClosedCharacterRange> innerRange(const TemplateMatch& match) {
    const int lower = match.position.lowerBound + 1;
    const int upper = match.position.upperBound - 1;
    if (upper < lower) return std::nullopt;
    return ClosedCharacterRange{lower, upper};
}

bool overlaps(const std::optional<ClosedCharacterRange>& a, const std::optional<ClosedCharacterRange>& b) {
    if (!a || !b) return false;
    return a->lowerBound <= b->upperBound && b->lowerBound <= a->upperBound;
}

// Whether of two overlapping matches `a` gives way to `b`: it matched fewer
// characters, or as many but only by starting a variable inside a typed word
// that `b` reads whole. Without the second rule "tag gedit" would also read as
// "tagged" with the tag "it", and "regex notes" as "regex not" with "es": two
// commands where one was typed.
bool readsWorse(const TemplateMatch& a, const TemplateMatch& b) {
    if (a.numberOfCharactersMatched != b.numberOfCharactersMatched) {
        return a.numberOfCharactersMatched < b.numberOfCharactersMatched;
    }
    return a.variableBeginsInsideAWord && !b.variableBeginsInsideAWord;
}

}  // namespace

LanguageParse::LanguageParse()
    : LanguageParse(LanguageParseCache::shared(), factories(), &variableParsers(), &variableCompletors()) {}

const LanguageParse& LanguageParse::program() {
    static const LanguageParse language;
    return language;
}

LanguageParse::LanguageParse(const LanguageParseCache& templates, FactoryList factoriesIn, const VariableParsers* parsers,
                             const VariableCompletors* completors)
    : templates_(&templates),
      factories_(std::move(factoriesIn)),
      parsers_(parsers ? parsers : &variableParsers()),
      completors_(completors ? completors : &variableCompletors()) {}

std::vector<TemplateMatch> LanguageParse::consolidateOverlappingResults(std::vector<TemplateMatch> input) {
    std::vector<std::optional<ClosedCharacterRange>> inner;
    inner.reserve(input.size());
    for (const auto& match : input) inner.push_back(innerRange(match));
    std::vector<bool> removed(input.size(), false);
    for (std::size_t r = 0; r < input.size(); ++r) {
        for (std::size_t o = 0; o < input.size(); ++o) {
            if (removed[o] || o == r) continue;
            if (overlaps(inner[r], inner[o]) && readsWorse(input[o], input[r])) removed[o] = true;
        }
    }
    std::vector<TemplateMatch> kept;
    kept.reserve(input.size());
    for (std::size_t index = 0; index < input.size(); ++index) {
        if (!removed[index]) kept.push_back(std::move(input[index]));
    }
    return kept;
}

std::vector<TemplateMatch> LanguageParse::matchesFor(const SentenceComponents& input) const {
    std::vector<TemplateMatch> all;
    if (input.empty()) return all;
    const SentenceTemplate::PreparedInput prepared = SentenceTemplate::prepare(input);
    for (const auto& templ : templates_->allTemplates) {
        std::vector<TemplateMatch> complete;
        for (std::size_t first = 0; first < input.size(); ++first) {
            // The start offset of each suffix is its first token's offset in the
            // joined text, the same offsets the matcher counts in.
            std::vector<TemplateMatch> result = SentenceTemplate::processPrepared(
                templ, prepared.tokenStart(first), true, prepared, first, *parsers_, *completors_, true);
            if (!result.empty() && result.front().numberOfKeywordsMatched == templ->numberOfKeywords()) {
                complete.push_back(std::move(result.front()));
            }
        }
        if (complete.empty()) continue;
        for (auto& match : consolidateOverlappingResults(std::move(complete))) all.push_back(std::move(match));
    }
    return consolidateOverlappingResults(std::move(all));
}

std::shared_ptr<const CommandFactory> LanguageParse::findFactory(std::string_view commandName) const {
    for (const auto& factory : factories_) {
        if (factory && factory->implementsCommand(commandName)) return factory;
    }
    return nullptr;
}

CommandRecogniserResult LanguageParse::makeCommands(const SentenceComponents& input) const {
    CommandRecogniserResult result;
    std::vector<std::shared_ptr<Command>> built;
    for (const auto& match : matchesFor(input)) {
        const SentenceTemplate& templ = match.templ();
        const std::shared_ptr<const CommandFactory> factory = findFactory(templ.command());
        if (!factory) continue;
        std::shared_ptr<Command> command = factory->create(templ.command(), match.args(), templ.flags());
        if (!command) continue;
        SentenceComponents parts = match.consumedParts();
        command->setCommandConsumedParts(parts);
        built.push_back(std::move(command));
        result.recognisedParts.insert(result.recognisedParts.end(), parts.begin(), parts.end());
    }
    std::unordered_set<std::string> seen;
    for (auto& command : built) {
        if (seen.insert(command->commandToString()).second) result.commands.push_back(std::move(command));
    }
    return result;
}

std::vector<TemplateMatch> LanguageParse::completionsFor(const SentenceComponents& input) const {
    std::vector<TemplateMatch> candidates;
    for (const auto& templ : templates_->allTemplates) {
        if (auto completion = SentenceTemplate::completor(templ, input, *parsers_, *completors_)) {
            candidates.push_back(std::move(*completion));
        }
    }
    std::vector<TemplateMatch> best = bestCompletions(std::move(candidates));
    std::erase_if(best, [](const TemplateMatch& match) { return match.prediction.empty(); });
    return best;
}

std::vector<TemplateMatch> LanguageParse::bestCompletions(std::vector<TemplateMatch> input) {
    std::vector<bool> removed(input.size(), false);
    for (std::size_t r = 0; r < input.size(); ++r) {
        const int words = input[r].numberOfKeywordsMatched;
        const int characters = input[r].numberOfCharactersMatched;
        for (std::size_t o = 0; o < input.size(); ++o) {
            if (removed[o]) continue;
            const int otherWords = input[o].numberOfKeywordsMatched;
            if (otherWords < words - 1 || (otherWords == words && input[o].numberOfCharactersMatched < characters)) {
                removed[o] = true;
            }
        }
    }
    std::vector<TemplateMatch> kept;
    for (std::size_t index = 0; index < input.size(); ++index) {
        if (!removed[index]) kept.push_back(std::move(input[index]));
    }
    return kept;
}

std::optional<std::string> LanguageParse::possibleCompletion(const std::optional<std::string>& partial,
                                                             const std::vector<std::string>& target) {
    if (!partial) return std::nullopt;
    for (const auto& word : target) {
        if (word != *partial && lowercased(word).starts_with(*partial)) return word;
    }
    return std::nullopt;
}

}  // namespace corvix
