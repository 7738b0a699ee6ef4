/*
 * Checks how video files are gathered into titled groups by comparing the words of their names.
 * Each table row turns its paths into file URLs in the same order, may score the first two names
 * with fuzzySentenceCompatre, then hands the whole list to URLGroupingMagic and compares titles
 * and file names. Two smaller tests pin what lies beneath: the score depends on the order of its
 * arguments, and names are split into words and letters by character, not by byte.
 */
#include "Corvix/mediaserver/URLSortMagic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace corvix::mediaserver {
namespace {

struct GroupingCase {
    const char* why;
    std::vector<std::string> paths;
    // Title -> the file names of the group; an empty title accepts either
    // spelling of a merged group (the surviving one depends on table order).
    std::vector<std::pair<std::string, std::set<std::string>>> groups;
    double firstPairScore;  // the score of the first file compared with the second; < 0: not checked
};

std::vector<platform::URL> urlsOf(const std::vector<std::string>& paths) {
    std::vector<platform::URL> urls;
    for (const auto& path : paths) urls.push_back(platform::URL::fileURL(path, false));
    return urls;
}

TEST(URLGroupingMagic, GroupsEpisodeFilesByTheWordsTheirNamesShare) {
    // The score alone does not decide. 10.25 / 9, about 1.139, gives a group and 11.5 / 19, about
    // 0.605, does not, yet the misspelt Braeking pair scores 1.25 and still gives none, as it has
    // no title.
    const std::vector<GroupingCase> cases = {
        {"release tags, short words and episode words are no title words",
         {"/m/Breaking.Bad.S01E01.720p.mkv", "/m/Breaking.Bad.S01E02.720p.mkv"},
         {{"Breaking", {"Breaking.Bad.S01E01.720p.mkv", "Breaking.Bad.S01E02.720p.mkv"}}},
         1.25},
        {"a pair that matches only partly has no title and makes no group",
         {"/m/Breaking.Bad.S01E01.mkv", "/m/Braeking.Bad.S01E02.mkv"},
         {},
         1.25},
        {"a word shifted by one place still matches",
         {"/m/Great Show S01E01.mkv", "/m/Extra Great Show S01E02.mkv"},
         {{"Great Show", {"Great Show S01E01.mkv", "Extra Great Show S01E02.mkv"}}},
         10.25 / 9},
        {"differing episode names pull the score under the threshold",
         {"/m/Doctor Who 2005 S02E03 Tooth and Claw.mkv", "/m/Doctor Who 2005 S02E04 Girl in the Fireplace.mkv"},
         {},
         11.5 / 19},
        {"no episode word, or no comparison word, is never grouped",
         {"/m/Holiday Video.mov", "/m/Holiday Video 2.mov", "/m/S01E01.mkv", "/m/S01E02.mkv", "/m/Bad.S01E01.mkv",
          "/m/Bad.S01E02.mkv"},
         {},
         -1},
        {"one word of four letters is enough; E05 is an episode word too",
         {"/m/Lost.S01E01.mkv", "/m/Lost.S02E05.mkv", "/m/Lost.E07.avi"},
         {{"Lost", {"Lost.S01E01.mkv", "Lost.S02E05.mkv", "Lost.E07.avi"}}},
         1.25},
        {"names that differ in case merge into one group",
         {"/m/Breaking.S01E01.mkv", "/m/breaking.S01E02.mkv"},
         {{"", {"Breaking.S01E01.mkv", "breaking.S01E02.mkv"}}},
         1.25},
        {"the same file name in two folders is never compared with itself",
         {"/a/Lost.S01E01.mkv", "/b/Lost.S01E01.mkv"},
         {},
         -1},
        {"the stop list is compared with case: hdtv is an ordinary word",
         {"/m/Show.hdtv.S01E01.mkv", "/m/Show.hdtv.S01E02.mkv"},
         {{"Show hdtv", {"Show.hdtv.S01E01.mkv", "Show.hdtv.S01E02.mkv"}}},
         -1},
        {"a symbol is no punctuation: the title keeps it as plain text, for the XML writer to escape",
         {"/m/Tom & Jerry <Classic> S01E01.mkv", "/m/Tom & Jerry <Classic> S01E02.mkv"},
         {{"Jerry <Classic>", {"Tom & Jerry <Classic> S01E01.mkv", "Tom & Jerry <Classic> S01E02.mkv"}}},
         -1},
        {"an empty list", {}, {}, -1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.why);
        const auto urls = urlsOf(row.paths);
        // A row that sets a score needs at least two paths. The guard also keeps the empty row
        // from reading urls[0].
        if (row.firstPairScore >= 0) {
            const double score = fuzzySentenceCompatre(File(urls[0]).compareWords(), File(urls[1]).compareWords()).value();
            EXPECT_NEAR(score, row.firstPairScore, 1e-9);
        }
        const auto groups = URLGroupingMagic(urls).group();
        // The loop below uses one index for both lists, so a differing count must stop here. That
        // ends the whole test, and the rows after this one do not run.
        ASSERT_EQ(groups.size(), row.groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (!row.groups[i].first.empty()) {
                EXPECT_EQ(groups[i].title, row.groups[i].first);
            }
            // A set makes the order of files inside a group irrelevant; the order of the groups
            // themselves still counts.
            std::set<std::string> names;
            for (const auto& file : groups[i].contents) names.insert(file.url.lastPathComponent());
            EXPECT_EQ(names, row.groups[i].second);
        }
    }
}

// The same two names score 10.25 / 9 in the table, where the shorter one comes first. Swapping the
// arguments of the comparison changes its result.
TEST(URLGroupingMagic, TheReverseOrderOfAShiftedPairScoresLow) {
    const auto a = File(platform::URL::fileURL("/m/Extra Great Show S01E02.mkv", false)).compareWords();
    const auto b = File(platform::URL::fileURL("/m/Great Show S01E01.mkv", false)).compareWords();
    EXPECT_NEAR(fuzzySentenceCompatre(a, b).value(), 0.5, 1e-9);
}

TEST(URLGroupingMagic, WordsAndEpisodeWords) {
    struct Row {
        const char* word;
        bool episode;
    };
    // The two characters after the E have to read as a number, and a sign is accepted: "05" and
    // "+5" pass, while "x5", "0x" and a lone "5" do not.
    for (const auto& row : std::vector<Row>{{"S01E02", true}, {"s1xe02", false}, {"E05", true}, {"e+5", true},
                                            {"E5", false}, {"Ex5", false}, {"S01E0x", false}, {"SEASON", false}}) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(Word(row.word).isTVEpisode(), row.episode);
    }
    EXPECT_EQ(File::wordsIn("Tom & Jerry (1)"), (std::vector<std::string>{"Tom", "Jerry", "1"}));
    EXPECT_EQ(File::wordsIn("Amélie—Part\u00A0two"), (std::vector<std::string>{"Amélie", "Part", "two"}));
    // É takes two bytes in UTF-8 but gives one lower-case letter here.
    EXPECT_EQ(Word("ÉTÉ").letters, (std::vector<std::string>{"é", "t", "é"}));
    EXPECT_EQ(splitByCharacters("abcde", 2), (std::vector<std::string>{"ab", "cd", "e"}));
    // Empty text gives no piece at all, not one empty piece.
    EXPECT_TRUE(splitByCharacters("", 1).empty());
}

}  // namespace
}  // namespace corvix::mediaserver
