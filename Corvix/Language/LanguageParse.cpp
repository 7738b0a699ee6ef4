#include "Corvix/Language/LanguageParse.h"

#include "Corvix/Language/UnicodeText.h"

#include <algorithm>
#include <queue>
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

// How well a match reads, so that of two overlapping matches the one with the
// lower value gives way: more matched characters read better, and of as many,
// one that keeps every typed word whole reads better than one that starts a
// variable inside a typed word. Without the second rule "tag gedit" would also
// read as "tagged" with the tag "it", and "regex notes" as "regex not" with
// "es": two commands where one was typed.
std::int64_t readingScore(const TemplateMatch& match) {
    return static_cast<std::int64_t>(match.numberOfCharactersMatched) * 2 + (match.variableBeginsInsideAWord ? 0 : 1);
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
    // A match gives way when any other match overlapping it reads better (one
    // that gave way itself included), so each match needs only the best score
    // among the matches overlapping it. A match overlaps [a, b] when it begins
    // inside it, or begins before a and reaches a: the first is a range maximum
    // over the matches sorted by their start, the second a sweep over the starts
    // that keeps the best match still reaching the current one. Both take
    // O(m log m) for m matches, where comparing every pair took O(m²) and made
    // long command parts slow.
    struct Ranged {
        int lower;
        int upper;
        std::int64_t score;
        std::size_t index;
    };
    std::vector<Ranged> ranged;
    ranged.reserve(input.size());
    for (std::size_t index = 0; index < input.size(); ++index) {
        if (const auto inner = innerRange(input[index])) {
            ranged.push_back({inner->lowerBound, inner->upperBound, readingScore(input[index]), index});
        }
    }
    std::sort(ranged.begin(), ranged.end(), [](const Ranged& a, const Ranged& b) { return a.lower < b.lower; });
    const std::size_t count = ranged.size();

    // best[level][i]: the best score of ranged[i .. i + 2^level).
    std::vector<std::vector<std::int64_t>> best(1);
    best[0].reserve(count);
    for (const auto& entry : ranged) best[0].push_back(entry.score);
    for (std::size_t width = 2; width <= count; width *= 2) {
        const std::vector<std::int64_t>& below = best.back();
        std::vector<std::int64_t> level(count - width + 1);
        for (std::size_t i = 0; i < level.size(); ++i) level[i] = std::max(below[i], below[i + width / 2]);
        best.push_back(std::move(level));
    }
    auto bestBetween = [&](std::size_t from, std::size_t to) {  // over ranged[from, to), requires from < to
        std::size_t level = 0;
        while ((std::size_t{2} << level) <= to - from) ++level;
        return std::max(best[level][from], best[level][to - (std::size_t{1} << level)]);
    };

    std::vector<bool> removed(input.size(), false);
    // Those beginning inside.
    for (const auto& entry : ranged) {
        auto lowerOf = [](const Ranged& r, int value) { return r.lower < value; };
        const auto from = static_cast<std::size_t>(
            std::lower_bound(ranged.begin(), ranged.end(), entry.lower, lowerOf) - ranged.begin());
        const auto to = static_cast<std::size_t>(
            std::upper_bound(ranged.begin(), ranged.end(), entry.upper,
                             [](int value, const Ranged& r) { return value < r.lower; }) -
            ranged.begin());
        if (from < to && bestBetween(from, to) > entry.score) removed[entry.index] = true;
    }
    // Those beginning before and reaching into it: the sweep visits the matches
    // by start, so one that ends before the current start ends before every
    // later one too and may leave the heap for good.
    std::priority_queue<std::pair<std::int64_t, int>> reaching;  // score, upper end
    std::size_t next = 0;
    for (const auto& entry : ranged) {
        while (next < count && ranged[next].lower < entry.lower) {
            reaching.emplace(ranged[next].score, ranged[next].upper);
            ++next;
        }
        while (!reaching.empty() && reaching.top().second < entry.lower) reaching.pop();
        if (!reaching.empty() && reaching.top().first > entry.score) removed[entry.index] = true;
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
