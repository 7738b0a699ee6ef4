#include "platform/foundation/FileBookmark.h"
#include "platform/foundation/Json.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

using namespace platform;
using quorvel::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

// A mountinfo line; blanks are written as the kernel writes them ("\040").
std::string mountLine(int id, const fs::path& point, const fs::path& source) {
    std::string escaped;
    for (char c : point.string()) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
    return std::to_string(id) + " 1 8:" + std::to_string(id) + " / " + escaped + " rw,relatime - ext4 " +
           source.string() + " rw\n";
}

// A volume as the mount table and udev would show it: a device (a plain file
// here), its "by-uuid" link, and a folder it is mounted on.
struct FakeVolume {
    explicit FakeVolume(const TemporaryDirectory& folder) : root(folder.path()) {
        folder.write("devices/sdz1");
        fs::create_directories(root / "links/by-uuid");
        fs::create_symlink(root / "devices/sdz1", root / "links/by-uuid/1111-AAAA");
    }
    BookmarkEnvironment mountedAt(const fs::path& point) const {
        return BookmarkEnvironment{
            std::make_shared<MountTable>(MountTable::parse(mountLine(1, "/", "/dev/sda1") + mountLine(2, point, root / "devices/sdz1"))),
            (root / "links").string()};
    }
    fs::path root;
};

}  // namespace

TEST(FileBookmarkTest, FindsTheItemWhereItIsAndTellsWhenItMoved) {
    TemporaryDirectory folder;
    // A name that is no valid UTF-8 and one with blanks and accents: file names are bytes.
    for (const char* name : {"Some file \xfc.txt", "Sóme fïle ü.txt"}) {
        const auto odd = folder.write(name, "text");
        const auto oddBookmark = FileBookmark::create(URL::fileURL(odd.string()));
        ASSERT_TRUE(oddBookmark) << name;
        const auto found = FileBookmark::resolve(*oddBookmark);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->url.path(), odd.string());
        EXPECT_FALSE(found->isStale);
    }

    const auto file = folder.write("Docs/report.txt", "text");
    const auto bookmark = FileBookmark::create(URL::fileURL(file.string()));
    ASSERT_TRUE(bookmark);

    auto resolved = FileBookmark::resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url.path(), file.string());
    EXPECT_FALSE(resolved->isStale);
    // The status read at the remembered path goes with the answer.
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    ASSERT_TRUE(resolved->status);
    EXPECT_EQ(resolved->status->st_ino, status.st_ino);
    EXPECT_EQ(resolved->status->st_size, status.st_size);
    EXPECT_TRUE(S_ISREG(resolved->status->st_mode));

    // Made through a link: found again under the path it was made of, which
    // is how its maker knows it.
    fs::create_directory_symlink(folder.path() / "Docs", folder.path() / "Linked");
    const auto throughLink = FileBookmark::create(URL::fileURL((folder.path() / "Linked/report.txt").string()));
    ASSERT_TRUE(throughLink);
    resolved = FileBookmark::resolve(*throughLink);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url.path(), (folder.path() / "Linked/report.txt").string());
    EXPECT_FALSE(resolved->isStale);

    // Renamed inside its folder: found by its inode.
    fs::rename(file, folder.path() / "Docs/renamed.txt");
    resolved = FileBookmark::resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url.lastPathComponent(), "renamed.txt");
    EXPECT_TRUE(resolved->isStale);
    EXPECT_FALSE(resolved->status) << "a status of the path would be another file's";

    // Replaced by a new file of the old name (as a copy renamed over it is).
    fs::rename(folder.path() / "Docs/renamed.txt", folder.path() / "Docs/elsewhere.txt");
    folder.write("Docs/report.txt", "new");
    resolved = FileBookmark::resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url.lastPathComponent(), "report.txt");
    EXPECT_TRUE(resolved->isStale);
    EXPECT_FALSE(resolved->status);

    // Gone together with its folder.
    fs::remove_all(folder.path() / "Docs");
    BookmarkError error;
    EXPECT_FALSE(FileBookmark::resolve(*bookmark, &error));
    EXPECT_EQ(error.code, ENOENT);
}

