/*
 * Checks the small value types by sending them through their text forms: URLs, UUIDs, build
 * numbers, Base64 data, dates and JSON property values. Much of it is table-driven, with a row
 * giving an input and the text or value expected, and many cases go out and back so that writer
 * and reader must agree. The UUID tests also draw identifiers from several threads and from a
 * forked child. The JSON tests centre on kMaxJsonDepth: parsing, conversion to PropertyValue and
 * the fitting check must agree on the same bound, and a value at that bound must be handled on a
 * small stack.
 */
#include "platform/foundation/BuildInfo.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

using namespace platform;

// Builds each URL from a path and again from its expected text, then compares the two, so encoding
// and decoding are held to the same table. The directory flag decides the final slash: "/home/a
// b/" keeps it in the absolute text, while path() answers "/home/a b" without it.
TEST(URL, FileURLsKeepFolderSlashAndEncodeTheirPaths) {
    struct Case {
        const char* path;
        bool directory;
        const char* absolute;
        const char* plainPath;
        const char* last;
        const char* extension;
    };
    const Case cases[] = {
        {"/", true, "file:///", "/", "/", ""},
        {"/home/a b/", true, "file:///home/a%20b/", "/home/a b", "a b", ""},
        {"/home/x/report.final.pdf", false, "file:///home/x/report.final.pdf", "/home/x/report.final.pdf", "report.final.pdf", "pdf"},
        {"/tmp/100%#?.txt", false, "file:///tmp/100%25%23%3F.txt", "/tmp/100%#?.txt", "100%#?.txt", "txt"},
        {"/home/é/.bashrc", false, "file:///home/%C3%A9/.bashrc", "/home/é/.bashrc", ".bashrc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const URL url = URL::fileURL(c.path, c.directory);
        EXPECT_EQ(url.absoluteString(), c.absolute);
        EXPECT_EQ(url.path(), c.plainPath);
        EXPECT_EQ(url.lastPathComponent(), c.last);
        EXPECT_EQ(url.pathExtension(), c.extension);
        // The root is the exception: it is built as a directory, yet hasDirectoryPath() answers
        // false for it.
        EXPECT_EQ(url.hasDirectoryPath(), c.directory && std::string(c.path) != "/");
        auto parsed = URL::fromString(c.absolute);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, url);
        EXPECT_EQ(parsed->path(), c.plainPath);
    }
}

TEST(URL, PathOperations) {
    const URL folder = URL::fileURL("/home/a/", true);
    EXPECT_EQ(folder.appendingPathComponent("b.txt", false).path(), "/home/a/b.txt");
    EXPECT_EQ(folder.appendingPathComponent("sub", true).absoluteString(), "file:///home/a/sub/");
    EXPECT_EQ(URL::fileURL("/home/a/b.txt", false).deletingLastPathComponent().absoluteString(), "file:///home/a/");
    // Just the last extension goes, so "b.tar.gz" becomes "b.tar" and not "b".
    EXPECT_EQ(URL::fileURL("/home/a/b.tar.gz", false).deletingPathExtension().path(), "/home/a/b.tar");
    // Standardizing drops ".", cancels "a" against the ".." after it and folds the double slash,
    // while the final slash stays.
    EXPECT_EQ(URL::fileURL("/home/./a/../b//c/", true).standardized().absoluteString(), "file:///home/b/c/");
    // A ".." at the root has nothing to cancel and is dropped, so two of them still end at "/".
    EXPECT_EQ(URL::fileURL("/../..", true).standardized().path(), "/");
    // The leading slash counts as a component of its own.
    EXPECT_EQ(URL::fileURL("/home/a/b", false).pathComponents(), (std::vector<std::string>{"/", "home", "a", "b"}));
}

