// The shared formatters, the per-thread character iterators and the digest
// catalogue are used from many threads at once (search workers, the remote
// server, the views); under ThreadSanitizer this shows any unguarded state.

#include "Corvix/core/CommonExtensions.h"
#include "Corvix/core/DateHelper.h"
#include "Corvix/core/Hashes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace corvix;

TEST(ValueHelpersFromManyThreads, GiveTheSameAnswersAsFromOne) {
    const platform::Date date = platform::Date::fromUnixTime(1700000000);
    const std::string text = "caf\xC3\xA9 e\xCC\x81t\xC3\xA9";
    const std::string expectedDate = QWCDateFormatter::shared().dateToString(date);
    const auto expectedIndices = characterIndices(text);
    const auto expectedMd4 = hashed(text, HashType::md4, HashOutputType::hex);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (QWCDateFormatter::shared().dateToString(date) != expectedDate) ++mismatches;
                if (characterIndices(text) != expectedIndices) ++mismatches;
                if (hashed(text, HashType::md4, HashOutputType::hex) != expectedMd4) ++mismatches;
                if (DateHelper::shared().monthIndexFromWord("nonsense")) ++mismatches;
                if (strippingCharactersIn("a1 b", {&decimalDigitCharacterSet(), &whitespaceCharacterSet()}) != "ab") {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
