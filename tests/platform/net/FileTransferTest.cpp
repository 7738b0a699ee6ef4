#include "tests/platform/net/NetTestSupport.h"

#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>

namespace platform::net::testing {
namespace {

using quorvel::testing::readFile;
using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;
using State = QVSessionState;

std::string randomContent(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string content(size, '\0');
    for (auto& byte : content) byte = static_cast<char>(random());
    return content;
}

// What a transfer's completion reported, once it has.
struct Outcome {
    bool done = false;
    std::optional<TransportError> error;
    QVConnection::Completion completion() {
        return [this](const std::optional<TransportError>& result) {
            done = true;
            error = result;
        };
    }
};

// A listener whose accepted connection is connected to a bare peer.
struct ConnectedRawPeer {
    ServerFixture fixture;
    RawPeer peer;
    Acceptor::Accepted* accepted = nullptr;

    explicit ConnectedRawPeer(TransportLimits limits = {})
        : fixture(limits), peer(fixture.server->port(), {kDeviceIdentity, deviceKey()}) {
        EXPECT_TRUE(peer.connect());
        EXPECT_TRUE(peer.read().has_value());  // the server's hello
        EXPECT_TRUE(peer.sendHello());
        accepted = &fixture.waitForAccepted();
        EXPECT_TRUE(runMainUntil([&] { return accepted->recorder->is(State::connected); }));
    }
};

Json control(const RawPeer::Frame& frame) { return parseJson(text(frame.bytes)); }

// A file goes out as resourceBegin, chunks of at most 65,536 bytes tagged 1, and
// resourceEnd; the completion comes after the end was handed over.
TEST(FileTransferTest, FilesAreSentInWholeChunksBetweenBeginAndEnd) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> chunks;
    };
    const std::vector<Case> cases = {{0, {}}, {65537, {65536, 1}}, {131072, {65536, 65536}}};
    TemporaryDirectory folder;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.size);
        ConnectedRawPeer side;
        const std::string content = randomContent(testCase.size, 7);
        const auto path = folder.write("file-" + std::to_string(testCase.size), content);
        Outcome outcome;
        auto progress = side.accepted->connection->sendResource(path.string(), "report.pdf", outcome.completion());
        ASSERT_TRUE(progress);
        EXPECT_EQ(progress->totalUnitCount(), static_cast<std::int64_t>(testCase.size));

        auto begin = side.peer.read();
        ASSERT_TRUE(begin && begin->text);
        EXPECT_EQ(control(*begin), Json({{"kind", "resourceBegin"}, {"name", "report.pdf"}, {"size", testCase.size}}));
        std::string received;
        std::vector<std::size_t> chunks;
        for (;;) {
            auto frame = side.peer.read();
            ASSERT_TRUE(frame);
            if (frame->text) {
                EXPECT_EQ(control(*frame), Json({{"kind", "resourceEnd"}, {"name", "report.pdf"}}));
                break;
            }
            ASSERT_FALSE(frame->bytes.empty());
            EXPECT_EQ(frame->bytes[0], 1);
            chunks.push_back(frame->bytes.size() - 1);
            received.append(frame->bytes.begin() + 1, frame->bytes.end());
        }
        EXPECT_EQ(chunks, testCase.chunks);
        EXPECT_EQ(received, content);
        ASSERT_TRUE(runMainUntil([&] { return outcome.done; }));
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(progress->completedUnitCount(), static_cast<std::int64_t>(testCase.size));
    }
}

