/*
 * Sends JSON requests over a client connection to the installed remote file routes and checks the
 * replies, along with the files and script output they lead to. The fixture builds a small share,
 * and authorise() creates a session and runs a search, so that later requests can name files by
 * the UUIDs that search handed out. Requests sent before authorise() show how the routes answer
 * without a session. The route map is shared by the whole process, so it is filled before a test
 * and emptied after it. Replies and transfers are awaited by running the main loop, never by
 * blocking on it.
 */
#include "Corvix/network/QuorvelNetworking.h"
#include "Corvix/network/SearchManagerForNetworks.h"
#include "tests/network/DeviceConnection.h"

#include "Corvix/core/Hashes.h"
#include "Corvix/network/RemoteFileServices.h"
#include "Corvix/network/RemoteSearchMessages.h"
#include "Corvix/scripts/Scripter.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <QImageWriter>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace corvix {
namespace {

namespace fs = std::filesystem;
using platform::net::testing::bytes;
using platform::net::testing::text;
using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;

// A device's connection to a channel whose session (when `authorised`) has
// searched its shared folder: a photo, a link out of the share and a FIFO.
class RemoteFileRoutesTest : public ::testing::Test {
protected:
    // The three names in the share contain "item", the text authorise() searches for, so the link
    // and the FIFO are candidates for results just as the photo is. writeFile() makes the share
    // folder, which has to exist before the link and the FIFO can be put in it.
    void SetUp() override {
        writeFile(share() / "item-photo.jpg", "JPEG bytes");
        writeFile(folder.path() / "outside" / "secret.jpg", "secret");
        fs::create_symlink(folder.path() / "outside" / "secret.jpg", share() / "item-link.jpg");
        ASSERT_EQ(::mkfifo((share() / "item-pipe.jpg").c_str(), 0600), 0);
        installRemoteSearchRoutes();
        ASSERT_TRUE(connection.connected());
    }
    void TearDown() override {
        // Sessions end while the connection member still holds its channels; the fixture's members
        // are destroyed after TearDown().
        for (const auto& channel : connection.acceptor->channels) SearchManagerForNetworks::endSession(*channel);
        NetworkRequestChannel::routeMaps().clear();
    }

    // Authorises the channel and finds the share's items: their UUIDs by name.
    void authorise() {
        // The session is made directly on the accepted channel with the share as its one folder,
        // so "outside" is reachable from it through the link alone.
        SearchManagerForNetworks::create(*connection.channel(), SharedFolders({share().string()}), {});
        ASSERT_EQ(ask("StartTextSearchRequest", {{"text", "item"}, {"diskPaths", {share().string()}}})
                      .value("errorCode", -1L),
                  0);
        // Results may come spread over several polls, so the UUIDs gather in one map until a poll
        // reports the end. The items of that last poll are read too, because the flag is tested
        // after them.
        bool finished = false;
        while (!finished) {
            const auto poll = ask("PollForResultsRequest", platform::Json::object());
            ASSERT_EQ(poll.value("errorCode", -1L), 0) << poll.dump();
            finished = poll.at("searchFinished").get<bool>();
            for (const auto& item : poll.at("items")) {
                const auto path = platform::URL::fromString(item.at("url").get<std::string>());
                ASSERT_TRUE(path.has_value());
                // The key is the last part of the URL's path: a result ending in
                // /share/item-photo.jpg is stored under "item-photo.jpg".
                uuids[fs::path(path->path()).filename().string()] = item.at("uuid").get<std::string>();
            }
            // The condition is never true, so this simply runs the main loop for 0.05 seconds and
            // gives the search time between polls.
            if (!finished) runMainUntil([] { return false; }, platform::Seconds(0.05));
        }
        // The photo alone must be found. Whether the link and the FIFO are listed is left open,
        // which is why the tests ask count() before using their UUIDs.
        ASSERT_EQ(uuids.count("item-photo.jpg"), 1u);
    }

    static void writeFile(const fs::path& path, const std::string& contents) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }
    fs::path share() const { return folder.path() / "share"; }

