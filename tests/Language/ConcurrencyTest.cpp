/*
 * Checks that one LanguageParse can be used from several threads at once without locking by the
 * caller. Every query is first parsed on the main thread to get the expected lines, then eight
 * threads repeat the work on the same object, and each thread's results must equal the expected
 * ones.
 */
#include "Corvix/Language/LanguageParse.h"
#include "tests/Language/LanguageTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvix {
namespace {

// What one parse reports: the matched commands with their positions, and the completions.
std::vector<std::string> describeParse(const LanguageParse& parse, const std::string& query) {
    std::vector<std::string> lines;
    const SentenceComponents tokens = SentenceWords(query);
    for (const auto& match : parse.matchesFor(tokens)) {
        lines.push_back(match.templ().command() + " " + std::to_string(match.position.lowerBound) + "..." +
                        std::to_string(match.position.upperBound));
    }
    for (const auto& completion : parse.completionsFor(tokens)) lines.push_back("> " + completion.prediction);
    return lines;
}

TEST(ConcurrencyTest, ParsesOnManyThreadsAtOnceAgreeWithOneThread) {
    const std::vector<std::string> queries = {
        "tag red inside docs", "max name length 20 not locked", "image is \"beach,palm tree\" regex ^a",
        "excluding folder build max depth 3", "case sensitive whole words exact", "mail \"dinner\" apps",
        "modified this month larger th", "is pdf inside Documents smaller than 2mb"};
    const LanguageParse parse(LanguageParseCache::shared(), LanguageParse::factories(), &LanguageParse::variableParsers());
    std::vector<std::vector<std::string>> expected;
    for (const auto& query : queries) expected.push_back(describeParse(parse, query));

    // Sized before the threads start and never resized afterwards. Each thread writes only to
    // found[t], so the results need no lock.
    std::vector<std::vector<std::vector<std::string>>> found(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < found.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (std::size_t q = 0; q < queries.size(); ++q) {
                    // Each thread starts at a different query, so different texts are parsed at
                    // the same time. With eight queries, thread 1 begins at 1 and ends at (7 + 1)
                    // % 8 = 0.
                    const std::size_t index = (q + t) % queries.size();
                    // Needed before the first write, since a thread may start in the middle of the
                    // list.
                    if (round == 0) found[t].resize(queries.size());
                    found[t][index] = describeParse(parse, queries[index]);
                }
            }
        });
    }
    // Joining must come before the comparison, which reads what the threads wrote.
    for (auto& thread : threads) thread.join();
    for (const auto& perThread : found) EXPECT_EQ(perThread, expected);
}

}  // namespace
}  // namespace corvix