// The record names the item by its real path inside its mount and by its
// identity, whichever links the path it was made of went through.
TEST(FileBookmarkTest, RecordsTheRealPathAndIdentityOfTheItem) {
    TemporaryDirectory folder;
    const FakeVolume volume(folder);
    const auto real = folder.write("mnt/Docs/report \xfc (deleted)", "text");
    folder.makeFolder("mnt/Docs/Inner");
    fs::create_directory_symlink(folder.path() / "mnt/Docs", folder.path() / "Linked");
    fs::create_symlink(real, folder.path() / "mnt/shortcut");
    const fs::path mountPoint = fs::canonical(folder.path() / "mnt");
    const BookmarkEnvironment environment = volume.mountedAt(mountPoint);
    const struct {
        fs::path made;
        fs::path item;
    } cases[] = {
        {real, real},
        {folder.path() / "Linked/report \xfc (deleted)", real},
        {folder.path() / "mnt/shortcut", real},
        {folder.path() / "Linked/Inner", folder.path() / "mnt/Docs/Inner"},
        {folder.path() / "Linked/Inner/../report \xfc (deleted)", real},
    };
    for (const auto& item : cases) {
        const auto bookmark = FileBookmark::create(URL::fileURL(item.made.string()), nullptr, environment);
        ASSERT_TRUE(bookmark) << item.made;
        const Json record = parseJson(std::string_view(reinterpret_cast<const char*>(bookmark->data()), bookmark->size()));
        const std::string itemPath = fs::canonical(item.item).string();
        EXPECT_EQ(URL::percentDecode(record.at("relativePath").get<std::string>()),
                  itemPath.substr(mountPoint.string().size() + 1)) << item.made;
        struct stat info {};
        ASSERT_EQ(::stat(itemPath.c_str(), &info), 0);
        EXPECT_EQ(record.at("inode").get<std::uint64_t>(), static_cast<std::uint64_t>(info.st_ino)) << item.made;
        EXPECT_EQ(record.at("isDirectory").get<bool>(), S_ISDIR(info.st_mode)) << item.made;
        EXPECT_EQ(record.value("fileSystemUUID", std::string()), "1111-AAAA") << item.made;
        // Written in the JSON library's own form, whoever writes it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bookmark->data()), bookmark->size()),
                  record.dump(-1, ' ', false, Json::error_handler_t::replace)) << item.made;
    }
    // Made by a caller that knows the folders are real: the same bookmark, the
    // item a link or not.
    for (const fs::path& made : {fs::canonical(real), mountPoint / "shortcut", mountPoint / "Docs/Inner"}) {
        const auto known = FileBookmark::createInRealFolder(URL::fileURL(made.string()), nullptr, environment);
        const auto looked = FileBookmark::create(URL::fileURL(made.string()), nullptr, environment);
        ASSERT_TRUE(known && looked) << made;
        EXPECT_EQ(*known, *looked) << made;
        // With the item's own status from its caller's look: the same again.
        struct stat itemStatus {};
        ASSERT_EQ(::lstat(made.c_str(), &itemStatus), 0) << made;
        const auto given =
            FileBookmark::createInRealFolder(URL::fileURL(made.string()), nullptr, environment, &itemStatus);
        ASSERT_TRUE(given) << made;
        EXPECT_EQ(*given, *looked) << made;
    }
    BookmarkError error;
    fs::create_symlink(folder.path() / "missing", folder.path() / "mnt/dangling");
    EXPECT_FALSE(FileBookmark::create(URL::fileURL((folder.path() / "mnt/dangling").string()), &error, environment));
    EXPECT_EQ(error.code, ENOENT);
    for (const char* name : {"dangling", "absent"}) {
        error = {};
        EXPECT_FALSE(FileBookmark::createInRealFolder(URL::fileURL((mountPoint / name).string()), &error, environment));
        EXPECT_EQ(error.code, ENOENT) << name;
    }
}