TEST(URL, ParsesNetworkAndSchemeURLs) {
    auto http = URL::fromString("http://192.168.1.4:8200/media/a%20b.mp3?x=1&y");
    ASSERT_TRUE(http);
    EXPECT_EQ(http->scheme(), "http");
    EXPECT_EQ(http->host(), "192.168.1.4");
    EXPECT_EQ(http->port(), 8200);
    // path() answers decoded text, whereas absoluteString() below must keep the "%20" as it was
    // written.
    EXPECT_EQ(http->path(), "/media/a b.mp3");
    EXPECT_EQ(http->query(), "x=1&y");
    EXPECT_EQ(http->absoluteString(), "http://192.168.1.4:8200/media/a%20b.mp3?x=1&y");

    // A URL with no "//" after its scheme still has its query split at "&" and "=", and the values
    // come back percent-decoded.
    auto link = URL::fromString("quorvel:search?q=invoice%20OR%20receipt&location=in%20home");
    ASSERT_TRUE(link);
    auto items = link->queryItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first, "q");
    EXPECT_EQ(items[0].second, "invoice OR receipt");
    EXPECT_EQ(items[1].second, "in home");

    // In turn: nothing at all, no colon, an empty scheme, an escape cut short, an escape that is
    // not hexadecimal, and a port beyond the 16-bit range.
    for (const char* bad : {"", "noscheme", ":x", "file:///a%2", "file:///a%zz", "http://h:99999999/"}) {
        EXPECT_FALSE(URL::fromString(bad)) << bad;
    }
}

TEST(UUID, TextIsUpperCaseAndRoundTrips) {
    const UUID id;
    const std::string text = id.uuidString();
    ASSERT_EQ(text.size(), 36u);
    // Eight digits, a hyphen, four digits and another hyphen take indexes 0 to 13, so index 14
    // starts the third group.
    EXPECT_EQ(text[14], '4');  // version 4
    for (char c : text) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-');
    EXPECT_EQ(UUID::fromString(text), id);
    auto lower = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The hyphens are required, and the next line shows that a letter past F is refused.
    EXPECT_FALSE(UUID::fromString("E621E1F8C36C495A93FC0C247A3E6E5F"));
    EXPECT_FALSE(UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5G"));
    EXPECT_NE(UUID(), UUID());
}

TEST(UUID, ThreadsAndForkedChildrenDrawDistinctIdentifiers) {
    // Identifiers come from a per-thread buffer of random bytes; it must never
    // hand the same bytes to two threads, nor to a child after a fork.
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;  // several buffer refills per thread
    // The outer vector gets its full size before any thread starts, and a thread appends just to
    // its own inner vector, so no lock is needed.
    std::vector<std::vector<UUID>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kEach; ++i) drawn[t].emplace_back();
        });
    }
    // The lists may be read only after the joins, since nothing else orders the threads' writes
    // before the reads below.
    for (auto& thread : threads) thread.join();
    std::set<UUID> all;
    for (const auto& list : drawn) {
        for (const auto& id : list) {
            all.insert(id);
            // The high half of byte 6 holds the version and the top two bits of byte 8 the
            // variant, binary 10. In E621E1F8-C36C-495A-93FC-... these bytes are 0x49 and 0x93:
            // 0x49 >> 4 is 4 and 0x93 >> 6 is 2.
            EXPECT_EQ(id.bytes()[6] >> 4, 4);
            EXPECT_EQ(id.bytes()[8] >> 6, 2);
        }
    }
    // A set drops duplicates, so a size of 4 * 2000 = 8000 means that no identifier came twice.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));

    const UUID beforeFork;  // the buffer now holds bytes a child could reuse
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither runs the remaining tests nor the parent's exit
    // handlers a second time.
    if (child == 0) {
        const UUID inChild;
        ::write(pipeEnds[1], inChild.bytes().data(), inChild.bytes().size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::array<std::uint8_t, 16> childBytes{};
    // The parent has closed its own write end, so if the child dies before writing, the read ends
    // with 0 and fails here instead of blocking.
    ASSERT_EQ(::read(pipeEnds[0], childBytes.data(), childBytes.size()), 16);
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    // Had the child gone on with the inherited buffer, it would have taken the very bytes the
    // parent draws here, and the two would be equal.
    EXPECT_NE(UUID(childBytes), UUID());  // the parent's next one differs from the child's
}

// One optional sign and then digits to the end of the text: a space, a second sign, a letter or a
// point makes the whole value 0, not the digits read so far. A number too large for 64 bits gives
// 0 as well, and leading zeros do not mean octal.
TEST(BuildInfo, BuildNumbersAreDecimalIntegersOrZero) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"1234", 1234}, {"+1300", 1300}, {"-5", -5}, {"007", 7},       {"", 0},    {"+", 0},
        {"-", 0},       {"+-5", 0},      {"12b3", 0}, {" 12", 0},      {"12 ", 0}, {"1.5", 0},
        {"99999999999999999999", 0}};
    for (const auto& [text, value] : cases) EXPECT_EQ(platform::buildinfo::integerBuildNumber(text), value) << text;
    EXPECT_EQ(platform::buildinfo::bundleVersion(),
              platform::buildinfo::integerBuildNumber(platform::buildinfo::kBuildNumber));
}

