// A pool against the real service: its clients share one service, which
// reads their requests side by side, each answered with its own file's text; a
// slow file holds up only its own caller; a service that ends costs no request
// (each that was running is sent again, alone), and a file that ends it again
// costs only itself; a service that cannot start is tried once for all the
// requests that share a record.

#include "Corvix/textextraction/Wordsift.h"
#include "Corvix/textextraction/WordsiftCommunications.h"
#include "Corvix/textextraction/WordsiftXPCPool.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/Wordsift/ServiceSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/textextraction/Fixtures.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <thread>

using corvix::WordsiftCommunications;
using corvix::WordsiftXPC;
using corvix::WordsiftXPCPool;
using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;
using namespace wordsift::testing;

namespace {

class WordsiftXPCPoolTest : public ::testing::Test {
protected:
    void TearDown() override { platform::MainRunLoop::shared().runPending(); }
    TemporaryDirectory folder;
};

std::set<pid_t> servicesOf(const WordsiftXPCPool& pool) {
    const auto pids = pool.servicePids();
    return std::set<pid_t>(pids.begin(), pids.end());
}

// A pool whose service reads raw text a byte at a time, with a cancel test and
// a progress report at each (a slow file is read slowly), and no cancel stored.
std::shared_ptr<WordsiftXPCPool> byteAtATimePool(std::size_t clients) {
    corvix::ExtractionLimits limits;
    limits.rawTextChunkBytes = 1;
    WordsiftCommunications::shared().setCancel(WordsiftCommunications::PackedCancel::Message::none, std::nullopt);
    return makePool(clients, serviceExecutable(), limits);
}

// Cancels `file` again and again until `ended` holds (a read's start clears a
// cancel sent before it), then clears the cancel; false when it took too long.
bool cancelUntil(const platform::URL& file, const std::function<bool()>& ended) {
    auto& comms = WordsiftCommunications::shared();
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done) {
            comms.setCancel(WordsiftCommunications::PackedCancel::Message::cancelFile, file);
            std::this_thread::yield();
        }
    });
    const bool result = runMainUntil(ended, platform::Seconds(120));
    done = true;
    canceller.join();
    comms.setCancel(WordsiftCommunications::PackedCancel::Message::none, std::nullopt);
    return result;
}

