// The contract between the two programs: the reply record and its archive, the
// service's command line, and the refusal of malformed requests.

#include "Corvix/textextraction/CopyContentsImportsResult.h"
#include "Corvix/textextraction/WordsInFileProtocol.h"
#include "Corvix/textextraction/WordsiftServiceArguments.h"
#include "platform/xpc/Archive.h"

#include <gtest/gtest.h>

using corvix::CopyContentsImportsResult;
using corvix::Error;
using platform::xpc::Value;

namespace {

// The class name that the records below are archived under. It goes in as the "$class" entry and
// is also the name decode() is told to expect, so both reply tests go through this one constant.
constexpr const char* kMapped = CopyContentsImportsResult::kArchivedClassName;

TEST(ReplyRecordTest, FieldsSurviveTheArchiveAsTheyWere) {
    struct Case {
        const char* name;
        CopyContentsImportsResult record;
    };
    // The constructor takes error, text and image in that order, and each may be absent. The
    // second case differs from the first only in holding an empty string, which must not come back
    // as absent text.
    const Case cases[] = {
        {"nothing", {std::nullopt, std::nullopt, std::nullopt}},
        {"empty text stays text", {std::nullopt, std::string(), std::nullopt}},
        {"error", {Error("NSPOSIXErrorDomain", 2, "No such file or directory"), std::nullopt, std::nullopt}},
        {"text", {std::nullopt, std::string("Grüße\nzwei Zeilen"), std::nullopt}},
        {"image", {std::nullopt, std::nullopt, platform::Data{0x89, 'P', 'N', 'G'}}},
    };
    for (const auto& c : cases) {
        const auto back = CopyContentsImportsResult::decode(c.record.encodedData(), kMapped);
        // A fatal check, because the lines after it read through `back`. The name tells which case
        // ended the test.
        ASSERT_TRUE(back.has_value()) << c.name;
        // Both sides are compared as optionals, so an absent text and an empty one count as
        // different.
        EXPECT_EQ(back->text(), c.record.text()) << c.name;
        EXPECT_EQ(back->image(), c.record.image()) << c.name;
        // Presence is settled first and fatally: the block below reads the decoded error whenever
        // the original has one. The errors are then compared part by part.
        ASSERT_EQ(back->error().has_value(), c.record.error().has_value()) << c.name;
        if (c.record.error()) {
            EXPECT_EQ(back->error()->domain(), c.record.error()->domain());
            EXPECT_EQ(back->error()->code(), c.record.error()->code());
            EXPECT_EQ(back->error()->localizedDescription(), c.record.error()->localizedDescription());
        }
    }
    // An empty record holds the class name and nothing else.
    const auto root = platform::xpc::unarchive(CopyContentsImportsResult(std::nullopt, std::nullopt, std::nullopt).encodedData());
    ASSERT_TRUE(root && root->dictionaryValue());
    // One entry means that absent fields get no key at all instead of an empty value, which is how
    // "nothing" and "empty text" stay distinguishable in the archive.
    EXPECT_EQ(root->dictionaryValue()->size(), 1u);
}

TEST(ReplyRecordTest, OnlyAMappedRecordOfTheRightFormDecodes) {
    // A well-formed record, so that the refusal on the next line can only come from the expected
    // class name.
    const auto good = CopyContentsImportsResult(std::nullopt, std::string("text"), std::nullopt).encodedData();
    EXPECT_FALSE(CopyContentsImportsResult::decode(good, "Quorvel.CopyContentsImportsResult").has_value());
    EXPECT_FALSE(CopyContentsImportsResult::decode(platform::Data{}, kMapped).has_value());

    // Archives a hand-built value, for forms that the record's own encodedData() cannot produce,
    // such as bytes in the place of text.
    auto archived = [](Value root) { return platform::xpc::archive(root).value(); };
    Value wrongType = Value::dictionary();
    wrongType.set("$class", kMapped);
    // A known key with a value of the wrong type must fail the whole record; it is not passed over
    // as if the text were absent.
    wrongType.set("text", platform::Data{1, 2});
    EXPECT_FALSE(CopyContentsImportsResult::decode(archived(wrongType), kMapped).has_value());
    Value brokenError = Value::dictionary();
    brokenError.set("$class", kMapped);
    brokenError.set("error", Value("not an error"));
    EXPECT_FALSE(CopyContentsImportsResult::decode(archived(brokenError), kMapped).has_value());
    EXPECT_FALSE(CopyContentsImportsResult::decode(archived(Value("a string root")), kMapped).has_value());
}

// The expected limit is the per-reader limit times the readers, capped at three quarters of
// physical memory, but raised to one reader's limit where the cap would fall below it. A
// per-reader limit of 0 means no limit, whatever the number of readers.
TEST(ServiceArgumentsTest, TheServicesMemoryLimitIsItsReadersUpToMostOfTheMachine) {
    constexpr std::uint64_t GiB = std::uint64_t(1) << 30;
    struct Case {
        std::uint64_t perReader;
        std::size_t readers;
        std::uint64_t physical;
        std::uint64_t limit;
    };
    // In the fourth case 4 GiB x 30 is 120 GiB, so the cap of 24 x 3/4 = 18 GiB holds. In the
    // fifth the cap would be 1.5 GiB, less than a single reader may use, so the answer is 4 GiB.
    // In the last the product does not fit in 64 bits; the expected value divides before it
    // multiplies, and so stays in range itself.
    for (const Case& c : {Case{0, 30, 24 * GiB, 0},                    // none stays none
                          Case{4 * GiB, 1, 24 * GiB, 4 * GiB},          // one reader
                          Case{1 * GiB, 4, 24 * GiB, 4 * GiB},          // the readers' sum
                          Case{4 * GiB, 30, 24 * GiB, 18 * GiB},        // three quarters of the machine
                          Case{4 * GiB, 30, 2 * GiB, 4 * GiB},          // never below one reader's
                          Case{UINT64_MAX / 2, 30, UINT64_MAX, UINT64_MAX / 4 * 3}}) {  // no overflow
        EXPECT_EQ(corvix::WordsiftServiceArguments::serviceMemoryLimit(c.perReader, c.readers, c.physical), c.limit)
            << c.perReader << " x " << c.readers << " on " << c.physical;
    }
}

// Writes the arguments out and parses them back. The byte, pixel and word limits all have
// different values, so two options swapped on either side would show.
TEST(ServiceArgumentsTest, TheCommandLineCarriesEveryLimit) {
    corvix::WordsiftServiceArguments arguments;
    arguments.notifyDescriptor = 4;
    arguments.limits.timeLimit = platform::Seconds(2.5);
    arguments.limits.maxTextBytes = 1000;
    arguments.limits.maxInMemoryFileBytes = 2000;
    arguments.limits.maxHTMLBytes = 3000;
    arguments.limits.maxImagePixels = 4000;
    arguments.limits.maxDistinctWords = 5000;
    arguments.limits.rawTextChunkBytes = 6000;
    arguments.memoryLimitBytes = 7000;
    arguments.readers = 3;
    // Needed as soon as there is more than one reader: the list of bad command lines below has
    // "--readers 2" refused for want of it.
    arguments.moreConnectionsDescriptor = 5;
    arguments.loadPdfReaderAtStart = true;
    const auto back = corvix::WordsiftServiceArguments::parse(arguments.toArguments());
    ASSERT_TRUE(back.has_value());
    // Not set above, so this is the value the connection descriptor has by default.
    EXPECT_EQ(back->connectionDescriptor, 3);
    EXPECT_EQ(back->notifyDescriptor, 4);
    EXPECT_EQ(back->limits.timeLimit.count(), 2.5);
    EXPECT_EQ(back->limits.maxTextBytes, 1000u);
    EXPECT_EQ(back->limits.maxInMemoryFileBytes, 2000u);
    EXPECT_EQ(back->limits.maxHTMLBytes, 3000u);
    EXPECT_EQ(back->limits.maxImagePixels, 4000u);
    EXPECT_EQ(back->limits.maxDistinctWords, 5000u);
    EXPECT_EQ(back->limits.rawTextChunkBytes, 6000u);
    EXPECT_EQ(back->memoryLimitBytes, 7000u);
    EXPECT_EQ(back->readers, 3u);
    EXPECT_EQ(back->moreConnectionsDescriptor, 5);
    EXPECT_TRUE(back->loadPdfReaderAtStart);
    // An empty command line is valid and yields the defaults, among them no early loading of the
    // PDF reader.
    EXPECT_FALSE(corvix::WordsiftServiceArguments::parse({})->loadPdfReaderAtStart);

    // Unknown names, missing values, negative or half-numeric values and reader counts out of
    // range are all refused outright, not corrected. The case of 257 readers supplies the extra
    // descriptor, so the count alone is at fault there. Only the first entry spells out its type,
    // since the loop cannot deduce one from bare braces.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--unknown", "1"}, {"--time-limit"},
                                                {"--time-limit", "-1"}, {"--max-text-bytes", "12x"},
                                                {"--connection-fd", "-3"}, {"--readers", "0"},
                                                {"--readers", "257", "--more-connections-fd", "5"},
                                                {"--readers", "2"}, {"--pdf-reader-at-start", "yes"}}) {
        // Made anew for each case, so that a message left from an earlier refusal cannot satisfy
        // the check that this one gave a reason.
        std::string why;
        EXPECT_FALSE(corvix::WordsiftServiceArguments::parse(bad, &why).has_value()) << bad.front();
        EXPECT_FALSE(why.empty());
    }
}