// The vectors cover the three padding cases: "f" ends in two "=", "fo" in one and "foo" in none.
TEST(Base64, MatchesTheStandardVectorsAndRejectsMalformedText) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(dataFromString(plain)), encoded);
        EXPECT_EQ(base64Decode(encoded), dataFromString(plain));
    }
    EXPECT_FALSE(base64Decode("Zm9v!"));
    // A single character carries six bits, too few for one byte.
    EXPECT_FALSE(base64Decode("Z"));
}

// Dates are stored as bare numbers of seconds from the reference date, data as Base64 strings and
// URLs as their absolute text. Text that is not valid JSON, or does not fit the type, reads as
// none.
TEST(Json, FollowsTheStoredConventions) {
    const Date date(123.5);
    EXPECT_EQ(toJSON(date), "123.5");
    EXPECT_EQ(fromJSON<Date>("-7"), Date(-7));
    EXPECT_EQ(toJSON(dataFromString("hi")), "\"aGk=\"");
    EXPECT_EQ(toJSON(URL::fileURL("/a b/", true)), "\"file:///a%20b/\"");
    EXPECT_FALSE(fromJSON<UUID>("\"nope\""));
    EXPECT_FALSE(fromJSON<Date>("{"));
    // The reference date is the start of 2001 in UTC, 978307200 seconds after the Unix epoch.
    EXPECT_DOUBLE_EQ(Date::fromUnixTime(978307200).timeIntervalSinceReferenceDate, 0.0);

    // These entries are easy to confuse in plain JSON: 2.0 beside integers, data and text with the
    // same characters, and a key "$data" that looks like a tag but holds ordinary text.
    PropertyValue::Dictionary dictionary{
        {"flag", true}, {"count", 3}, {"ratio", 2.0}, {"text", "12"}, {"blob", dataFromString("12")},
        {"when", Date(10)}, {"list", PropertyValue::Array{1, "a"}}, {"$data", "not data"}};
    const auto json = propertyValueToJson(PropertyValue(dictionary));
    const auto back = propertyValueFromJson(Json::parse(json.dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, PropertyValue(dictionary));
    EXPECT_TRUE(back->get<PropertyValue::Dictionary>()->at("ratio").is<double>());
    EXPECT_TRUE(back->get<PropertyValue::Dictionary>()->at("blob").is<Data>());
}

TEST(Json, ReadsNestingUpToTheBoundAndRefusesDeeper) {
    // Depth 2 gives {"k":{"k":1}}; the innermost number adds no level.
    const auto nestedObjects = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
        return text + "1" + std::string(depth, '}');
    };
    enum class Outcome { reads, tooDeep, malformed };
    struct Case {
        const char* what;
        std::string text;
        Outcome outcome;
    };
    // The 20,000 unclosed arrays must count as too deep, not malformed, so the bound has to act
    // before the end of the text is reached. Brackets inside a string do not count as nesting.
    const Case cases[] = {
        {"arrays at the bound", quorvel::testing::nestedJsonArrays(kMaxJsonDepth), Outcome::reads},
        {"arrays past it", quorvel::testing::nestedJsonArrays(kMaxJsonDepth + 1), Outcome::tooDeep},
        {"objects at the bound", nestedObjects(kMaxJsonDepth), Outcome::reads},
        {"objects past it", nestedObjects(kMaxJsonDepth + 1), Outcome::tooDeep},
        {"20,000 arrays", quorvel::testing::nestedJsonArrays(20000), Outcome::tooDeep},
        {"20,000 unclosed arrays", std::string(20000, '['), Outcome::tooDeep},
        {"brackets inside text", "[\"" + std::string(20000, '[') + "\"]", Outcome::reads},
        {"malformed", "[1, 2", Outcome::malformed},
    };
    for (const auto& [what, text, outcome] : cases) {
        try {
            // A refusal leaves through one of the handlers below, where the exception's type tells
            // depth from syntax. Reaching the next line means that the text was read.
            const Json json = parseJson(text);
            EXPECT_EQ(outcome, Outcome::reads) << what;
            EXPECT_TRUE(propertyValueFromJson(json)) << what;
            EXPECT_EQ(parseJson(json.dump()), json) << what;
        } catch (const Json::out_of_range&) {
            EXPECT_EQ(outcome, Outcome::tooDeep) << what;
        } catch (const Json::parse_error&) {
            EXPECT_EQ(outcome, Outcome::malformed) << what;
        }
        // fromJSON turns both kinds of refusal into an empty result.
        EXPECT_EQ(fromJSON<Json>(text).has_value(), outcome == Outcome::reads) << what;
    }
    EXPECT_NO_THROW(parseJson("[[1]]", 2));
    // "[[1]]" is two levels deep, so a bound of 2 admits it and a bound of 1 does not.
    EXPECT_THROW(parseJson("[[1]]", 1), Json::out_of_range);
}