// Between two ends of the transport: transfers run one after the other in the
// order asked, and each lands whole in a folder of its own under its last name
// component.
TEST(FileTransferTest, TransfersArriveInOrderAndStayInTheirOwnFolders) {
    TemporaryDirectory folder;
    // Deep enough that a name climbing out of the folder would still land inside the test's own.
    const auto incoming = folder.makeFolder("outer/inner/incoming");
    TransportLimits receiving;
    receiving.maxIncomingResourceBytes = 1 << 20;
    receiving.incomingResourceFolder = incoming.string();
    ServerFixture fixture;
    Client client(fixture.server->port(), {kDeviceIdentity, deviceKey()}, {}, receiving);
    auto& accepted = fixture.waitForAccepted();
    ASSERT_TRUE(runMainUntil([&] { return client.recorder->is(State::connected); }));

    const std::string first = randomContent(200000, 1), second = randomContent(70000, 2);
    const auto firstPath = folder.write("first", first), secondPath = folder.write("second", second);
    Outcome firstOutcome, secondOutcome, thirdOutcome;
    ASSERT_TRUE(accepted.connection->sendResource(firstPath.string(), "../../x", firstOutcome.completion()));
    ASSERT_TRUE(accepted.connection->sendResource(secondPath.string(), "x", secondOutcome.completion()));
    ASSERT_TRUE(accepted.connection->sendResource(secondPath.string(), "..", thirdOutcome.completion()));
    ASSERT_TRUE(runMainUntil([&] { return client.recorder->finished.size() == 3; }));
    ASSERT_TRUE(runMainUntil([&] { return firstOutcome.done && secondOutcome.done && thirdOutcome.done; }));
    EXPECT_FALSE(firstOutcome.error || secondOutcome.error || thirdOutcome.error);

    const auto& finished = client.recorder->finished;
    EXPECT_EQ(client.recorder->started, (std::vector<std::string>{"../../x", "x", ".."}));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"x", first}, {"x", second}, {"download", second}};
    std::set<std::filesystem::path> folders;
    for (std::size_t i = 0; i < finished.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(finished[i].error) << finished[i].error->description;
        ASSERT_TRUE(finished[i].path);
        const std::filesystem::path path = *finished[i].path;
        EXPECT_EQ(path.filename(), expected[i].first);
        EXPECT_EQ(path.parent_path().parent_path(), incoming);
        EXPECT_EQ(readFile(path), expected[i].second);
        folders.insert(path.parent_path());
    }
    EXPECT_EQ(folders.size(), 3u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (entry.path().filename() != "x") continue;
        EXPECT_EQ(entry.path().parent_path().parent_path(), incoming) << entry.path() << " lies outside its own folder";
    }
}

