/*
 * Checks how a search result is built from a path on disk, from an index record and from JSON, and
 * how a bucket collects results and hands them on. The factories fill in sizes and dates, cut to
 * whole seconds. The JSON form carries a fixed set of fields, so encoding and then decoding drops
 * the rest, and a single bad field makes the whole decode fail. The bucket tests run on a manual
 * clock, which lets them sit exactly on the half-second limit without sleeping.
 */
#include "Corvix/search/SearchResult.h"
#include "Corvix/search/SearchResultsBucket.h"

#include "Corvix/core/Hashes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <functional>
#include <set>

using namespace corvix;
using platform::Json;

namespace {

// Builds the result shared by the JSON tests. The three dates are passed as modified, created,
// last accessed, while JSON writes the created date first; three different values expose a swap.
// The space in the path forces percent-encoding in the URL.
SearchResult sample() {
    SearchResult result(SearchResultSupplier::CompactContentIndex, std::string("disk 1000 ext4"), "/data/a b/report.pdf",
                        false, 4096, 1700000000, 1600000000, 1710000000, true, false);
    result.ignoreSearchLocation = true;
    // The summary lines, content matches, tags and collect flag get non-default values because
    // JSON leaves them out: the decoding test can then tell a dropped field from one that was
    // never set.
    result.summaryLines = std::vector<std::string>{"a line"};
    result.contentSearchResults = std::map<std::string, SearchResult::ContentRanges>{{"word", {{1, 4}}}};
    result.contentSearchResultsRank = 7;
    result.tryCollectSummaryLines = true;
    result.tags = std::vector<std::string>{"Red"};
    return result;
}

}  // namespace

TEST(SearchResult, FileAndFolderValuesComeFromTheDisk) {
    quorvel::testing::TemporaryDirectory folder;
    const auto file = folder.write("notes.txt", "twelve bytes");
    // utimes takes the access time first and the modification time second. The 0.9 s on the second
    // must be cut, not rounded, giving 1500000123.
    const timeval times[2] = {{1500000000, 0}, {1500000123, 900000}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);

    const auto result = SearchResult::file(SearchResultSupplier::fileSystem, file.string(), true);
    EXPECT_EQ(result.size, 12u);
    EXPECT_EQ(result.modDate, 1500000123);
    EXPECT_FALSE(result.isDirectory);
    EXPECT_FALSE(result.url.hasDirectoryPath());
    EXPECT_TRUE(result.checkToSeeIfItExists);
    EXPECT_TRUE(result.strikeThroughDisplayNameIfMissing);
    EXPECT_EQ(result.diskKey, std::optional<std::string>(""));
    // The access time was set above to 1500000000, yet this factory leaves the field at 0; only
    // the record-based factory below is shown to fill it.
    EXPECT_EQ(result.lastAccessDate, 0);
    EXPECT_EQ(result.path(), file.string());
    // The hash is taken over the plain path, not over the percent-encoded URL.
    EXPECT_EQ(result.hashPath(), crc64(file.string()));

    const auto directory = SearchResult::directory(SearchResultSupplier::spotlight, folder.path().string(), false);
    EXPECT_TRUE(directory.isDirectory);
    EXPECT_TRUE(directory.url.hasDirectoryPath());
    // A directory reports size 0, whatever size the file system gives for the folder itself.
    EXPECT_EQ(directory.size, 0u);
    EXPECT_GT(directory.modDate, 0);
    EXPECT_EQ(directory.path(), folder.path().string());

    // A path that does not exist still yields a result, with zero size and dates, instead of an
    // error.
    const auto missing = SearchResult::file(SearchResultSupplier::none, (folder.path() / "gone").string(), false);
    EXPECT_EQ(missing.size, 0u);
    EXPECT_EQ(missing.modDate, 0);
    EXPECT_EQ(missing.creationDate, 0);
    EXPECT_FALSE(missing.isDirectory);

    // Two results for the same path get different uuids, so a uuid identifies the result object
    // and not the file.
    EXPECT_NE(SearchResult::file(SearchResultSupplier::none, file.string(), false).uuid, result.uuid);
}