    // Sends one request and waits for its reply.
    platform::Json ask(const std::string& route, platform::Json body) {
        // The ids run R1, R2 and so on within a test. Old replies stay in device.messages, and a
        // fresh id keeps them from being taken for the answer to this request.
        const std::string id = "R" + std::to_string(++sent);
        body["ROUTE"] = route;
        body["ID"] = id;
        connection.client->connection->send(bytes(body.dump()));
        platform::Json found;
        // EXPECT is used because ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(runMainUntil([&] {
            for (const auto& message : device.messages) {
                auto reply = platform::parseJson(message);
                if (reply.value("REPLYING_TO_ID", "") == id) {
                    found = reply;
                    return true;
                }
            }
            return false;
        })) << route;
        return found;
    }
    // A reply without an error code gives -1, which can pass neither for success (0) nor for one
    // of the expected 9000 codes.
    long codeOf(const std::string& route, platform::Json body) { return ask(route, std::move(body)).value("errorCode", -1L); }

    // Declared before the connection, whose receiving folder lies inside it; members are built in
    // this order and destroyed in reverse.
    TemporaryDirectory folder;
    testing::DeviceConnection connection{folder.path() / "received"};
    platform::net::testing::Recorder& device = connection.device();
    std::map<std::string, std::string> uuids;  // by file name
    int sent = 0;
};

// An empty body must get its decoding code even without a session, which shows that decoding comes
// first. For DownloadFileRequest both failures give 9001, so its row proves the order only in the
// last loop, where a session exists and 9001 can no longer mean that one is lacking.
TEST_F(RemoteFileRoutesTest, DecodeFirstThenSessionThenWork) {
    using platform::Json;
    struct Case {
        std::string route;
        Json valid;
        long undecodable;
    };
    const std::vector<Case> cases = {
        {"IconsRequest", Json{{"extensions", Json::array()}}, 9000},
        {"CalculateHashesRequest", Json{{"fileUUID", "0E9E4D7E-7D33-4E0F-9C5A-6F1D2B3C4A5E"}}, 9000},
        {"DownloadFileRequest", Json{{"fileUUID", "0E9E4D7E-7D33-4E0F-9C5A-6F1D2B3C4A5E"}}, 9001},  // as devices expect
        {"CancelDownloadRequest", Json{{"fileUUID", "0E9E4D7E-7D33-4E0F-9C5A-6F1D2B3C4A5E"}}, 9000},
        {"PerformRemoteScript", Json{{"scriptName", "x.remote.shell"}}, 9000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codeOf(c.route, Json::object()), c.undecodable) << c.route << " undecodable, no session";
        EXPECT_EQ(codeOf(c.route, c.valid), 9001) << c.route << " without a session";
    }
    authorise();
    for (const auto& c : cases) EXPECT_EQ(codeOf(c.route, Json::object()), c.undecodable) << c.route;
}

TEST_F(RemoteFileRoutesTest, DigestsOfSharedRegularFilesOnlyAnsweredLater) {
    authorise();
    const auto reply = ask("CalculateHashesRequest", {{"fileUUID", uuids.at("item-photo.jpg")}});
    ASSERT_EQ(reply.value("errorCode", -1L), 0) << reply.dump();
    const auto& results = reply.at("results");
    std::set<std::string> keys;
    for (const auto& [key, value] : results.items()) keys.insert(key);
    // The set pins the reply's key names. The one spelled sha244 holds the SHA-224 digest, as the
    // comparison below shows, so correcting the spelling would change the reply.
    EXPECT_EQ(keys, (std::set<std::string>{"md4", "md5", "sha1", "sha244", "sha256", "sha384", "sha512"}));
    EXPECT_EQ(results.at("md5"), hashed(std::string_view("JPEG bytes"), HashType::md5, HashOutputType::hex).value());
    EXPECT_EQ(results.at("sha244"),
              hashed(std::string_view("JPEG bytes"), HashType::sha224, HashOutputType::hex).value());
    // Named by no result, named in lower case, a link out of the share, or a FIFO: 9004.
    std::string lower = uuids.at("item-photo.jpg");
    // std::tolower is undefined for negative values, hence the step through unsigned char.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> refused = {"00000000-0000-0000-0000-000000000000", lower};
    for (const char* name : {"item-link.jpg", "item-pipe.jpg"}) {
        if (uuids.count(name)) refused.push_back(uuids.at(name));
    }
    for (const auto& uuid : refused) EXPECT_EQ(codeOf("CalculateHashesRequest", {{"fileUUID", uuid}}), 9004) << uuid;
}