// A slow file (a cancel test at every byte of 11 MB, which only the cancel
// ends) is read while two callers have four pages each read beside it, by the
// same service; cancelled, it ends, and the pool's one service stays for the
// next search.
TEST_F(WordsiftXPCPoolTest, OneServiceReadsTheRequestsSideBySideAndASlowFileHoldsUpOnlyItsCaller) {
    auto pool = byteAtATimePool(3);
    auto& comms = WordsiftCommunications::shared();
    const auto slow = url(folder.write("slow.txt", repeatedWords(2'000'000)));  // above 1 MiB: read by the service
    std::vector<platform::URL> files;
    for (int i = 0; i < 8; ++i) {
        files.push_back(url(folder.write("page-" + std::to_string(i) + ".html",
                                         "<p>page <b>" + std::to_string(i) + "</b> text</p>")));
    }
    const auto expected = [](int i) { return "page " + std::to_string(i) + " text"; };

    offMain([&] { pool->first().startup(); });
    const pid_t service = pool->first().servicePid().value();
    auto held = std::async(std::launch::async, [&] { return textOf(*pool, slow); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!comms.getProgress(slow) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(comms.getProgress(slow));  // the service is reading it

    std::vector<std::future<std::vector<TextAnswer>>> callers;
    for (int caller = 0; caller < 2; ++caller) {
        callers.push_back(std::async(std::launch::async, [&, caller] {
            std::vector<TextAnswer> answers;
            for (int i = caller * 4; i < 4 + caller * 4; ++i) answers.push_back(textOf(*pool, files[i]));
            return answers;
        }));
    }
    ASSERT_TRUE(runMainUntil(
        [&] { return std::all_of(callers.begin(), callers.end(), [](const auto& caller) { return ready(caller); }); },
        platform::Seconds(120)));
    for (int caller = 0; caller < 2; ++caller) {
        const auto answers = callers[caller].get();
        for (int i = 0; i < 4; ++i) {
            const int file = caller * 4 + i;
            EXPECT_TRUE(answers[i].called) << file;
            EXPECT_FALSE(answers[i].error) << file;
            EXPECT_EQ(answers[i].text, expected(file)) << file;
        }
    }
    EXPECT_FALSE(ready(held));
    EXPECT_GE(pool->clientCount(), 2u);
    EXPECT_EQ(servicesOf(*pool), std::set<pid_t>{service});
    EXPECT_EQ(pool->startsAttempted(), 1u);

    ASSERT_TRUE(cancelUntil(slow, [&] { return ready(held); }));
    EXPECT_TRUE(held.get().called);
    EXPECT_EQ(servicesOf(*pool), std::set<pid_t>{service});
    EXPECT_EQ(pool->requestsSent(), 9u);
}

// Three requests are in flight when their service is killed: each is sent
// once more on its own, and answered. The pool's next request starts its one
// shared service again, and releasing the pool ends it.
TEST_F(WordsiftXPCPoolTest, AServiceThatEndsCostsNoRequestAndReleasingThePoolEndsItsService) {
    auto pool = makePool(3);
    std::vector<platform::URL> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(url(folder.write("page-" + std::to_string(i) + ".html",
                                         "<p>page <b>" + std::to_string(i) + "</b> text</p>")));
    }
    offMain([&] { pool->first().startup(); });
    const pid_t killed = pool->first().servicePid().value();
    // Three requests held by the stopped service: each needs a client of its own.
    ASSERT_EQ(::kill(killed, SIGSTOP), 0);
    std::vector<std::future<TextAnswer>> requests;
    for (const auto& file : files) requests.push_back(std::async(std::launch::async, [&, file] { return textOf(*pool, file); }));
    ASSERT_TRUE(runMainUntil([&] { return pool->requestsSent() == 3; }));
    ASSERT_EQ(::kill(killed, SIGCONT), 0);
    for (auto& request : requests) ASSERT_TRUE(runMainUntil([&] { return ready(request); }, platform::Seconds(120)));
    ASSERT_EQ(pool->clientCount(), 3u);
    EXPECT_EQ(servicesOf(*pool), std::set<pid_t>{killed});

    // Now the three at once, with the service stopped so that none is answered before it is killed.
    ASSERT_EQ(::kill(killed, SIGSTOP), 0);
    std::vector<std::future<TextAnswer>> inFlight;
    for (int i = 0; i < 3; ++i) inFlight.push_back(std::async(std::launch::async, [&, i] { return textOf(*pool, files[i]); }));
    ASSERT_TRUE(runMainUntil([&] { return pool->requestsSent() == 6; }));
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(runMainUntil([&] { return ready(inFlight[i]); }, platform::Seconds(120))) << i;
        const auto answer = inFlight[i].get();
        EXPECT_FALSE(answer.error) << i;
        EXPECT_EQ(answer.text, "page " + std::to_string(i) + " text") << i;
    }
    EXPECT_EQ(pool->requestsSent(), 9u);
    EXPECT_EQ(pool->startsAttempted(), 4u);  // the first, and one for each request sent again
    EXPECT_TRUE(servicesOf(*pool).empty());  // each of those served its one request

    EXPECT_EQ(textOf(*pool, files[0]).text, "page 0 text");
    const auto now = servicesOf(*pool);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now.count(killed), 0u);
    const pid_t service = *now.begin();
    EXPECT_EQ(pool->startsAttempted(), 5u);

    offMain([&] { pool.reset(); });
    EXPECT_TRUE(runMainUntil([&] { return ::kill(service, 0) == -1; })) << "service " << service << " is still there";
}

std::vector<WordsiftXPC::BatchDocument> batchOf(const std::vector<platform::URL>& files) {
    std::vector<WordsiftXPC::BatchDocument> documents;
    for (const auto& file : files) documents.push_back({file, false, INT64_MAX, false, corvix::WordsiftFileLook::of(file)});
    return documents;
}