TEST(FileTransferTest, CancelEndsTheTransferWithUserCanceled) {
    TemporaryDirectory folder;
    TransportLimits receiving;
    receiving.maxIncomingResourceBytes = std::int64_t(1) << 30;
    receiving.incomingResourceFolder = folder.makeFolder("incoming").string();
    ServerFixture fixture;
    Client client(fixture.server->port(), {kDeviceIdentity, deviceKey()}, {}, receiving);
    auto& accepted = fixture.waitForAccepted();
    ASSERT_TRUE(runMainUntil([&] { return client.recorder->is(State::connected); }));

    // Large enough that cancelling at once always comes before its end.
    const auto path = folder.path() / "large";
    {
        std::ofstream(path).close();
        std::filesystem::resize_file(path, std::uintmax_t(256) << 20);
    }
    Outcome outcome;
    auto progress = accepted.connection->sendResource(path.string(), "large", outcome.completion());
    ASSERT_TRUE(progress);
    progress->cancel();
    ASSERT_TRUE(runMainUntil([&] { return outcome.done && client.recorder->finished.size() == 1; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->description, kUserCanceledText);
    ASSERT_TRUE(client.recorder->finished[0].error);
    EXPECT_EQ(client.recorder->finished[0].error->description, kUserCanceledText);
    EXPECT_EQ(client.recorder->finished[0].error->domain, kTransferErrorDomain);
    EXPECT_EQ(client.recorder->finished[0].error->code, -2);
    EXPECT_FALSE(client.recorder->finished[0].path);
    EXPECT_LT(progress->completedUnitCount(), progress->totalUnitCount());
    // The session goes on.
    client.connection->send(bytes("after"));
    ASSERT_TRUE(runMainUntil([&] { return !accepted.recorder->messages.empty(); }));
}

TEST(FileTransferTest, FailuresEndWithAnErrorNeverAsComplete) {
    TemporaryDirectory folder;
    // A file that cannot be opened: the completion is told at once.
    {
        ConnectedRawPeer side;
        Outcome outcome;
        EXPECT_FALSE(side.accepted->connection->sendResource((folder.path() / "missing").string(), "m",
                                                             outcome.completion()));
        EXPECT_TRUE(outcome.done);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, ENOENT);
        // A FIFO is refused without waiting for a writer.
        const auto fifo = folder.path() / "fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        Outcome fifoOutcome;
        EXPECT_FALSE(side.accepted->connection->sendResource(fifo.string(), "f", fifoOutcome.completion()));
        EXPECT_TRUE(fifoOutcome.done && fifoOutcome.error);
    }
    // A read that ends short of the announced size (a read error, or a file
    // cut meanwhile) is told to the peer and the completion alike: see
    // ATransferSendsExactlyTheAnnouncedSize.
    // The connection lost part-way: the completion gets an error, and a transfer
    // waiting behind it too.
    {
        ConnectedRawPeer side;
        const auto path = folder.path() / "large";
        {
            std::ofstream(path).close();
            std::filesystem::resize_file(path, std::uintmax_t(256) << 20);
        }
        Outcome running, waiting;
        ASSERT_TRUE(side.accepted->connection->sendResource(path.string(), "large", running.completion()));
        ASSERT_TRUE(side.accepted->connection->sendResource(path.string(), "next", waiting.completion()));
        ASSERT_TRUE(side.peer.read());  // resourceBegin
        side.peer.close();
        ASSERT_TRUE(runMainUntil([&] { return running.done && waiting.done; }));
        EXPECT_TRUE(running.error);
        EXPECT_TRUE(waiting.error);
        ASSERT_TRUE(runMainUntil([&] { return side.accepted->recorder->ended(); }));
        // A transfer asked for after the end fails too.
        Outcome late;
        ASSERT_TRUE(side.accepted->connection->sendResource(path.string(), "late", late.completion()));
        ASSERT_TRUE(runMainUntil([&] { return late.done; }));
        EXPECT_TRUE(late.error);
    }
}

// What was announced is what goes out: a file that grows while it is sent is
// cut at the announced size, and one that shrinks ends with an error, never as
// complete and never padded.
TEST(FileTransferTest, ATransferSendsExactlyTheAnnouncedSize) {
    constexpr std::uintmax_t kSize = std::uintmax_t(64) << 20;
    struct Case {
        const char* what;
        std::uintmax_t sizeAfterBegin;
        bool completes;
    };
    const std::vector<Case> cases = {{"grows", kSize + (std::uintmax_t(3) << 20), true},
                                     {"shrinks", kSize / 2, false}};
    TemporaryDirectory folder;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ConnectedRawPeer side;
        const auto path = folder.path() / testCase.what;
        {
            std::ofstream(path).close();
            std::filesystem::resize_file(path, kSize);
        }
        Outcome outcome;
        ASSERT_TRUE(side.accepted->connection->sendResource(path.string(), "video.mkv", outcome.completion()));
        auto begin = side.peer.read();
        ASSERT_TRUE(begin && begin->text);
        EXPECT_EQ(control(*begin)["size"], kSize);
        // The sender waits for each chunk to be written, and the peer reads none
        // yet: far less than half the file has left when the size changes.
        std::filesystem::resize_file(path, testCase.sizeAfterBegin);
        std::uintmax_t received = 0;
        std::optional<Json> end;
        while (!end) {
            auto frame = side.peer.read();
            ASSERT_TRUE(frame);
            if (frame->text) {
                end = control(*frame);
            } else {
                received += frame->bytes.size() - 1;
            }
        }
        ASSERT_TRUE(runMainUntil([&] { return outcome.done; }));
        if (testCase.completes) {
            EXPECT_EQ(received, kSize);
            EXPECT_FALSE(end->contains("errorMessage"));
            EXPECT_FALSE(outcome.error);
        } else {
            EXPECT_EQ(received, testCase.sizeAfterBegin);
            EXPECT_EQ((*end)["errorMessage"], "The file could not be read.");
            ASSERT_TRUE(outcome.error);
        }
    }
}

