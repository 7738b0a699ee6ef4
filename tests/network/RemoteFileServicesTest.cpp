/*
 * Calls the remote file services directly, without sending them requests: opening a file for a
 * peer, computing digests, making icons and sending downloads. Opening takes a requested path and
 * the shared folders and yields either the resolved path with an open file, or a refusal. The
 * later digests and downloads take the same two inputs and must refuse what lies outside the
 * share. Work that answers through a callback is awaited with waitForWorker() or by running the
 * main loop, and the locals the callback captures must live until then.
 */
#include "Corvix/network/RemoteFileServices.h"
#include "tests/network/DeviceConnection.h"

#include "Corvix/core/Hashes.h"
#include "Corvix/network/RemoteSearchMessages.h"
#include "platform/foundation/MimeDatabaseLock.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeDatabase>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace corvix {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;

// Missing parent folders are created, so tests can name nested paths freely. The stream is a
// temporary and closes at the end of its statement, so the contents can be read as soon as this
// returns.
void writeFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// Resolves links in the whole path, since the temporary folder may itself be reached through one
// and opened files report their resolved path. The file must exist, otherwise canonical() throws.
std::string real(const fs::path& path) { return fs::canonical(path).string(); }

TEST(RemoteFileServicesTest, TheWholeDiskOfferedStillKeepsSystemAndHiddenFilesOut) {
    TemporaryDirectory folder;
    writeFile(folder.path() / "plain.txt", "plain");
    writeFile(folder.path() / ".config" / "secret.txt", "secret");
    // With "/" as the root, lying inside the share excludes nothing, so the refusals below must
    // come from other rules. Testing for a regular file would not be enough either: entries under
    // /proc report themselves as regular files.
    const SharedFolders disk({"/"});
    for (const fs::path& path : {fs::path("/proc/self/environ"), fs::path("/proc/self/status"), fs::path("/dev/null"),
                                fs::path("/sys/kernel/notes"), folder.path() / ".config" / "secret.txt"}) {
        EXPECT_FALSE(RemoteFileServices::openForPeer(path.string(), disk)) << path;
    }
    // Unless the checkout itself lies in such a place, a plain file there is served.
    const auto plain = real(folder.path() / "plain.txt");
    if (SharedFolders({"/"}).admittedTarget(plain)) {
        EXPECT_TRUE(RemoteFileServices::openForPeer(plain, disk));
    }
}

