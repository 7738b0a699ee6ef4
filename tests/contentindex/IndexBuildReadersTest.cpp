// The build's readers and word cache: words counted in process are the words the
// service counts, answers come back in the order queued whichever reader
// finishes first, and the cache groups its postings by word in byte order.

#include "Corvix/contentindex/ContentIndexBuildReaders.h"
#include "Corvix/contentindex/ContentIndexBuildWords.h"
#include "tests/contentindex/IndexBuildSupport.h"
#include "tests/textextraction/Fixtures.h"

#include <map>

using namespace corvix;
using platform::URL;

namespace {

using Counts = std::map<std::string, std::uint64_t>;

Counts countsOf(const ContentIndexBuildReaders::DocumentWords& words) {
    Counts counts;
    for (const auto& entry : words.words) {
        EXPECT_EQ(entry.hash, std::hash<std::string_view>{}(words.word(entry)));
        counts.emplace(std::string(words.word(entry)), entry.count);
    }
    if (words.wordsLeftOut) counts.emplace(Wordsift::kWordsLeftOutMarker, 1);
    return counts;
}

}  // namespace

TEST_F(IndexBuildTest, ReadersAnswerInQueuedOrderWithTheWordsTheServiceCounts) {
    struct Document {
        std::string name;
        std::string text;
    };
    // Plain text of every kind the word count treats apart: a word over the limit,
    // letters beyond ASCII, punctuation to trim, an empty file; and documents only
    // the service reads.
    const std::vector<Document> documents = {
        {"plain.txt", "Hello, hello WORLD! don't e-mail (end). x++ 3.14 --"},
        {"long.txt", "short " + std::string(40, 'k') + " short"},
        {"accents.txt", "Café naïve ﬁle CAFÉ"},
        {"empty.txt", ""},
        {"page.html", "<html><body><p>markup <b>words</b> markup</p></body></html>"},
        {"code.cpp", "int main() { return words; }"},
        {"picture.png", "not even a picture"},
        // Read by the service, which cannot: no words, but an error.
        {"cut.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog"},
    };
    const auto damaged = [](const std::string& name) { return name == "cut.pdf"; };
    for (const auto& document : documents) tree.write(document.name, document.text);
    textextraction::testing::writePDF(tree.path() / "paper.pdf", {{{"portable words"}, {}}});
    std::vector<std::string> names;
    for (const auto& document : documents) names.push_back(document.name);
    names.push_back("paper.pdf");

    // What the service itself answers, one document at a time.
    auto client = WordsiftXPC::make(WordsiftXPC::Configuration{});
    std::vector<std::optional<Counts>> expected;
    for (const auto& name : names) {
        const auto answer = client->wordsInFile(URL::fileURL((tree.path() / name).string(), false), false, nullptr);
        if (damaged(name)) {
            ASSERT_TRUE(answer.error) << name;
            EXPECT_EQ(answer.error->code(), WordsiftXPC::unreadableDocument) << answer.error->fullDescription();
            EXPECT_FALSE(answer.words) << name;
        } else {
            ASSERT_FALSE(answer.error) << name << ": " << answer.error->fullDescription();
        }
        if (answer.words) expected.emplace_back(Counts(answer.words->begin(), answer.words->end()));
        else expected.emplace_back();
    }
    ASSERT_TRUE(expected[0]);
    EXPECT_EQ(expected[0]->at("hello"), 2u);

    ContentIndexBuildReaders readers(3, [] { return false; });
    for (int round = 0; round < 2; ++round) {
        for (const auto& name : names) readers.queue(URL::fileURL((tree.path() / name).string(), false), false);
    }
    EXPECT_EQ(readers.waiting(), 2 * names.size());
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto answer = readers.next();
            ASSERT_TRUE(answer) << names[i];
            EXPECT_EQ(answer->error.has_value(), damaged(names[i])) << names[i];
            ASSERT_EQ(answer->words.has_value(), expected[i].has_value()) << names[i];
            if (expected[i]) {
                EXPECT_EQ(countsOf(*answer->words), *expected[i]) << names[i];
            }
        }
    }
    EXPECT_EQ(readers.waiting(), 0u);
    // The four text files and the source file were counted here, twice each.
    EXPECT_EQ(readers.countedInProcess(), 10u);
    EXPECT_EQ(readers.sentToService(), 2 * names.size() - 10u);
}

TEST_F(IndexBuildTest, ReadersReadNothingOnceTheBuildIsCancelled) {
    for (int i = 0; i < 20; ++i) tree.write("doc" + std::to_string(i) + ".txt", "word" + std::to_string(i));
    const auto url = [&](int i) { return URL::fileURL((tree.path() / ("doc" + std::to_string(i) + ".txt")).string(), false); };
    std::atomic<bool> cancelled{true};
    ContentIndexBuildReaders readers(2, [&] { return cancelled.load(); });
    for (int i = 0; i < 20; ++i) readers.queue(url(i), false);
    // Each answer is either none (the build stops waiting) or holds no words.
    while (readers.waiting() > 0) {
        const auto next = readers.next();
        if (!next) {
            readers.dropWaiting();
            break;
        }
        EXPECT_FALSE(next->words);
    }
    EXPECT_EQ(readers.waiting(), 0u);
    EXPECT_EQ(readers.countedInProcess() + readers.sentToService(), 0u);

    // The same readers read again once the cancel is over.
    cancelled = false;
    readers.queue(url(3), false);
    const auto answer = readers.next();
    ASSERT_TRUE(answer && answer->words);
    EXPECT_EQ(countsOf(*answer->words), (Counts{{"word3", 1}}));
}

TEST(ContentIndexBuildWordsTest, GroupsPostingsByWordInByteOrderKeepingTheirOrder) {
    ContentIndexBuildWords cache;
    std::map<std::string, std::vector<std::pair<std::uint32_t, std::uint16_t>>> expected;
    const auto add = [&](const std::string& word, std::uint32_t document, std::uint64_t count) {
        cache.add(word, std::hash<std::string_view>{}(word), document, count);
        expected[word].emplace_back(document, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 65535)));
    };
    // Enough words to grow the table several times; bytes above 0x7F sort last,
    // as LMDB orders the keys.
    for (std::uint32_t document = 1; document <= 30; ++document) {
        for (int w = 0; w < 300; ++w) {
            if ((w + document) % 3 == 0) add("w" + std::to_string(w), document, w + 1);
        }
        add("\xfe", document, 1);
        add("zebra", document, document == 7 ? 100000 : 2);
    }
    add("", 40, 1);
    EXPECT_EQ(cache.wordCount(), expected.size());

    const auto grouped = cache.grouped();
    ASSERT_EQ(grouped.words.size(), expected.size());
    std::size_t i = 0;
    std::size_t postings = 0;
    for (const auto& [word, list] : expected) {
        EXPECT_EQ(grouped.words[i], word);
        const auto found = grouped.postingsOf(i);
        ASSERT_EQ(found.size(), list.size()) << word;
        for (std::size_t j = 0; j < list.size(); ++j) {
            EXPECT_EQ(found[j].document, list[j].first) << word;
            EXPECT_EQ(found[j].count, list[j].second) << word;
        }
        postings += list.size();
        ++i;
    }
    EXPECT_EQ(cache.postingCount(), postings);
    cache.clear();
    EXPECT_TRUE(cache.empty());
    EXPECT_TRUE(cache.grouped().words.empty());
}