TEST(Json, PropertyValuesStayWithinTheBoundBothWays) {
    // A value built past the bound (here by the parser's own entry) reads as none
    // rather than exhausting the stack.
    EXPECT_FALSE(propertyValueFromJson(Json::parse(quorvel::testing::nestedJsonArrays(20000))));
    EXPECT_FALSE(propertyValueFromJson(Json::parse(quorvel::testing::nestedJsonArrays(kMaxJsonDepth + 1))));

    // Data and dates are tag objects: one level more than they look.
    PropertyValue deepest = Date(1);
    // The date already takes one level, so kMaxJsonDepth - 1 wrappings bring the value exactly to
    // the bound. Odd rounds add an array and even ones a dictionary, so both containers are
    // counted.
    for (std::size_t depth = 1; depth < kMaxJsonDepth; ++depth) {
        if (depth % 2) {
            PropertyValue::Array around;
            around.push_back(std::move(deepest));
            deepest = std::move(around);
        } else {
            PropertyValue::Dictionary around;
            around.emplace("k", std::move(deepest));
            deepest = std::move(around);
        }
    }
    EXPECT_TRUE(propertyValueFitsJsonDepth(deepest));
    EXPECT_FALSE(propertyValueFitsJsonDepth(PropertyValue::Array{deepest}));
    EXPECT_FALSE(propertyValueFitsJsonDepth(deepest, kMaxJsonDepth - 1));
    // A plain number takes no level and fits a bound of 0, while data needs one for its tag
    // object.
    EXPECT_TRUE(propertyValueFitsJsonDepth(PropertyValue(7), 0));
    EXPECT_FALSE(propertyValueFitsJsonDepth(dataFromString("x"), 0));

    // What fits is written, read and decoded back unchanged.
    const auto back = propertyValueFromJson(parseJson(propertyValueToJson(deepest).dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, deepest);
}

// pthreads are used here because std::thread has no way to set a stack size. An overflow would end
// the whole process, not just fail an expectation.
TEST(Json, AValueAtTheBoundIsHandledWithinAQuarterOfTheMainStack) {
    // What the recursive code does with the deepest value a reader lets through,
    // on a thread with 2 MiB of stack (a quarter of the main thread's).
    struct Work {
        std::string text = quorvel::testing::nestedJsonArrays(kMaxJsonDepth);
        bool done = false;
    } work;
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 2 << 20), 0);
    pthread_t thread;
    const auto body = [](void* argument) -> void* {
        auto& job = *static_cast<Work*>(argument);
        const Json json = parseJson(job.text);
        const Json copy = json;
        const auto value = propertyValueFromJson(copy);
        const PropertyValue valueCopy = *value;
        // Copying, comparing, converting and dumping all go down through the nesting, so each is
        // run on the small stack. The result is read by the test after the join.
        job.done = copy == json && valueCopy == *value && propertyValueToJson(valueCopy).dump() == job.text &&
                   propertyValueFitsJsonDepth(valueCopy);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(work.done);
}
