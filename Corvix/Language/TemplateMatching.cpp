// Scoring one phrase template against query tokens. Keywords are matched
// character by character against the tokens' lower-cased text joined with single
// blanks, blanks ignored, so a keyword may be split over typed words ("file
// size" for "filesize") or run into the next one ("after2020"); variables hand
// the tokens at their place to their parsers and completors.

#include "Corvix/Language/SentenceTemplate.h"

#include <algorithm>

namespace corvix {

namespace {

using Kind = SentenceTemplate::FindCharInResult::Kind;
using FindCharInResult = SentenceTemplate::FindCharInResult;

// The tokens after the one a variable begins inside that it is offered: more
// than any parser reads but the argument list of a script, which follows a
// script name and so never begins inside a word.
constexpr std::size_t kMostTokensAVariableReadsInsideAWord = 32;

const VariableCompletors& noCompletors() {
    static const VariableCompletors empty;
    return empty;
}

}  // namespace

SentenceTemplate::PreparedInput::PreparedInput(TokenSpan input) : tokens_(input) {
    std::string text;
    int offset = 0;
    tokenStarts_.reserve(input.size());
    tokenLengths_.reserve(input.size());
    for (const auto& token : input) {
        if (!tokenStarts_.empty()) text += ' ';
        const std::string normalized = normalizedNFC(token.textLowered);
        const int length = static_cast<int>(characterCount(normalized));
        text += normalized;
        tokenStarts_.push_back(offset);
        tokenLengths_.push_back(length);
        offset += length + 1;
    }
    characters_ = CharacterList(std::move(text));
}

std::optional<std::size_t> SentenceTemplate::PreparedInput::tokenStartingAt(int offset) const {
    auto found = std::lower_bound(tokenStarts_.begin(), tokenStarts_.end(), offset);
    if (found == tokenStarts_.end() || *found != offset) return std::nullopt;
    return static_cast<std::size_t>(found - tokenStarts_.begin());
}

std::size_t SentenceTemplate::PreparedInput::tokenAtOrBefore(int offset) const {
    auto found = std::upper_bound(tokenStarts_.begin(), tokenStarts_.end(), offset);
    return found == tokenStarts_.begin() ? 0 : static_cast<std::size_t>(found - tokenStarts_.begin()) - 1;
}

SentenceTemplate::PreparedInput SentenceTemplate::prepare(TokenSpan input) { return PreparedInput(input); }

SentenceTemplate::TemplateWordStatistics::TemplateWordStatistics(SentenceComponent word)
    : owned_(std::make_shared<const WordInfo>(word)) {
    info_ = owned_.get();
}

const SentenceComponent& SentenceTemplate::TemplateWordStatistics::word() const { return info_->word; }

SentenceTemplate::TemplateWordStatsResult::TemplateWordStatsResult(std::vector<TemplateWordStatistics> statsIn,
                                                                   ClosedCharacterRange positionIn,
                                                                   int numberOfKeywordsMatchedIn,
                                                                   std::shared_ptr<const SentenceTemplate> templateIn)
    : sentenceTemplate(std::move(templateIn)),
      numberOfKeywordsMatched(numberOfKeywordsMatchedIn),
      prediction(predict(statsIn)),
      position(positionIn),
      stats(std::move(statsIn)) {
    for (const auto& entry : stats) numberOfCharactersMatched += entry.charactersMatched;
}

SentenceComponents SentenceTemplate::TemplateWordStatsResult::consumedParts() const {
    SentenceComponents parts;
    for (const auto& entry : stats) parts.insert(parts.end(), entry.consumedParts.begin(), entry.consumedParts.end());
    return parts;
}

std::vector<std::any> SentenceTemplate::TemplateWordStatsResult::args() const {
    std::vector<std::any> values;
    for (const auto& entry : stats) {
        if (entry.variableParserResult && entry.variableParserResult->value.has_value()) {
            values.push_back(entry.variableParserResult->value);
        }
    }
    return values;
}

FindCharInResult SentenceTemplate::findCharIn(TemplateWordStatistics& stats, std::string_view character) {
    const CharacterList one{normalizedNFC(character)};
    return one.empty() ? FindCharInResult{Kind::noMatch, 0} : findCharIn(stats, one, 0);
}

FindCharInResult SentenceTemplate::findCharIn(TemplateWordStatistics& stats, const CharacterList& text, std::size_t index) {
    const CharacterList& keyword = stats.info_->keywordCharacters;
    const auto offset = static_cast<std::size_t>(stats.currentOffset);
    // The matcher never offers a character to a complete keyword; a caller that does gets no match.
    if (offset >= keyword.size() || !keyword.sameCharacter(offset, text, index)) return {Kind::noMatch, 0};
    stats.currentOffset += 1;
    stats.score += 1.0;
    stats.charactersMatched += 1;
    const bool complete = static_cast<std::size_t>(stats.currentOffset) == keyword.size();
    return {complete ? Kind::matchedWord : Kind::matchedCharacter, 0};
}

FindCharInResult SentenceTemplate::add(TemplateWordStatistics& stats, TokenSpan words,
                                       const VariableParsers& variableParsers, const VariableCompletors& completors) {
    const auto parser = variableParsers.find(stats.info_->parserKey);
    if (parser == variableParsers.end()) return {Kind::noMatch, 0};

    const auto completor = completors.find(stats.info_->completorKey);
    if (completor != completors.end()) {
        if (std::optional<std::string> completion = completor->second(words)) {
            stats.charactersMatched = static_cast<int>(characterCount(*completion));
            stats.variableCompletion = std::move(*completion);
            return {Kind::variableCompleted, stats.info_->wordCharacterCount};
        }
    }

    std::optional<VariableParserResult> result = parser->second(words);
    if (!result) return {Kind::noMatch, 0};
    const int consumed = result->numberOfConsumedWords;
    // A parser that claims tokens it was not offered breaks its contract; treat it as not fitting.
    if (consumed < 0 || static_cast<std::size_t>(consumed) > words.size()) return {Kind::noMatch, 0};

    stats.consumedParts.assign(words.begin(), words.begin() + consumed);
    stats.variableParserResult = std::move(result);
    int characters = 0;
    for (const auto& token : stats.consumedParts) characters += static_cast<int>(characterCount(token.textLowered));
    stats.charactersMatched = characters;
    return {Kind::variableParsed, characters};
}

std::string SentenceTemplate::predict(const std::vector<TemplateWordStatistics>& stats) {
    std::string text;
    for (const auto& entry : stats) {
        if (!text.empty()) text += ' ';
        const bool goOn = entry.charactersMatched != 0;
        if (!entry.isVariable()) {
            text += entry.word().textLowered;
        } else if (!entry.variableCompletion.empty()) {
            text += entry.variableCompletion;
        } else {
            bool first = true;
            for (const auto& part : entry.consumedParts) {
                if (!first) text += ' ';
                text += part.textLowered;
                first = false;
            }
        }
        if (!goOn) break;
    }
    return text;
}

std::vector<SentenceTemplate::TemplateWordStatsResult> SentenceTemplate::processInput(
    const std::shared_ptr<const SentenceTemplate>& self, int startPosition, bool fullkeywordsOnly, TokenSpan input,
    const VariableParsers& variableParsers, const VariableCompletors& variableCompletors) {
    const PreparedInput prepared(input);
    return processPrepared(self, startPosition, fullkeywordsOnly, prepared, 0, variableParsers, variableCompletors);
}

std::vector<SentenceTemplate::TemplateWordStatsResult> SentenceTemplate::processPrepared(
    const std::shared_ptr<const SentenceTemplate>& self, int startPosition, bool fullkeywordsOnly,
    const PreparedInput& prepared, std::size_t firstToken, const VariableParsers& variableParsers,
    const VariableCompletors& variableCompletors, bool completeOnly) {
    const SentenceTemplate& templ = *self;
    const bool strict = fullkeywordsOnly;
    if (firstToken > prepared.tokens().size()) return {};
    const TokenSpan input = prepared.tokens().subspan(firstToken);
    // Offsets of this run count from the first token's start in the prepared text.
    const int base = firstToken < prepared.tokens().size() ? prepared.tokenStart(firstToken)
                                                           : static_cast<int>(prepared.characters().size());
    const CharacterList& characters = prepared.characters();
    const int count = static_cast<int>(characters.size()) - base;
    auto isBlankAt = [&](int offset) { return characters.isByteCharacterAt(static_cast<std::size_t>(base + offset), ' '); };

    // A template that begins with a keyword whose first character is not the
    // first character of the input, or with a variable that has no parser,
    // matches nothing in either mode; most runs end here without any work.
    if (!templ.components_.empty()) {
        const TemplateWordStatistics::WordInfo& first = templ.wordInfo_.front();
        if (!first.word.isVariable()) {
            int offset = 0;
            while (offset < count && isBlankAt(offset)) ++offset;
            if (offset >= count || first.keywordCharacters.empty() ||
                !first.keywordCharacters.sameCharacter(0, characters, static_cast<std::size_t>(base + offset))) {
                return {};
            }
        } else if (!variableParsers.contains(first.parserKey)) {
            return {};
        }
    }

    // The statistics of a run that matches nothing are thrown away: build them
    // in a buffer of this thread that keeps its storage from run to run, and
    // only as far as matching gets. (No parser runs a match of its own, so
    // the buffer is never in use twice.)
    thread_local std::vector<TemplateWordStatistics> scratch;
    std::vector<TemplateWordStatistics>& stats = scratch;
    stats.clear();
    const std::size_t wordCount = templ.components_.size();
    auto reach = [&](std::size_t index) {
        while (stats.size() <= index) stats.push_back(TemplateWordStatistics(&templ.wordInfo_[stats.size()]));
    };
    const VariableCompletors& loopCompletors = strict ? noCompletors() : variableCompletors;

    int i = 0;
    std::size_t k = 0;
    int matchedWords = 0;
    bool stopped = false;
    bool variableInsideAWord = false;
    while (i < count) {
        if (stopped) break;
        if (isBlankAt(i)) {
            while (i < count && isBlankAt(i)) ++i;
            if (i >= count) break;
        }
        if (k >= wordCount) break;
        reach(k);
        TemplateWordStatistics& word = stats[k];

        FindCharInResult result;
        int endOfConsumed = i;   // variable: the offset just after its last consumed token
        int consumedLetters = 0;  // variable: the characters of its consumed tokens in the matched text
        if (!word.isVariable()) {
            result = findCharIn(word, characters, static_cast<std::size_t>(base + i));
        } else if (std::optional<std::size_t> token = prepared.tokenStartingAt(base + i)) {
            const std::size_t local = *token - firstToken;
            result = add(word, input.subspan(local), variableParsers, loopCompletors);
            if (result.kind == Kind::variableParsed && !word.consumedParts.empty()) {
                const std::size_t last = *token + word.consumedParts.size() - 1;
                endOfConsumed = prepared.tokenStart(last) + prepared.tokenLength(last) - base;
                for (std::size_t index = *token; index <= last; ++index) consumedLetters += prepared.tokenLength(index);
            }
        } else {
            // The variable begins inside a token ("after2020"): offer the rest of
            // the text, tokenised afresh, as far as a variable reads. (Tokenising
            // all the rest at every such place made long command parts quadratic.)
            const std::size_t here = prepared.tokenAtOrBefore(base + i);
            const std::size_t last = std::min(here + kMostTokensAVariableReadsInsideAWord, prepared.tokens().size() - 1);
            const auto end = static_cast<std::size_t>(prepared.tokenStart(last) + prepared.tokenLength(last));
            SentenceComponents retokenised =
                SentenceWords(characters.slice(static_cast<std::size_t>(base + i), std::min(end, characters.size())));
            // Each piece remembers the typed token it was cut from, so that a
            // variable can tell it does not stand at the start of a word.
            for (auto& piece : retokenised) {
                piece.parent.assign(1, prepared.tokens()[prepared.tokenAtOrBefore(base + i + piece.position.lowerBound)]);
            }
            result = add(word, retokenised, variableParsers, loopCompletors);
            if (result.kind == Kind::variableParsed && !word.consumedParts.empty()) {
                endOfConsumed = i + word.consumedParts.back().position.upperBound;
                consumedLetters = result.value;
                variableInsideAWord = true;
            }
        }

        switch (result.kind) {
            case Kind::noMatch:
                stopped = true;
                i += 1;
                break;
            case Kind::matchedCharacter:
                i += 1;
                break;
            case Kind::matchedWord:
                matchedWords += 1;
                k += 1;
                word.consumedParts.assign(1, input[prepared.tokenAtOrBefore(base + i) - firstToken]);
                i += 1;
                break;
            case Kind::variableParsed:
            case Kind::variableCompleted: {
                k += 1;
                const int p = result.value;
                if (p == 0) {
                    if (result.kind == Kind::variableParsed && strict) matchedWords += 1;
                } else {
                    if (result.kind == Kind::variableParsed) {
                        // Past the consumed tokens. Counting their letters plus one lands
                        // there for one or two tokens; for more, the blanks between them
                        // would leave the next word inside text already consumed. (The
                        // letters are counted in the matched text, which is in
                        // normalisation form C like the offsets.)
                        i = std::max(i + consumedLetters + 1, endOfConsumed);
                        matchedWords += 1;
                    } else {
                        i = i + p + 1;
                    }
                }
                break;
            }
        }
    }

    if (!stopped) {
        while (k < wordCount && templ.components_[k].isVariable()) {
            reach(k);
            const FindCharInResult trailing = add(stats[k], TokenSpan(), variableParsers, variableCompletors);
            if (!(trailing.kind == Kind::variableParsed && trailing.value == 0)) break;
            matchedWords += 1;
            k += 1;
        }
    }

    if (completeOnly && matchedWords != templ.numberOfKeywords()) return {};
    if (strict ? matchedWords < 1 : std::none_of(stats.begin(), stats.end(), [](const auto& entry) {
            return entry.charactersMatched > 0;
        })) {
        return {};
    }
    if (wordCount > 0) reach(wordCount - 1);
    TemplateWordStatsResult matched(stats, ClosedCharacterRange{startPosition, startPosition + i}, matchedWords, self);
    matched.variableBeginsInsideAWord = variableInsideAWord;
    if (strict ? matched.numberOfKeywordsMatched < 1 : matched.numberOfCharactersMatched < 1) return {};
    std::vector<TemplateWordStatsResult> results;
    results.push_back(std::move(matched));
    return results;
}

std::optional<SentenceTemplate::TemplateWordStatsResult> SentenceTemplate::completor(
    const std::shared_ptr<const SentenceTemplate>& self, TokenSpan input, const VariableParsers& variableParsers,
    const VariableCompletors& variableCompletors) {
    if (input.empty()) return std::nullopt;
    const SentenceComponent& last = input.back();
    const TokenSpan lastOnly = input.last(1);

    std::optional<std::size_t> place;
    for (std::size_t index = 0; index < self->components_.size() && !place; ++index) {
        const SentenceComponent& component = self->components_[index];
        const auto& info = self->wordInfo_[index];
        if (!component.isVariable()) {
            if (component.textLowered.starts_with(last.textLowered)) place = index + 1;
            continue;
        }
        const auto parser = variableParsers.find(info.parserKey);
        if (parser == variableParsers.end()) continue;
        if (parser->second(lastOnly)) {
            place = index + 1;
            continue;
        }
        const auto completorEntry = variableCompletors.find(info.completorKey);
        if (completorEntry != variableCompletors.end() && completorEntry->second(lastOnly)) place = index + 1;
    }
    if (!place) return std::nullopt;

    const std::size_t tailLength = std::min(*place, input.size());
    std::vector<TemplateWordStatsResult> results =
        processInput(self, 0, false, input.last(tailLength), variableParsers, variableCompletors);
    if (results.empty()) return std::nullopt;
    if (results.front().numberOfKeywordsMatched < static_cast<int>(*place) - 1) return std::nullopt;
    return std::move(results.front());
}

}  // namespace corvix