// An object that must never be reached: every request below is refused first.
class Unreachable final : public corvix::WordsInFileProtocol {
public:
    // ADD_FAILURE() records the failure and lets the test go on, so the remaining cases are still
    // tried. No method here calls its reply.
    void start(std::function<void()>) override { ADD_FAILURE(); }
    void wordsift(const platform::URL&, const std::optional<platform::Data>&, bool, std::int64_t, bool,
                  std::function<void(TextReply)>) override {
        ADD_FAILURE();
    }
    void wordsInFile(const platform::URL&, const std::optional<platform::Data>&, bool,
                     std::function<void(WordsReply)>) override {
        ADD_FAILURE();
    }
    void copyContentsToClipboardImporter(const platform::Data&, bool, std::function<void(platform::Data)>) override {
        ADD_FAILURE();
    }
    void quit() override { ADD_FAILURE(); }
};

TEST(ExportedInterfaceTest, MalformedRequestsAreRefusedBeforeTheObjectSeesThem) {
    // Builds a message as a flat dictionary: the arguments lie beside "selector" and "id" instead
    // of in a dictionary of their own. A null selector or a false `withID` leaves that key out.
    auto request = [](const char* selector, std::initializer_list<std::pair<const char*, Value>> arguments,
                      bool withID = true) {
        Value message = Value::dictionary();
        if (selector) message.set("selector", selector);
        if (withID) message.set("id", std::uint64_t(1));
        for (const auto& [key, value] : arguments) message.set(key, value);
        return message;
    };
    const std::string url = "file:///tmp/a.txt";
    // The cases show how strict the interface is. Values are not converted: the number 1 is no
    // flag, and text is no bookmark. A bookmark may be left out of a words request, but not out of
    // a copy request, which has no URL to fall back on. The type's name, its aliases and its
    // plain-text flag belong together, so a name alone is refused, and so are aliases and a flag
    // without the name.
    const std::vector<std::pair<const char*, Value>> cases = {
        {"no selector", request(nullptr, {})},
        {"no id", request(corvix::WordsInFileProtocol::kStartSelector, {}, false)},
        {"unknown selector", request("deleteEverything:", {})},
        {"not a dictionary", Value("startWithReply:")},
        {"text request without its values",
         request(corvix::WordsInFileProtocol::kWordsiftSelector, {{"url", Value(url)}})},
        {"URL of another scheme",
         request(corvix::WordsInFileProtocol::kWordsInFileSelector,
                 {{"url", Value("http://example.com/a")}, {"useOCR", Value(false)}})},
        {"bookmark that is text",
         request(corvix::WordsInFileProtocol::kWordsInFileSelector,
                 {{"url", Value(url)}, {"bookmark", Value("x")}, {"useOCR", Value(false)}})},
        {"flag that is a number",
         request(corvix::WordsInFileProtocol::kWordsInFileSelector,
                 {{"url", Value(url)}, {"useOCR", Value(std::uint64_t(1))}})},
        {"copy without bookmark", request(corvix::WordsInFileProtocol::kCopyContentsSelector, {{"useOCR", Value(true)}})},
        {"text request with a type that is no text",
         request(corvix::WordsInFileProtocol::kWordsiftSelector,
                 {{"url", Value(url)}, {"importRawTextAllowed", Value(false)}, {"maxLength", Value(std::int64_t(10))},
                  {"useOCR", Value(false)}, {"type", Value(true)}})},
        {"text request with a type's name alone",
         request(corvix::WordsInFileProtocol::kWordsiftSelector,
                 {{"url", Value(url)}, {"importRawTextAllowed", Value(false)}, {"maxLength", Value(std::int64_t(10))},
                  {"useOCR", Value(false)}, {"type", Value("text/html")}})},
        {"text request with a type's aliases without its name",
         request(corvix::WordsInFileProtocol::kWordsiftSelector,
                 {{"url", Value(url)}, {"importRawTextAllowed", Value(false)}, {"maxLength", Value(std::int64_t(10))},
                  {"useOCR", Value(false)}, {"typeAliases", Value(Value::Array{})}, {"typePlainText", Value(true)}})},
        {"text request with an alias that is no text",
         request(corvix::WordsInFileProtocol::kWordsiftSelector,
                 {{"url", Value(url)}, {"importRawTextAllowed", Value(false)}, {"maxLength", Value(std::int64_t(10))},
                  {"useOCR", Value(false)}, {"type", Value("text/html")}, {"typeAliases", Value(Value::Array{Value(true)})},
                  {"typePlainText", Value(false)}})},
    };
    // Declared before the handler made from it, so it is destroyed after it.
    Unreachable object;
    auto handler = corvix::exportedInterface(object);
    for (const auto& [name, message] : cases) {
        // The handler is given a message it may consume, while the cases are const, so each call
        // gets a copy of its own.
        Value copy = message;
        EXPECT_EQ(handler(std::move(copy)).kind, platform::xpc::Connection::HandlerResult::Kind::malformed) << name;
    }
}

}  // namespace