// A batch of a slow file (`words` words read as raw text, which a pool made
// with a raw-text chunk of one byte reads a byte at a time, telling its
// progress) and three pages after it, each holding "page N".
struct SlowBatch {
    platform::URL slow;
    std::vector<platform::URL> pages;
    std::vector<WordsiftXPC::BatchDocument> documents;
};
SlowBatch slowFirstBatch(TemporaryDirectory& folder, std::size_t words) {
    SlowBatch made{url(folder.write("slow.txt", repeatedWords(words))), {}, {}};
    for (int i = 0; i < 3; ++i) {
        made.pages.push_back(url(folder.write("page-" + std::to_string(i) + ".html", "<p>page " + std::to_string(i) + "</p>")));
    }
    made.documents = batchOf(made.pages);
    made.documents.insert(made.documents.begin(),
                          {made.slow, true, INT64_MAX, false, corvix::WordsiftFileLook::of(made.slow)});
    return made;
}

// One request for documents of every kind the service reads, with a damaged
// one, empty ones and one removed since it was looked at: each answer is the
// one its own request gives.
TEST_F(WordsiftXPCPoolTest, ABatchAnswersEachDocumentAsItsOwnRequestDoes) {
    auto pool = makePool(2);
    const auto pdf = folder.path() / "words.pdf";
    textextraction::testing::writePDF(pdf, {{{"pdf words"}, {}}, {{"second page"}, {}}});
    const auto blank = folder.path() / "blank.pdf";
    textextraction::testing::writeEmptyPagePDF(blank, "0 0 612 792");
    const std::vector<platform::URL> files = {
        url(folder.write("page.html", "<p>page <b>one</b> text</p>")),
        url(folder.write("empty.html", "")),
        url(folder.write("damaged.pdf", "%PDF-1.4\nno document follows")),
        url(pdf),
        url(folder.write("gone.html", "<p>gone</p>")),
        url(blank),
        url(folder.write("last.htm", "<html><body>last page</body></html>")),
    };
    const auto documents = batchOf(files);
    std::filesystem::remove(files[4].path());

    std::vector<WordsiftXPC::TextAnswer> batch;
    ASSERT_TRUE(pool->wordsiftBatch(documents, batch));
    EXPECT_EQ(pool->requestsSent(), 1u);
    ASSERT_EQ(batch.size(), files.size());
    EXPECT_EQ(batch[0].text, "page one text");
    EXPECT_EQ(batch[1].text, "");
    ASSERT_TRUE(batch[2].error);
    EXPECT_EQ(batch[2].error->code(), WordsiftXPC::unreadableDocument);
    ASSERT_TRUE(batch[3].text);
    EXPECT_NE(batch[3].text->find("pdf words"), std::string::npos);
    EXPECT_EQ(batch[6].text, "last page");
    for (std::size_t index = 0; index < files.size(); ++index) {
        TextAnswer alone;
        pool->wordsift(files[index], false, INT64_MAX, false, {},
                       [&](const std::optional<corvix::Error>& error, const std::optional<std::string>& text) {
                           alone = {true, error, text};
                       },
                       nullptr, &documents[index].look);
        ASSERT_TRUE(alone.called) << index;
        EXPECT_EQ(batch[index].text, alone.text) << index;
        ASSERT_EQ(batch[index].error.has_value(), alone.error.has_value()) << index;
        if (alone.error) {
            EXPECT_EQ(batch[index].error->code(), alone.error->code()) << index;
            EXPECT_STREQ(batch[index].error->what(), alone.error->what()) << index;
        }
    }
    EXPECT_EQ(pool->requestsSent(), 1u + files.size());
}