TEST_F(RemoteFileRoutesTest, DownloadsAreSentAndFailuresAnswered) {
    authorise();
    const std::string photo = uuids.at("item-photo.jpg");
    EXPECT_EQ(codeOf("DownloadFileRequest", {{"fileUUID", photo}}), 0);
    // The answer 0 does not mean the file has arrived; the transfer runs on after it, so its end
    // is awaited separately.
    ASSERT_TRUE(runMainUntil([&] { return !device.finished.empty(); }));
    const auto& finished = device.finished.at(0);
    EXPECT_EQ(finished.name, "item-photo.jpg");
    ASSERT_TRUE(finished.path.has_value());
    std::ifstream received(*finished.path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(received), {}), "JPEG bytes");

    std::vector<std::string> refused = {"00000000-0000-0000-0000-000000000000"};
    for (const char* name : {"item-link.jpg", "item-pipe.jpg"}) {
        if (uuids.count(name)) refused.push_back(uuids.at(name));
    }
    for (const auto& uuid : refused) EXPECT_EQ(codeOf("DownloadFileRequest", {{"fileUUID", uuid}}), 9004) << uuid;
    // Still the one transfer of the photo: a refused request is answered and starts nothing on the
    // device.
    EXPECT_EQ(device.started.size(), 1u);

    // A cancel sets the session's mark (whether or not anything runs); the
    // next download clears it.
    const auto session = SearchManagerForNetworks::session(*connection.channel());
    ASSERT_TRUE(session);
    // "anything" is no result's UUID and is still answered 0, because the cancel applies to the
    // session and not to one file.
    EXPECT_EQ(codeOf("CancelDownloadRequest", {{"fileUUID", "anything"}}), 0);
    EXPECT_TRUE(session->downloadCanceled);
    EXPECT_EQ(codeOf("DownloadFileRequest", {{"fileUUID", photo}}), 0);
    EXPECT_FALSE(session->downloadCanceled);
}

// Three entries are asked for and two icons come back: "txt" counts once, "../x" is dropped
// without failing the request, and "folder" is added unasked. The values are base64 text.
TEST_F(RemoteFileRoutesTest, IconsHoldTheFolderAndEachPlainType) {
    if (!QImageWriter::supportedImageFormats().contains("tiff")) GTEST_SKIP() << "no TIFF image plug-in here";
    authorise();
    const auto reply = ask("IconsRequest", {{"extensions", {"txt", "txt", "../x"}}});
    ASSERT_EQ(reply.value("errorCode", -1L), 0) << reply.dump();
    std::set<std::string> keys;
    for (const auto& [key, value] : reply.at("icons").items()) {
        keys.insert(key);
        EXPECT_TRUE(platform::base64Decode(value.get<std::string>()).has_value()) << key;
    }
    EXPECT_EQ(keys, (std::set<std::string>{"folder", "txt"}));
}