TEST(SearchResult, DatesAreCutTowardZero) {
    struct Case {
        std::int64_t seconds, nanoseconds, expected;
    };
    // 1.9 s after 1970, 1.9 s before it (stored as -2 s + 0.1 s), exact seconds.
    for (const auto& c : {Case{1, 900000000, 1}, Case{-2, 100000000, -1}, Case{-2, 0, -2}, Case{0, 0, 0}, Case{-1, 1, 0}}) {
        // Nanoseconds count forward from the second, even before 1970. So -1 s + 1 ns is
        // -0.999999999 s and gives 0, while -2 s + 0 ns is exact and must stay -2.
        EXPECT_EQ(wholeSecondsTowardZero(c.seconds, c.nanoseconds), c.expected) << c.seconds << "s " << c.nanoseconds << "ns";
    }

    FSItemAndAttrs record;
    record.fullPath = "/data/Photos";
    record.isDirectory = true;
    record.createTime = {-2, 100000000};
    record.modifyTime = {1, 900000000};
    record.accessTime = {30, 0};
    // Dates and the directory flag come from the record, and the access time is kept here: 30 s
    // stays 30.
    const auto result = SearchResult::item(SearchResultSupplier::FSCompactSearch, record, "key", true);
    EXPECT_EQ(result.creationDate, -1);
    EXPECT_EQ(result.modDate, 1);
    EXPECT_EQ(result.lastAccessDate, 30);
    EXPECT_TRUE(result.url.hasDirectoryPath());
    EXPECT_TRUE(result.ignoreSearchLocation);
    EXPECT_FALSE(result.checkToSeeIfItExists);
    EXPECT_TRUE(result.strikeThroughDisplayNameIfMissing);
    EXPECT_EQ(result.diskKey, std::optional<std::string>("key"));
}

TEST(SearchResultJSON, CarriesThirteenKeysInOrderAndNothingElse) {
    const auto result = sample();
    const auto line = jsonLine(result);
    // The uuid differs on every run, so it is spliced into the expected text. The supplier is
    // written as its number, 10.
    const std::string expected =
        R"({"diskKey":"disk 1000 ext4","url":"file:///data/a%20b/report.pdf","isDirectory":false,"size":4096,)"
        R"("creationDate":1600000000,"modDate":1700000000,"lastAccessDate":1710000000,"checkToSeeIfItExists":true,)"
        R"("uuid":")" + result.uuid.uuidString() + R"(","searchResultSuppliedBy":10,"ignoreSearchLocation":true,)"
        R"("contentSearchResultsRank":7,"strikeThroughDisplayNameIfMissing":false})";
    // Comparing text pins key order and spacing, which readers of the line may see; the next check
    // compares the parsed values.
    EXPECT_EQ(line, expected);
    EXPECT_EQ(Json(result), Json::parse(expected));

    auto withoutKey = result;
    // An unset disk key is left out rather than written as null, which leaves 12 of the 13 keys,
    // and it decodes back to unset.
    withoutKey.diskKey.reset();
    const Json encoded = withoutKey;
    EXPECT_FALSE(encoded.contains("diskKey"));
    EXPECT_EQ(encoded.size(), 12u);
    EXPECT_FALSE(encoded.get<SearchResult>().diskKey);
}

TEST(SearchResultJSON, DecodingKeepsTheSentFieldsAndDefaultsTheRest) {
    const auto original = sample();
    const auto decoded = Json::parse(jsonLine(original)).get<SearchResult>();
    // Decoding keeps the sent uuid instead of making a new one, so a result can be matched across
    // the round trip.
    EXPECT_EQ(decoded.uuid, original.uuid);
    EXPECT_EQ(decoded.url, original.url);
    EXPECT_EQ(decoded.path(), "/data/a b/report.pdf");
    EXPECT_EQ(decoded.diskKey, original.diskKey);
    EXPECT_EQ(decoded.size, original.size);
    EXPECT_EQ(decoded.creationDate, original.creationDate);
    EXPECT_EQ(decoded.modDate, original.modDate);
    EXPECT_EQ(decoded.lastAccessDate, original.lastAccessDate);
    EXPECT_EQ(decoded.checkToSeeIfItExists, original.checkToSeeIfItExists);
    EXPECT_EQ(decoded.ignoreSearchLocation, original.ignoreSearchLocation);
    EXPECT_EQ(decoded.strikeThroughDisplayNameIfMissing, original.strikeThroughDisplayNameIfMissing);
    EXPECT_EQ(decoded.searchResultSuppliedBy, SearchResultSupplier::CompactContentIndex);
    EXPECT_EQ(decoded.contentSearchResultsRank, 7);
    // These four were set in the sample but not sent, so they come back at their defaults.
    EXPECT_FALSE(decoded.summaryLines);
    EXPECT_FALSE(decoded.contentSearchResults);
    EXPECT_FALSE(decoded.tags);
    EXPECT_FALSE(decoded.tryCollectSummaryLines);
}