// A batch whose service is killed while it reads goes once more a document at
// a time, each on a service of its own, as a request that met a service's end
// does: the file to blame, whichever it was, ends no service the others share
// again. The pool's next request starts a shared service.
TEST_F(WordsiftXPCPoolTest, ABatchWhoseServiceEndsHasEachDocumentReadOnAServiceOfItsOwn) {
    auto pool = makePool(2);
    std::vector<platform::URL> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(url(folder.write("page-" + std::to_string(i) + ".html", "<p>page " + std::to_string(i) + "</p>")));
    }
    offMain([&] { pool->first().startup(); });
    const pid_t killed = pool->first().servicePid().value();
    ASSERT_EQ(::kill(killed, SIGSTOP), 0);
    auto batch = std::async(std::launch::async, [&] {
        std::vector<WordsiftXPC::TextAnswer> answers;
        const bool replied = pool->wordsiftBatch(batchOf(files), answers);
        return std::make_pair(replied, std::move(answers));
    });
    ASSERT_TRUE(runMainUntil([&] { return pool->requestsSent() == 1; }));
    const auto startsBefore = pool->startsAttempted();
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    ASSERT_TRUE(runMainUntil([&] { return ready(batch); }, platform::Seconds(120)));
    const auto [replied, answers] = batch.get();
    ASSERT_TRUE(replied);
    ASSERT_EQ(answers.size(), files.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(answers[i].answered) << i;
        EXPECT_FALSE(answers[i].error) << i;
        EXPECT_EQ(answers[i].text, "page " + std::to_string(i)) << i;
    }
    EXPECT_EQ(pool->requestsSent(), 1u + files.size());
    EXPECT_EQ(pool->startsAttempted(), startsBefore + files.size()) << "one service for each document";
    EXPECT_TRUE(servicesOf(*pool).empty()) << "no shared service was started for them";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(textOf(*pool, files[i]).text, "page " + std::to_string(i)) << i;
    EXPECT_EQ(servicesOf(*pool).count(killed), 0u);
    EXPECT_EQ(servicesOf(*pool).size(), 1u);
}