// A device that sends icon requests faster than they are answered is told so
// at once: while the replies are held back, two wait and the rest are refused,
// each answered and the connection kept; then the two go out, and icons come
// again.
TEST_F(RemoteFileRoutesTest, IconRequestsFasterThanTheRepliesAreRefusedNotQueued) {
    if (!QImageWriter::supportedImageFormats().contains("tiff")) GTEST_SKIP() << "no TIFF image plug-in here";
    authorise();
    const platform::Json extensions = {"txt", "pdf", "png", "mp3", "html", "zip"};
    auto& replies = RemoteFileServices::iconReplyQueue();
    // Suspended before the first request goes out, so the accepted requests keep their places
    // until the queue is resumed.
    replies.setSuspended(true);
    std::vector<std::string> ids;
    for (int i = 0; i < 40; ++i) {
        ids.push_back("flood" + std::to_string(i));
        platform::Json body = {{"ROUTE", "IconsRequest"}, {"ID", ids.back()}, {"extensions", extensions}};
        // Sent directly, since ask() would wait for each reply and the requests would never pile
        // up.
        connection.client->connection->send(bytes(body.dump()));
    }
    std::map<std::string, long> codes;
    // Rereads the messages from the start each time; the map is keyed by request id, so a reply
    // seen twice still counts once.
    auto collect = [&] {
        for (const auto& message : device.messages) {
            const auto reply = platform::parseJson(message);
            const auto id = reply.value("REPLYING_TO_ID", "");
            if (id.starts_with("flood")) codes[id] = reply.value("errorCode", -1L);
        }
    };
    // With two replies allowed in flight, 40 requests leave 38 refusals to wait for.
    const auto refused = ids.size() - static_cast<std::size_t>(RemoteFileServices::kMaxIconRepliesInFlight);
    ASSERT_TRUE(runMainUntil([&] {
        collect();
        return codes.size() == refused;
    }));
    for (const auto& [id, code] : codes) EXPECT_EQ(code, NetworkRequestError::internalError) << id;
    replies.setSuspended(false);
    ASSERT_TRUE(runMainUntil([&] {
        collect();
        return codes.size() == ids.size();
    }));
    // The first two requests sent took the two places, so these are the ones answered with icons.
    EXPECT_EQ(codes.at("flood0"), 0);
    EXPECT_EQ(codes.at("flood1"), 0);
    EXPECT_EQ(ask("IconsRequest", {{"extensions", extensions}}).value("errorCode", -1L), 0);
}

TEST_F(RemoteFileRoutesTest, OnlyOfferedRemoteScriptsRun) {
    QUORVEL_SKIP_WHERE_QPROCESS_CANNOT_BE_TRACED();
    authorise();
    auto& scripter = Scripter::shared();
    ASSERT_TRUE(scripter.folder().has_value());
    const fs::path scripts = *scripter.folder();
    const fs::path marker = folder.path() / "ran";
    // Each script appends its own name to the marker file, so the file tells which scripts ran and
    // how often. The execute permission is needed to start a file by its #! line.
    auto writeScript = [&](const std::string& name) {
        writeFile(scripts / name, "#!/bin/sh\necho " + name + " >> '" + marker.string() + "'\n");
        fs::permissions(scripts / name, fs::perms::owner_all);
    };
    writeScript("Tidy.remote.shell");
    writeScript("Local.shell");
    scripter.reloadScripts();
    // The reload is not taken as finished when the call returns; the main loop runs until a remote
    // script is on offer.
    ASSERT_TRUE(runMainUntil([&] { return !scripter.remoteScriptNames().empty(); }));

    // "Local.shell" exists in the folder but is not a remote script, and the second name reaches
    // for an offered one through a path. The others match no file name.
    for (const char* name : {"Local.shell", "../Tidy.remote.shell", "Missing.remote.shell", ""}) {
        EXPECT_EQ(codeOf("PerformRemoteScript", {{"scriptName", name}}), 9004) << name;
    }
    EXPECT_EQ(codeOf("PerformRemoteScript", {{"scriptName", "Tidy.remote.shell"}}), 0);
    // The shell creates the marker before echo writes to it, so existence alone could let the test
    // read an empty file.
    ASSERT_TRUE(runMainUntil([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }));
    std::ifstream ran(marker);
    // A single line proves that none of the refused names ran and that the offered script ran
    // once.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ran), {}), "Tidy.remote.shell\n");
}

}  // namespace
}  // namespace corvix