TEST(RemoteFileServicesTest, OpensOnlyRegularFilesWhoseRealPathIsShared) {
    TemporaryDirectory folder;
    const fs::path share = folder.path() / "share";
    const fs::path outside = folder.path() / "outside";
    writeFile(share / "inside.txt", "inside");
    writeFile(share / "sub" / "deeper.txt", "deeper");
    writeFile(share / ".hidden" / "secret.txt", "secret");
    writeFile(outside / "secret.txt", "secret");
    fs::create_symlink(outside / "secret.txt", share / "link-out.txt");
    fs::create_symlink(share / "sub" / "deeper.txt", share / "link-in.txt");
    ASSERT_EQ(::mkfifo((share / "pipe").c_str(), 0600), 0);
    const SharedFolders roots({share.string()});

    struct Case {
        fs::path path;
        std::optional<std::string> servedAs;  // the resolved path served, none when refused
    };
    // A path is judged by where it ends up. "sub/../../outside/secret.txt" starts inside the
    // share, but the first ".." leads back to the share and the second to its parent, so it names
    // the file outside. The two links differ only in their target, and the hidden folder is
    // refused although it lies within the share.
    const std::vector<Case> cases = {
        {share / "inside.txt", real(share / "inside.txt")},
        {share / "link-in.txt", real(share / "sub" / "deeper.txt")},
        {share / "link-out.txt", std::nullopt},
        {share / ".hidden" / "secret.txt", std::nullopt},
        {outside / "secret.txt", std::nullopt},
        {share / "sub" / ".." / ".." / "outside" / "secret.txt", std::nullopt},
        {share / "sub", std::nullopt},   // a folder
        {share / "pipe", std::nullopt},  // would block a plain open
        {share / "missing.txt", std::nullopt},
        {"relative.txt", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto opened = RemoteFileServices::openForPeer(c.path.string(), roots, &why);
        // Fatal, because the lines below dereference servedAs on the strength of this match.
        ASSERT_EQ(opened.has_value(), c.servedAs.has_value()) << c.path << ": " << why;
        if (opened) {
            // For link-in.txt this is the path of sub/deeper.txt, not the name that was asked for.
            EXPECT_EQ(opened->path, *c.servedAs);
            EXPECT_TRUE(opened->file.isOpen());
            // Opening a FIFO for reading normally waits for a writer. Whatever flags the open uses
            // to avoid that, the descriptor handed out must have O_NONBLOCK clear.
            EXPECT_EQ((::fcntl(opened->file.get(), F_GETFL) & O_NONBLOCK), 0) << "reads of the file block normally";
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
    // A root given through a symbolic link counts as the folder it names.
    fs::create_symlink(share, folder.path() / "share-link");
    EXPECT_TRUE(RemoteFileServices::openForPeer((share / "inside.txt").string(),
                                                SharedFolders({(folder.path() / "share-link").string()})));
}

// A folder of the path swapped, atomically and over and over, with a link to a
// folder outside the share while a device asks for a file in it: the check may
// see the real folder and the open the link, and not once is the outside read.
TEST(RemoteFileServicesTest, AFolderSwappedForALinkDuringTheOpenNeverLeadsOut) {
    TemporaryDirectory folder;
    const fs::path share = folder.path() / "share";
    writeFile(share / "albums" / "track.txt", "inside");
    writeFile(folder.path() / "outside" / "track.txt", "outside");
    // The link sits beside "albums" in the share, so both names are on one file system, as a
    // rename requires.
    fs::create_symlink(folder.path() / "outside", share / ".swap");
    const SharedFolders roots({share.string()});
    // Resolved once, before the swapping starts, so that "albums" is the one part of the path that
    // changes during the test.
    const std::string requested = real(share) + "/albums/track.txt";

    std::atomic<bool> stop{false};
    // RENAME_EXCHANGE trades the two names in one step, so "albums" exists at every moment, either
    // as the real folder or as the link. Removing and recreating it would leave gaps in which the
    // file is merely missing.
    std::thread swapper([&] {
        while (!stop.load()) {
            ::renameat2(AT_FDCWD, (share / "albums").c_str(), AT_FDCWD, (share / ".swap").c_str(), RENAME_EXCHANGE);
        }
    });
    int served = 0;
    int leaked = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Ends after 200000 attempts or three seconds, whichever comes first.
    for (int attempt = 0; attempt < 200000 && std::chrono::steady_clock::now() < until; ++attempt) {
        const auto opened = RemoteFileServices::openForPeer(requested, roots);
        // A refusal is a proper answer while the link is in place, so it counts neither as served
        // nor as leaked.
        if (!opened) continue;
        ++served;
        // Up to 15 bytes are read and the last stays zero. Both "inside" (6) and "outside" (7) fit
        // whole, so one cannot be mistaken for the beginning of the other.
        char text[16] = {};
        const auto got = platform::readFully(opened->file.get(), text, sizeof text - 1);
        // A failed read counts as a leak too; what is served must be exactly the inside file.
        if (!got || std::string(text, *got) != "inside") ++leaked;
    }
    // The thread has to be joined before its object is destroyed, or the program terminates. For
    // the same reason the loop above contains no fatal assertion that could return early.
    stop = true;
    swapper.join();
    EXPECT_EQ(leaked, 0) << "of " << served << " served";
    // Without a single served file, a leak count of zero would prove nothing.
    EXPECT_GT(served, 0);
}

// The digests are taken through a borrowed descriptor that stays owned by the local object here.
// On failure the test is marked failed and an empty list is returned, which then fails the
// callers' comparisons as well.
PeerFileDigests digestsOf(const fs::path& path) {
    platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    auto result = RemoteFileServices::digests(file.get());
    EXPECT_TRUE(result.has_value());
    return result.value_or(PeerFileDigests{});
}

TEST(RemoteFileServicesTest, DigestsStreamInReplyOrderAndMatchWholeFileDigests) {
    TemporaryDirectory folder;
    writeFile(folder.path() / "empty", "");
    // The known digests of empty input. The list is a sequence of pairs, so comparing it checks
    // names and order along with the values; its names serve again for the large file below.
    const PeerFileDigests empty = {
        {"md4", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"md5", "d41d8cd98f00b204e9800998ecf8427e"},
        {"sha1", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha244", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
        {"sha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"sha384", "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
        {"sha512", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931"
                   "bd47417a81a538327af927da3e"},
    };
    EXPECT_EQ(digestsOf(folder.path() / "empty"), empty);

    // Longer than two chunks and not a multiple of one: every byte counted once.
    std::string contents(2 * RemoteFileServices::kDigestChunkBytes + 12345, '\0');
    // The bytes begin 0, 138, 25 and repeat every 251 positions. As 251 is prime, the pattern
    // falls differently in successive chunks unless the chunk size is a multiple of it, so chunks
    // swapped or read twice change the digest.
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>((i * 7919) % 251);
    writeFile(folder.path() / "large", contents);
    const platform::Data whole(contents.begin(), contents.end());
    const auto streamed = digestsOf(folder.path() / "large");
    // Must stay in step with the names in the list above, since both are indexed by the same i.
    const std::vector<HashType> order = {HashType::md4,    HashType::md5,    HashType::sha1,  HashType::sha224,
                                         HashType::sha256, HashType::sha384, HashType::sha512};
    ASSERT_EQ(streamed.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(streamed[i].first, empty[i].first);
        // The reference is hashed from memory in a single call, so a mistake in feeding the chunks
        // shows up as a difference.
        EXPECT_EQ(streamed[i].second, hashed(whole, order[i], HashOutputType::hex).value());
    }

    // A folder descriptor cannot be read: no digests rather than empty ones.
    platform::FileDescriptor directory(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_FALSE(RemoteFileServices::digests(directory.get()).has_value());
}

TEST(RemoteFileServicesTest, DigestsLaterRefuseWhatMayNotBeServed) {
    TemporaryDirectory folder;
    writeFile(folder.path() / "share" / "a.txt", "abc");
    writeFile(folder.path() / "other" / "b.txt", "abc");
    const SharedFolders roots({(folder.path() / "share").string()});
    // The callback may run on the worker's thread, so adding a result is guarded.
    std::mutex mutex;
    std::vector<std::optional<PeerFileDigests>> results;
    auto keep = [&](std::optional<PeerFileDigests> result) {
        std::lock_guard lock(mutex);
        results.push_back(std::move(result));
    };
    RemoteFileServices::digestsLater((folder.path() / "share" / "a.txt").string(), roots, keep);
    // Waiting after each request fixes the order of the results: index 0 belongs to a.txt and
    // index 1 to b.txt.
    RemoteFileServices::waitForWorker();
    RemoteFileServices::digestsLater((folder.path() / "other" / "b.txt").string(), roots, keep);
    RemoteFileServices::waitForWorker();
    // Two results for two requests: a refusal also reaches the callback, as an empty optional. No
    // lock is needed here because both jobs have been waited for.
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[0].has_value());
    // Index 1 is md5, which follows md4 in the reply order; the value is the published MD5 of
    // "abc".
    EXPECT_EQ(results[0]->at(1), (std::pair<std::string, std::string>("md5", "900150983cd24fb0d6963f7d28e17f72")));
    EXPECT_FALSE(results[1].has_value());
}

class RemoteIconsTest : public ::testing::Test {
protected:
    // Drawing icons needs a QGuiApplication, and Qt allows one application object per process, so
    // one is made only if none exists. The offscreen platform must be chosen before it is
    // constructed and spares the test a display.
    static void SetUpTestSuite() {
        if (QCoreApplication::instance() == nullptr) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            // These are static because QGuiApplication keeps referring to argc and argv for as
            // long as it lives, which is beyond the end of this function.
            static int argc = 1;
            static char name[] = "test_corvix_network";
            static char* argv[] = {name, nullptr};
            application = new QGuiApplication(argc, argv);
        }
    }
    // Yields a null image when the data cannot be decoded; the caller checks for that before
    // looking at the size.
    static QImage decoded(const platform::Data& tiff) {
        QByteArray bytes(reinterpret_cast<const char*>(tiff.data()), static_cast<qsizetype>(tiff.size()));
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "tiff");
        return reader.read();
    }
    static std::vector<std::string> keys(const PeerIcons& icons) {
        std::vector<std::string> result;
        for (const auto& entry : icons) result.push_back(entry.first);
        return result;
    }
    static inline QGuiApplication* application = nullptr;
};

TEST_F(RemoteIconsTest, FolderFirstThenEachTypeOnceAsFittedTIFF) {
    if (!QImageReader::supportedImageFormats().contains("tiff")) GTEST_SKIP() << "no TIFF image plug-in here";
    EXPECT_EQ(keys(RemoteFileServices::icons({})), std::vector<std::string>{"folder"});

    // Five types are asked for and four icons come back: the second "pdf" is dropped, and "folder"
    // merges with the entry that is put first in any case. The rest keep the order of their first
    // appearance.
    const auto icons = RemoteFileServices::icons({"pdf", "txt", "pdf", "folder", "nosuchtype123"});
    // Unknown types get the generic document icon: the device draws something.
    EXPECT_EQ(keys(icons), (std::vector<std::string>{"folder", "pdf", "txt", "nosuchtype123"}));
    for (const auto& [key, tiff] : icons) {
        const QImage image = decoded(tiff);
        ASSERT_FALSE(image.isNull()) << key;
        EXPECT_LE(image.width(), RemoteFileServices::kIconSide) << key;
        EXPECT_LE(image.height(), RemoteFileServices::kIconSide) << key;
    }
}

TEST_F(RemoteIconsTest, PathLikeAndOverlongTypesGetNoIconAndTheListIsCapped) {
    if (!QImageReader::supportedImageFormats().contains("tiff")) GTEST_SKIP() << "no TIFF image plug-in here";
    // The length 4 keeps the zero byte inside the string; built from the bare literal it would end
    // there and become the ordinary type "t".
    const auto refused = RemoteFileServices::icons(
        {"../../etc/passwd", "/etc/hosts", std::string("t\0xt", 4), "a\nb", "", std::string(200, 'x')});
    EXPECT_EQ(keys(refused), std::vector<std::string>{"folder"});

    std::vector<std::string> many;
    for (int i = 0; i < 1000; ++i) many.push_back("type" + std::to_string(i));
    const auto capped = RemoteFileServices::icons(many);
    // The folder is not counted against the limit, hence the extra one. The earliest types are the
    // ones kept: with a limit of 64 the list has 65 entries and ends with "type63".
    EXPECT_EQ(capped.size(), RemoteFileServices::kMaxIconTypes + 1);
    EXPECT_EQ(capped.back().first, "type" + std::to_string(RemoteFileServices::kMaxIconTypes - 1));
}

// Sixty-four types with icons of their own fit one reply that the device can
// read: the transport's receivers take no message over 1 MiB.
TEST_F(RemoteIconsTest, ARepliesIconsFitWhatTheDeviceReads) {
    if (!QImageReader::supportedImageFormats().contains("tiff")) GTEST_SKIP() << "no TIFF image plug-in here";
    std::vector<std::string> types;
    {
        // The lock covers only the reading of the type list; the block ends before icons() is
        // called.
        const auto lock = platform::lockMimeDatabase();
        for (const auto& mime : QMimeDatabase().allMimeTypes()) {
            if (!mime.suffixes().isEmpty()) types.push_back(mime.suffixes().front().toStdString());
        }
    }
    // std::unique removes only neighbouring duplicates, so the suffixes that several MIME types
    // share must first be sorted next to each other.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    types.resize(std::min(types.size(), RemoteFileServices::kMaxIconTypes));
    auto response = replyTo<IconsRequest::Response>("1");
    for (auto& [key, tiff] : RemoteFileServices::icons(types)) response.icons[key] = std::move(tiff);
    // The encoded message is measured, not the raw images, because base64 makes them a third
    // larger: 300 bytes become 400 characters.
    EXPECT_LE(response.encoded().size(), platform::net::TransportLimits{}.maxMessageBytes);
    // Guards the size check against passing merely because few icons were made: with 64 types, at
    // least 33 entries are needed.
    EXPECT_GT(response.icons.size(), types.size() / 2);
}

// The download goes to a real device connection on loopback.
class RemoteDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(connection.connected());
        writeFile(share() / "photo.jpg", std::string(300000, 'p'));
    }
    fs::path share() const { return folder.path() / "share"; }

    // Runs a download to its answer: whether it started.
    bool download(const fs::path& path, std::function<bool()> canceled = nullptr) {
        // Empty until the answer comes, so a refusal (false) ends the wait just as a start does.
        // True means that the transfer has begun; its end shows in device.finished.
        std::optional<bool> started;
        RemoteFileServices::downloadLater(connection.channel(), path.string(), SharedFolders({share().string()}),
                                          std::move(canceled), [&](bool ok) { started = ok; });
        EXPECT_TRUE(runMainUntil([&] { return started.has_value(); }));
        return started.value_or(false);
    }

    TemporaryDirectory folder;
    testing::DeviceConnection connection{folder.path() / "received"};
    platform::net::testing::Recorder& device = connection.device();
};

TEST_F(RemoteDownloadTest, SendsTheSharedFileUnderItsOwnNameAndRefusesTheRest) {
    fs::create_symlink(share() / "photo.jpg", share() / "alias.jpg");
    ASSERT_TRUE(download(share() / "alias.jpg"));
    ASSERT_TRUE(runMainUntil([&] { return !device.finished.empty(); }));
    const auto& finished = device.finished.at(0);
    // A link inside the share sends its target, under the target's name.
    EXPECT_EQ(finished.name, "photo.jpg");
    ASSERT_FALSE(finished.error.has_value()) << finished.error->description;
    ASSERT_TRUE(finished.path.has_value());
    std::ifstream received(*finished.path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(received), {}), std::string(300000, 'p'));

    writeFile(folder.path() / "elsewhere.txt", "no");
    EXPECT_FALSE(download(folder.path() / "elsewhere.txt"));
    EXPECT_FALSE(download(share() / "gone.jpg"));
    // Cancelled while the file was being opened: nothing starts.
    EXPECT_FALSE(download(share() / "photo.jpg", [] { return true; }));
    // The transfer through alias.jpg is the one that reached the device; none of the three refused
    // downloads did.
    EXPECT_EQ(device.started.size(), 1u);
}

TEST_F(RemoteDownloadTest, CancelEndsARunningTransferAsUserCanceled) {
    // 8 << 20 is 8388608 bytes, enough that the transfer is usually still running when the cancel
    // arrives.
    writeFile(share() / "big.bin", std::string(8 << 20, 'b'));
    ASSERT_TRUE(download(share() / "big.bin"));
    // The cancel waits for the device to see the start, so that there is a running transfer for it
    // to end.
    ASSERT_TRUE(runMainUntil([&] { return !device.started.empty(); }));
    connection.channel()->cancelFileTransfers();
    // A cancelled transfer is reported as finished too, with an error and without a path, so one
    // wait serves both outcomes.
    ASSERT_TRUE(runMainUntil([&] { return !device.finished.empty(); }));
    const auto& finished = device.finished.at(0);
    // Either the cancel came before the last chunk (the usual case) or the whole
    // file had already gone; a cancelled transfer never passes as complete.
    if (finished.error) {
        EXPECT_EQ(finished.error->description, platform::net::kUserCanceledText);
        EXPECT_FALSE(finished.path.has_value());
    } else {
        EXPECT_EQ(fs::file_size(*finished.path), std::uintmax_t(8 << 20));
    }
}

}  // namespace
}  // namespace corvix