// The receiving side, fed by a bare peer: names reduced to their last component,
// announced sizes held to, and failures never reported as a complete file.
TEST(FileTransferTest, ReceivedResourcesAreCheckedAgainstWhatWasAnnounced) {
    TemporaryDirectory folder;
    // Deep enough that a name climbing out of the folder would still land inside the test's own.
    const auto incoming = folder.makeFolder("outer/inner/incoming");
    TransportLimits receiving;
    receiving.maxIncomingResourceBytes = 1000;
    receiving.incomingResourceFolder = incoming.string();
    struct Case {
        const char* what;
        std::vector<std::string> frames;  // text frames as they are, "#..." a chunk of the rest
        std::string name;                 // as the delegate is told
        std::optional<std::string> file;  // the file's name and content when complete
        std::string content;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"parent components", {R"({"kind":"resourceBegin","name":"../../x","size":3})", "#abc", R"({"kind":"resourceEnd"})"},
         "../../x", "x", "abc", std::nullopt},
        {"no name or size", {R"({"kind":"resourceBegin"})", "#hi", R"({"kind":"resourceEnd","name":null})"},
         "download", "download", "hi", std::nullopt},
        {"short", {R"({"kind":"resourceBegin","name":"s","size":5})", "#abc", R"({"kind":"resourceEnd"})"}, "s",
         std::nullopt, "", "The file arrived incomplete."},
        {"sender's error",
         {R"({"kind":"resourceBegin","name":"e","size":3})", "#ab", R"({"kind":"resourceEnd","errorMessage":"Disk on fire."})"},
         "e", std::nullopt, "", "Disk on fire."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ConnectedRawPeer side(receiving);
        ASSERT_TRUE(side.peer.sendBinary({1, 'z'}));                 // a chunk before any begin: ignored
        ASSERT_TRUE(side.peer.sendText(R"({"kind":"resourceEnd"})"));  // an end before any begin: ignored
        for (const auto& frame : testCase.frames) {
            if (frame[0] == '#') {
                Bytes chunk{1};
                chunk.insert(chunk.end(), frame.begin() + 1, frame.end());
                ASSERT_TRUE(side.peer.sendBinary(chunk));
            } else {
                ASSERT_TRUE(side.peer.sendText(frame));
            }
        }
        auto& recorder = *side.accepted->recorder;
        ASSERT_TRUE(runMainUntil([&] { return recorder.finished.size() == 1; }));
        EXPECT_EQ(recorder.started, std::vector<std::string>{testCase.name});
        const auto& finished = recorder.finished[0];
        EXPECT_EQ(finished.name, testCase.name);
        if (testCase.file) {
            ASSERT_TRUE(finished.path);
            EXPECT_FALSE(finished.error);
            const std::filesystem::path path = *finished.path;
            EXPECT_EQ(path.filename(), *testCase.file);
            EXPECT_EQ(path.parent_path().parent_path(), incoming);
            EXPECT_EQ(readFile(path), testCase.content);
        } else {
            EXPECT_FALSE(finished.path);
            ASSERT_TRUE(finished.error);
            EXPECT_EQ(finished.error->description, *testCase.error);
        }
        EXPECT_TRUE(recorder.is(State::connected));
    }
    // More bytes than announced, or an announced size beyond the bound, closes.
    for (const auto& begin : {std::string(R"({"kind":"resourceBegin","name":"o","size":2})"),
                              std::string(R"({"kind":"resourceBegin","name":"o","size":1001})")}) {
        SCOPED_TRACE(begin);
        LogCapture log;
        ConnectedRawPeer side(receiving);
        ASSERT_TRUE(side.peer.sendText(begin));
        ASSERT_TRUE(side.peer.sendBinary({1, 'a', 'b', 'c'}));
        ASSERT_TRUE(runMainUntil([&] { return side.accepted->recorder->ended(); }));
        EXPECT_TRUE(side.accepted->recorder->finished.empty());
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

}  // namespace
}  // namespace platform::net::testing