// A cancel is meant for a read of its own file elsewhere (the index's reader,
// a copy to the clipboard): one that stops a batch leaves the documents after
// it to requests of their own, which read them as ever, rather than telling
// the search they could not be read.
TEST_F(WordsiftXPCPoolTest, ACancelThatStopsABatchLeavesTheDocumentsAfterItToBeReadAlone) {
    auto pool = byteAtATimePool(2);
    auto& comms = WordsiftCommunications::shared();
    const auto [slow, files, documents] = slowFirstBatch(folder, 2'000'000);
    auto batch = std::async(std::launch::async, [&] {
        std::vector<WordsiftXPC::TextAnswer> answers;
        const bool replied = pool->wordsiftBatch(documents, answers);
        return std::make_pair(replied, std::move(answers));
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!comms.getProgress(slow) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(comms.getProgress(slow));
    ASSERT_TRUE(cancelUntil(slow, [&] { return ready(batch); }));
    const auto [replied, answers] = batch.get();
    ASSERT_TRUE(replied);
    ASSERT_EQ(answers.size(), documents.size());
    EXPECT_TRUE(answers[0].answered);
    for (std::size_t index = 1; index < answers.size(); ++index) {
        EXPECT_FALSE(answers[index].answered) << index;
        EXPECT_FALSE(answers[index].error) << index;
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(textOf(*pool, files[i]).text, "page " + std::to_string(i)) << i;
}

// A stopped search's batch (its stop key cancelled) ends after the document
// being read, which is read to its end; the documents after it are left
// unread, not told as unreadable. A batch that comes after the stop reads
// nothing, and one of another search (another key) is read whole.
TEST_F(WordsiftXPCPoolTest, AStoppedSearchsBatchEndsAfterTheDocumentBeingRead) {
    auto pool = byteAtATimePool(2);
    auto& comms = WordsiftCommunications::shared();
    const auto stopKey = url(folder.path() / "no-such-file" / "search-1");
    const auto otherKey = url(folder.path() / "no-such-file" / "search-2");
    auto [slow, files, documents] = slowFirstBatch(folder, 20'000);
    const auto read = [&](const platform::URL& key) {
        return std::async(std::launch::async, [&, key] {
            std::vector<WordsiftXPC::TextAnswer> answers;
            const bool replied = pool->wordsiftBatch(documents, answers, nullptr, key);
            return std::make_pair(replied, std::move(answers));
        });
    };
    auto batch = read(stopKey);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!comms.getProgress(slow) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(comms.getProgress(slow));
    comms.setCancel(WordsiftCommunications::PackedCancel::Message::cancelFile, stopKey);
    ASSERT_TRUE(runMainUntil([&] { return ready(batch); }, platform::Seconds(120)));
    auto [replied, answers] = batch.get();
    ASSERT_TRUE(replied);
    ASSERT_EQ(answers.size(), documents.size());
    EXPECT_TRUE(answers[0].answered);
    EXPECT_FALSE(answers[0].error);
    ASSERT_TRUE(answers[0].text);
    EXPECT_GE(answers[0].text->size(), repeatedWords(20'000).size()) << "read to its end";
    for (std::size_t index = 1; index < answers.size(); ++index) {
        EXPECT_FALSE(answers[index].answered) << index;
        EXPECT_FALSE(answers[index].error) << index;
    }

    // The stop still stands: a batch of the same search reads nothing, one of
    // another search is read as ever.
    documents.erase(documents.begin());
    std::tie(replied, answers) = read(stopKey).get();
    ASSERT_TRUE(replied);
    ASSERT_EQ(answers.size(), documents.size());
    for (const auto& answer : answers) EXPECT_FALSE(answer.answered);
    std::tie(replied, answers) = read(otherKey).get();
    ASSERT_TRUE(replied);
    ASSERT_EQ(answers.size(), documents.size());
    for (std::size_t index = 0; index < answers.size(); ++index) {
        EXPECT_TRUE(answers[index].answered) << index;
        EXPECT_EQ(answers[index].text, "page " + std::to_string(index)) << index;
    }
    comms.clearCancelFor(stopKey);
    EXPECT_EQ(comms.didCancel().message, WordsiftCommunications::PackedCancel::Message::none);
}

// A service started ahead of a search loads its PDF reader before any PDF
// comes, beside the first requests; one started by a request loads it only at
// the first PDF. Either way the PDF is read.
TEST_F(WordsiftXPCPoolTest, AServiceStartedForASearchLoadsItsPdfReaderBeforeTheFirstPdf) {
    const auto page = url(folder.write("page.html", "<p>one page</p>"));
    const auto pdf = folder.path() / "pages.pdf";
    textextraction::testing::writePDF(pdf, {{{"opening page"}, {}}});
    for (const bool forASearch : {true, false}) {
        auto pool = makePool(2);
        if (forASearch) pool->startInBackground(nullptr);
        const auto answer = offMain([&] { return textOf(*pool, page); });
        ASSERT_TRUE(answer.called && answer.text) << forASearch;
        EXPECT_EQ(*answer.text, "one page");
        const auto pids = pool->servicePids();
        ASSERT_EQ(pids.size(), 1u) << forASearch;
        if (forASearch) {
            EXPECT_TRUE(runMainUntil([&] { return popplerIsLoaded(pids.front()); }, platform::Seconds(60)));
        } else {
            EXPECT_FALSE(popplerIsLoaded(pids.front()));
        }
        const auto read = offMain([&] { return textOf(*pool, url(pdf)); });
        ASSERT_TRUE(read.called && read.text) << forASearch;
        EXPECT_NE(read.text->find("opening page"), std::string::npos) << *read.text;
        EXPECT_TRUE(popplerIsLoaded(pids.front()));
    }
}

TEST_F(WordsiftXPCPoolTest, AFailedStartIsTriedOnceForAllTheCallersThatShareARecord) {
    for (const bool startedFirst : {true, false}) {
        auto pool = makePool(4, (folder.path() / "no-such-service").string());
        auto failures = std::make_shared<corvix::StartFailureRecord>();
        if (startedFirst) offMain([&] { pool->first().startup(failures); });
        std::vector<std::future<TextAnswer>> requests;
        for (int i = 0; i < 8; ++i) {
            const auto file = url(folder.write("page-" + std::to_string(i) + ".html", "<p>total</p>"));
            requests.push_back(std::async(std::launch::async, [&, file] { return textOf(*pool, file, failures); }));
        }
        ASSERT_TRUE(runMainUntil(
            [&] { return std::all_of(requests.begin(), requests.end(), [](const auto& r) { return ready(r); }); },
            platform::Seconds(120)));
        for (auto& request : requests) {
            const auto answer = request.get();
            ASSERT_TRUE(answer.called) << startedFirst;
            EXPECT_FALSE(answer.text) << startedFirst;
            ASSERT_TRUE(answer.error) << startedFirst;
            EXPECT_EQ(answer.error->code(), WordsiftXPC::connectionInvalid) << startedFirst;
        }
        EXPECT_EQ(pool->startsAttempted(), 1u) << startedFirst;
        EXPECT_EQ(pool->clientCount(), 1u) << startedFirst;
        EXPECT_EQ(pool->requestsSent(), 0u) << startedFirst;
    }
}

}  // namespace