TEST(FileBookmarkTest, FollowsTheFileSystemToItsNewMountPoint) {
    TemporaryDirectory folder;
    const FakeVolume volume(folder);
    const auto target = folder.makeFolder("mnt/Photos/2024");
    const auto bookmark = FileBookmark::create(URL::fileURL(target.string(), true), nullptr,
                                               volume.mountedAt(fs::canonical(folder.path() / "mnt/Photos")));
    ASSERT_TRUE(bookmark);

    // The volume comes back at another place; its contents keep their inodes.
    fs::rename(folder.path() / "mnt/Photos", folder.path() / "mnt/Photos 1");
    const auto remounted = volume.mountedAt(fs::canonical(folder.path() / "mnt/Photos 1"));
    const auto resolved = FileBookmark::resolve(*bookmark, nullptr, remounted);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url.path(), fs::canonical(folder.path() / "mnt/Photos 1/2024").string());
    EXPECT_TRUE(resolved->isStale);
    EXPECT_TRUE(resolved->url.hasDirectoryPath());

    // Without the file system's UUID there is nothing to follow.
    BookmarkError error;
    EXPECT_FALSE(FileBookmark::resolve(*bookmark, &error, BookmarkEnvironment{remounted.mountTable, "/nonexistent"}));
    EXPECT_EQ(error.code, ENOENT);
}

// Bookmarks kept in settings may have been written in any form JSON allows.
TEST(FileBookmarkTest, ReadsAnyJsonFormOfTheRecord) {
    TemporaryDirectory folder;
    const auto file = folder.write("Docs/report.txt", "text");
    const auto bookmark = FileBookmark::create(URL::fileURL(file.string()));
    ASSERT_TRUE(bookmark);
    const Json record = parseJson(std::string_view(reinterpret_cast<const char*>(bookmark->data()), bookmark->size()));
    Json withEscapes = record;
    withEscapes["path"] = record.at("path").get<std::string>();  // written below with an escaped slash
    std::string escaped = withEscapes.dump(2);
    const auto slash = escaped.find("/Docs");
    ASSERT_NE(slash, std::string::npos);
    escaped.replace(slash, 1, "\\/");
    for (const std::string& text : {record.dump(2), escaped}) {
        const auto resolved = FileBookmark::resolve(Data(text.begin(), text.end()));
        ASSERT_TRUE(resolved) << text;
        EXPECT_EQ(resolved->url.path(), file.string());
        EXPECT_FALSE(resolved->isStale);
    }
}

TEST(FileBookmarkTest, RefusesWhatIsNoBookmark) {
    BookmarkError error;
    for (const std::string& text : {std::string(), std::string("not json"), std::string("{}"),
                                   std::string(R"({"kind":"quorvel.bookmark","path":"relative"})"),
                                   std::string(R"({"device":1,"inode":2,"isDirectory":false,"kind":"other","path":"%2Fa","relativePath":"a","version":1})"),
                                   std::string(R"({"device":1,"inode":2,"isDirectory":false,"kind":"quorvel.bookmark","path":"a","relativePath":"a","version":1})"),
                                   // Our own form, but no JSON: a leading zero, a raw control character.
                                   std::string(R"({"device":01,"inode":2,"isDirectory":false,"kind":"quorvel.bookmark","path":"%2Fa","relativePath":"a","version":1})"),
                                   std::string("{\"device\":1,\"inode\":2,\"isDirectory\":false,\"kind\":\"quorvel.bookmark\",\"path\":\"%2F\x01\",\"relativePath\":\"a\",\"version\":1}"),
                                   R"({"kind":"quorvel.bookmark","path":)" + quorvel::testing::nestedJsonArrays(20000) + "}"}) {
        EXPECT_FALSE(FileBookmark::resolve(Data(text.begin(), text.end()), &error)) << text;
        EXPECT_EQ(error.code, EINVAL) << text;
    }
    EXPECT_FALSE(FileBookmark::create(URL::fileURL("/nonexistent/item"), &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(FileBookmark::create(*URL::fromString("http://example.com/item"), &error));
    EXPECT_EQ(error.code, EINVAL);
}
