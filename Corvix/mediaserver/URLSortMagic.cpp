#include "Corvix/mediaserver/URLSortMagic.h"

namespace corvix::mediaserver {

Word::Word(std::string_view text) : rawValue(text) {}
bool Word::isTVEpisode() const { return false; }
bool Word::shouldIgnore() const { return false; }
FuzzyWordCompareResult Word::fuzzyCompare(const Word& other) const { return {*this, other, 0, {}}; }
FuzzyWordCompareResult FuzzyWordCompareResult::notAMatch() { return {}; }
double FuzzySentenceCompareResult::value() const { return 0; }
std::vector<Word> FuzzySentenceCompareResult::significantWords() const { return {}; }
FuzzySentenceCompareResult fuzzySentenceCompatre(const std::vector<Word>&, const std::vector<Word>&) { return {}; }
File::File(const platform::URL& fileURL) : url(fileURL) {}
std::vector<std::string> File::wordsIn(std::string_view) { return {}; }
bool File::isTVEpisode() const { return false; }
std::vector<Word> File::compareWords() const { return {}; }
std::vector<Word> File::removeUnwantedWord(const std::vector<Word>& words) { return words; }
void Group::add(const File& file, const FuzzySentenceCompareResult& why) {
    contents.push_back(file);
    reasons.push_back({why});
}
bool Group::contains(const File&) const { return false; }
std::vector<Group> URLGroupingMagic::group() const { return {}; }
std::vector<std::string> splitByCharacters(std::string_view, std::size_t) { return {}; }

}  // namespace corvix::mediaserver