TEST(SearchResultJSON, MalformedFormsAreRejectedWhole) {
    const auto good = Json::parse(jsonLine(sample()));
    struct Case {
        const char* what;
        std::function<void(Json&)> damage;
    };
    // Each case breaks one field of a valid object. Values of the wrong kind must fail instead of
    // being converted: "10" is no supplier, 1 is no flag, and 1.5 is not cut to 1. The disk key
    // may be absent, but not a number.
    const std::vector<Case> cases = {
        {"supplier 12", [](Json& j) { j["searchResultSuppliedBy"] = 12; }},
        {"supplier as text", [](Json& j) { j["searchResultSuppliedBy"] = "10"; }},
        {"missing url", [](Json& j) { j.erase("url"); }},
        {"missing rank", [](Json& j) { j.erase("contentSearchResultsRank"); }},
        {"http url", [](Json& j) { j["url"] = "http://host/x"; }},
        {"negative size", [](Json& j) { j["size"] = -1; }},
        {"fractional date", [](Json& j) { j["modDate"] = 1.5; }},
        {"number as flag", [](Json& j) { j["isDirectory"] = 1; }},
        {"malformed uuid", [](Json& j) { j["uuid"] = "not-a-uuid"; }},
        {"disk key number", [](Json& j) { j["diskKey"] = 3; }},
    };
    for (const auto& c : cases) {
        // A fresh copy per case keeps one damage from hiding the next.
        auto damaged = good;
        c.damage(damaged);
        EXPECT_THROW(damaged.get<SearchResult>(), Json::exception) << c.what;
        // The same input reaches callers in two ways: get throws, while fromJSON returns an empty
        // value.
        EXPECT_FALSE(platform::fromJSON<SearchResult>(damaged.dump())) << c.what;
    }
    EXPECT_THROW(Json::array().get<SearchResult>(), Json::exception);
}

TEST(SearchResultsBucket, HandsOnResultsInOrderAtMostEveryHalfSecond) {
    // Declared before the bucket so that manual time is already in force when the bucket is built,
    // and still is when it is destroyed.
    platform::ScopedManualClock clock;
    SearchResultsBucket bucket;
    EXPECT_TRUE(bucket.isTimeToEmpty());  // a new bucket is due at once
    EXPECT_TRUE(bucket.empty().empty());   // and an empty emptying still restarts the period
    EXPECT_FALSE(bucket.isTimeToEmpty());

    std::vector<SearchResult> batch;
    for (const char* path : {"/a", "/b"}) batch.push_back(SearchResult(SearchResultSupplier::none, {}, path, false, 0, 0, 0, 0, false, false));
    bucket.add(SearchResult(SearchResultSupplier::none, {}, "/first", false, 0, 0, 0, 0, false, false));
    bucket.add(std::move(batch));

    clock.advance(platform::Seconds(0.5));
    EXPECT_FALSE(bucket.isTimeToEmpty());  // exactly half a second is not yet due
    // The limit is strict: 0.500 s is not due, 0.501 s is.
    clock.advance(platform::Seconds(0.001));
    ASSERT_TRUE(bucket.isTimeToEmpty());
    std::vector<std::string> paths;
    // empty() both returns the results and clears the bucket, so it is called once and its return
    // value is what the loop walks.
    for (const auto& result : bucket.empty()) paths.push_back(result.path());
    EXPECT_EQ(paths, (std::vector<std::string>{"/first", "/a", "/b"}));
    EXPECT_EQ(bucket.count(), 0u);
    EXPECT_FALSE(bucket.isTimeToEmpty());

    // As groups: the same order, the groups as they were added.
    auto at = [](const char* path) { return SearchResult(SearchResultSupplier::none, {}, path, false, 0, 0, 0, 0, false, false); };
    // The clock is not moved from here on, so the bucket is not due, yet emptyGroups() still hands
    // everything over. Being due is something the caller asks about, not a lock on emptying.
    bucket.add(at("/one"));
    bucket.add(std::vector<SearchResult>{at("/two"), at("/three")});
    // An empty batch must leave no empty group behind.
    bucket.add(std::vector<SearchResult>{});
    bucket.add(at("/four"));
    EXPECT_EQ(bucket.count(), 4u);
    std::vector<std::vector<std::string>> groups;
    for (const auto& group : bucket.emptyGroups()) {
        auto& names = groups.emplace_back();
        for (const auto& result : group) names.push_back(result.path());
    }
    // A batch starts its own group, and a single result added after it joins the last group. Thus
    // /four lands beside /two and /three, and the count of 4 above is of results, not of the 2
    // groups.
    EXPECT_EQ(groups, (std::vector<std::vector<std::string>>{{"/one"}, {"/two", "/three", "/four"}}));
    EXPECT_EQ(bucket.count(), 0u);
    EXPECT_TRUE(bucket.emptyGroups().empty());
}
