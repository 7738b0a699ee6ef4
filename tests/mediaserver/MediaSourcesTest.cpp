#include "Corvix/mediaserver/MediaSources.h"

#include "platform/desktop/RecentlyUsedFiles.h"
#include "platform/foundation/AppDirectories.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>


#include <QDateTime>
#include <QImage>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace corvix::mediaserver {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::TemporaryDirectory;

std::set<std::string> namesOf(const std::vector<platform::URL>& urls) {
    std::set<std::string> names;
    for (const auto& url : urls) names.insert(url.lastPathComponent());
    return names;
}

std::vector<std::string> titlesOf(const MediaItemList& items) {
    std::vector<std::string> titles;
    for (const auto& item : items) titles.push_back(title(item));
    return titles;
}

const FolderItem& folderAt(const MediaItemList& items, std::size_t position) { return std::get<FolderItem>(items.at(position)); }

void setModificationTime(const fs::path& path, platform::Date date) {
    const double seconds = date.timeIntervalSince1970();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

const MediaEnvironment kEnvironment{"192.0.2.7", 8200};

// A shared folder as a user's would be, with everything a scan must not serve:
// a dot file, a dot folder, a subfolder, a FIFO, a link out of the share, a
// link to a file inside it, a text file.
class MediaSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::standard().removeObject(MediaSourcesManager::kSourceFoldersKey);
        fs::remove(platform::recentlyUsedFilesPath());
        share = temp.makeFolder("Movies");
        for (const char* name : {"Alpha.mov", "the beta.mp4", "1984.avi", "Tom & Jerry (1).mov", "Show.S01E01.mkv",
                                 "Show.S01E02.mkv", "notes.txt", ".hidden.mp4"})
            temp.write(fs::path("Movies") / name, "movie bytes");
        temp.write("Movies/.cache/cached.mp4", "x");
        temp.write("Movies/sub/deep.mp4", "x");
        temp.write("Elsewhere/secret.mp4", "private");
        fs::create_symlink(temp.path() / "Elsewhere/secret.mp4", share / "outside.mp4");
        fs::create_symlink(share / "sub/deep.mp4", share / "inside.mp4");
        ASSERT_EQ(::mkfifo((share / "pipe.mp4").c_str(), 0600), 0);
    }

    std::shared_ptr<MediaSourcesManager> startedManager(MediaSourcesOptions options = {0.2, 0}) {
        auto manager = MediaSourcesManager::make(options);
        manager->add({platform::URL::fileURL(share.string())});
        manager->waitUntilIdle();
        return manager;
    }

    TemporaryDirectory temp;
    fs::path share;
};

TEST_F(MediaSourcesTest, ServesRegularMediaFilesAndLinksThatStayInsideTheShare) {
    auto manager = startedManager();
    const std::set<std::string> served = {"Alpha.mov",       "the beta.mp4",    "1984.avi",  "Tom & Jerry (1).mov",
                                          "Show.S01E01.mkv", "Show.S01E02.mkv", "inside.mp4"};
    EXPECT_EQ(namesOf(manager->urlCache()), served);

    const auto folders = manager->folderItems();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folderAt(folders, 0).title, "Movies");
    EXPECT_EQ(folderAt(folders, 0).parentID, "0");
    EXPECT_EQ(folderAt(folders, 0).childCount, 8);  // the served files and the subfolder
    EXPECT_EQ(manager->idToURL(folderAt(folders, 0).id)->path(), share.string());
}

TEST_F(MediaSourcesTest, TheFolderListIsStoredAsPlainPathsAndReadBack) {
    const auto other = temp.makeFolder("Music");
    {
        auto manager = MediaSourcesManager::make({0.2, 0});
        EXPECT_TRUE(manager->folders().empty());
        manager->add({platform::URL::fileURL(share.string(), true), platform::URL::fileURL(share.string(), false),
                      platform::URL::fileURL(other.string())});
        manager->remove({platform::URL::fileURL((temp.path() / "NotShared").string(), true)});
        manager->waitUntilIdle();
        EXPECT_EQ(manager->folders().size(), 2u);
    }
    const auto stored = platform::UserDefaults::standard().arrayForKey(MediaSourcesManager::kSourceFoldersKey);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_EQ(*(*stored)[0].get<std::string>(), share.string());
    EXPECT_EQ(*(*stored)[1].get<std::string>(), other.string());

    auto reloaded = MediaSourcesManager::make({0.2, 0});
    ASSERT_EQ(reloaded->folders().size(), 2u);
    EXPECT_EQ(reloaded->folders()[0].path(), share.string());
    EXPECT_NE(reloaded->mediaSources()[0].id, reloaded->mediaSources()[1].id);
    reloaded->remove({platform::URL::fileURL(share.string())});
    ASSERT_EQ(reloaded->folders().size(), 1u);
    EXPECT_EQ(reloaded->folders()[0].path(), other.string());

    // One element of another kind spoils the whole stored value.
    platform::UserDefaults::standard().set(MediaSourcesManager::kSourceFoldersKey,
                                           platform::PropertyValue::Array{share.string(), std::int64_t(3)});
    EXPECT_TRUE(MediaSourcesManager::make({0.2, 0})->folders().empty());
}

TEST_F(MediaSourcesTest, IndexTitlesAreTheFirstLettersWithoutDigitsOrPunctuation) {
    std::vector<platform::URL> urls;
    // "été" written decomposed (e + combining acute) is the same letter as the composed one.
    for (const char* name : {"Alpha.mov", "the beta.mp4", "1984.avi", "_intro.mkv", "$money.mp4", "\u00e9t\u00e9.mp4",
                             "e\u0301te\u0301 2.mp4", "(Live).mp4", "<odd>.mp4"})
        urls.push_back(platform::URL::fileURL(std::string("/m/") + name, false));
    EXPECT_EQ(MediaSourcesManager::buildIndex(urls),
              (std::vector<std::string>{"#@!", "$", "<", "a", "t", "\u00e9"}));
    EXPECT_EQ(MediaSourcesManager::buildIndex({}), std::vector<std::string>{"#@!"});
}

TEST_F(MediaSourcesTest, CatalogueContainersListTheBuild) {
    auto manager = MediaSourcesManager::make({0.2, 0});
    // Before any build: three empty containers.
    const auto before = manager->defaultRootItems();
    EXPECT_EQ(titlesOf(before), (std::vector<std::string>{" Index", " Recent", " Series", " Photos"}));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(folderAt(before, i).childCount, 0);
    EXPECT_TRUE(manager->processDefaultItem("index", kEnvironment)->empty());

    manager->add({platform::URL::fileURL(share.string())});
    manager->waitUntilIdle();

    const auto root = manager->defaultRootItems();
    EXPECT_EQ(folderAt(root, 0).id, "index");
    EXPECT_EQ(folderAt(root, 0).childCount, 5);  // #@!, a, i, s, t
    EXPECT_EQ(folderAt(root, 1).childCount, 7);  // every file was modified today
    EXPECT_EQ(folderAt(root, 2).childCount, 1);

    const auto index = *manager->processDefaultItem("index", kEnvironment);
    EXPECT_EQ(titlesOf(index), (std::vector<std::string>{"#@!", "A", "I", "S", "T"}));
    EXPECT_EQ(folderAt(index, 0).id, "index:0");
    EXPECT_EQ(folderAt(index, 0).parentID, "index");
    EXPECT_EQ(folderAt(index, 0).childCount, 1);  // 1984.avi
    EXPECT_EQ(folderAt(index, 4).childCount, 2);  // the beta.mp4 (b is no title, so only here) and Tom & Jerry
    EXPECT_EQ(titlesOf(*manager->processDefaultItem("index:", kEnvironment)), titlesOf(index));

    const auto bucket = *manager->processDefaultItem("index:4", kEnvironment);
    EXPECT_EQ(titlesOf(bucket), (std::vector<std::string>{"the beta", "Tom & Jerry (1)"}));
    const auto& tom = std::get<FileItem>(bucket[1]);
    EXPECT_EQ(tom.parentID, "index:4");
    EXPECT_EQ(manager->idToURL(tom.id)->lastPathComponent(), "Tom & Jerry (1).mov");
    EXPECT_EQ(titlesOf(*manager->processDefaultItem("index:+4", kEnvironment)), titlesOf(bucket));
    for (const char* bad : {"index:-1", "index:x", "index:5", "index:4x", "", ":::", "elsewhere", "i1"})
        EXPECT_FALSE(manager->processDefaultItem(bad, kEnvironment)) << bad;

    const auto recent = *manager->processDefaultItem("recent:anything", kEnvironment);
    EXPECT_EQ(recent.size(), 7u);
    EXPECT_EQ(std::get<FileItem>(recent[0]).parentID, "recent");

    const auto series = *manager->processDefaultItem("group", kEnvironment);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(folderAt(series, 0).title, "Show");
    EXPECT_EQ(folderAt(series, 0).id, "group:0");
    EXPECT_EQ(folderAt(series, 0).childCount, 2);
    EXPECT_EQ(titlesOf(*manager->processDefaultItem("group:0", kEnvironment)),
              (std::vector<std::string>{"Show.S01E01", "Show.S01E02"}));
    EXPECT_TRUE(manager->processDefaultItem("group:5", kEnvironment)->empty());
    EXPECT_TRUE(manager->processDefaultItem("group:x", kEnvironment)->empty());

    // Catalogue ids are no item ids, and item ids survive a rebuild.
    EXPECT_FALSE(manager->idToURL("index"));
    EXPECT_FALSE(manager->idToURL("group:0"));
    const std::string id = tom.id;
    manager->add({});
    manager->waitUntilIdle();
    EXPECT_EQ(std::get<FileItem>(manager->processDefaultItem("index:4", kEnvironment)->at(1)).id, id);
}

TEST_F(MediaSourcesTest, NamesWithMarkupReachTheListingAsPlainTextEscapedOnce) {
    const auto cartoons = temp.makeFolder("Cartoons & <More>");
    for (const char* name : {"<Cartoon> S01E01.mkv", "<Cartoon> S01E02.mkv"}) temp.write(cartoons / name, "x");
    auto manager = MediaSourcesManager::make({0.2, 0});
    manager->add({platform::URL::fileURL(cartoons.string())});
    manager->waitUntilIdle();

    const auto folder = toXML(manager->folderItems().at(0), kEnvironment);
    EXPECT_NE(folder.find("<dc:title>Cartoons &amp; &lt;More&gt;</dc:title>"), std::string::npos) << folder;
    const auto index = *manager->processDefaultItem("index", kEnvironment);
    EXPECT_EQ(titlesOf(index), (std::vector<std::string>{"#@!", "<"}));
    EXPECT_NE(toXML(index[1], kEnvironment).find("<dc:title>&lt;</dc:title>"), std::string::npos);
    const auto series = *manager->processDefaultItem("group", kEnvironment);
    ASSERT_EQ(series.size(), 1u);
    const auto group = toXML(series[0], kEnvironment);
    EXPECT_NE(group.find("<dc:title>&lt;Cartoon&gt;</dc:title>"), std::string::npos) << group;
}

TEST_F(MediaSourcesTest, RecentFilesComeFromTheDesktopsRecentListAndModificationDates) {
    const auto now = platform::Date::now();
    const auto old = now.addingTimeInterval(-30 * 86400.0);
    std::vector<platform::URL> urls;
    for (int i = 0; i < 30; ++i) {
        const auto path = temp.write("Old/file" + std::to_string(i) + ".mp4", "x");
        setModificationTime(path, old.addingTimeInterval(-i * 3600.0));
        urls.push_back(platform::URL::fileURL(path.string(), false));
    }
    // Thirty old files: the ten most recently modified and the ten most recently used.
    std::unordered_map<std::string, platform::Date> lastUsed;
    for (int i = 0; i < 30; ++i) lastUsed[urls[i].path()] = old.addingTimeInterval(-(30 - i) * 60.0 - 86400.0 * 10);
    auto recent = MediaSourcesManager::calculateRecentItems(urls, lastUsed, now);
    EXPECT_EQ(recent.size(), 20u);
    EXPECT_EQ(recent.front(), urls[0]);

    // A file used an hour ago but modified long ago is placed by its use; one
    // modified today by its modification.
    lastUsed[urls[29].path()] = now.addingTimeInterval(-3600);
    setModificationTime(urls[28].path(), now.addingTimeInterval(-60));
    recent = MediaSourcesManager::calculateRecentItems(urls, lastUsed, now);
    ASSERT_GE(recent.size(), 2u);
    EXPECT_EQ(recent[0], urls[28]);
    EXPECT_EQ(recent[1], urls[29]);

    // Thirty files modified today are all recent, newest first.
    for (int i = 0; i < 30; ++i) setModificationTime(urls[i].path(), now.addingTimeInterval(-i * 10.0));
    recent = MediaSourcesManager::calculateRecentItems(urls, {}, now);
    EXPECT_EQ(recent, urls);
}

TEST_F(MediaSourcesTest, TheLastUseIsReadFromTheDesktopsRecentList) {
    // Ten newer files fill the ten most recently modified places; the file the
    // desktop's list names as used a minute ago is recent all the same.
    const auto longAgo = platform::Date::now().addingTimeInterval(-500 * 86400.0);
    for (const char* name : {"Alpha.mov", "the beta.mp4", "1984.avi", "Tom & Jerry (1).mov", "Show.S01E01.mkv",
                             "Show.S01E02.mkv", "sub/deep.mp4"})
        setModificationTime(share / name, longAgo);
    for (int i = 0; i < 10; ++i)
        setModificationTime(temp.write("Movies/Extra " + std::to_string(i) + ".mp4", "x"),
                            longAgo.addingTimeInterval(86400.0 * (i + 1)));
    std::string href = "file://" + platform::URL::percentEncodePath((share / "Tom & Jerry (1).mov").string());
    for (std::size_t at = href.find('&'); at != std::string::npos; at = href.find('&')) href.replace(at, 1, "%26");
    fs::create_directories(platform::recentlyUsedFilesPath().parent_path());
    std::ofstream(platform::recentlyUsedFilesPath())
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
           "  <bookmark href=\"" << href
        << "\" added=\"2020-01-01T10:00:00Z\" modified=\"2020-01-01T10:00:00Z\" visited=\""
        << QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs).toStdString()
        << "\"/>\n  <bookmark href=\"https://example.org/x.mp4\" visited=\"2026-01-01T10:00:00Z\"/>\n</xbel>\n";
    const auto dates = platform::lastUsedDatesByPath();
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_LT(std::abs(dates.begin()->second.timeIntervalSinceNow() + 60), 5.0);

    auto manager = startedManager();
    const auto recent = manager->recentItems();
    ASSERT_EQ(recent.size(), 11u);
    EXPECT_EQ(recent.front().lastPathComponent(), "Tom & Jerry (1).mov");
    EXPECT_EQ(recent[1].lastPathComponent(), "Extra 9.mp4");
}

TEST_F(MediaSourcesTest, TheWatcherRebuildsWhenAFileArrives) {
    auto manager = startedManager();
    const auto builds = manager->buildsStarted();
    temp.write("Movies/Arrival.mkv", "new");
    const bool seen = platform::MainRunLoop::shared().runUntil([&] {
        return namesOf(manager->urlCache()).count("Arrival.mkv") == 1;
    }, platform::Seconds(30));
    EXPECT_TRUE(seen);
    EXPECT_GT(manager->buildsStarted(), builds);
    manager->stop();
    manager->stop();
}

TEST_F(MediaSourcesTest, AChangeCheckRebuildsOnlyWhenSomethingBelowTheShareChanged) {
    auto manager = startedManager();
    const auto builds = manager->buildsStarted();
    EXPECT_TRUE(manager->processDefaultItem("index", kEnvironment));
    manager->waitUntilIdle();
    EXPECT_EQ(manager->checksRun(), 1u);
    EXPECT_EQ(manager->buildsStarted(), builds);

    // A file deep below the share is never served, but its change is seen.
    setModificationTime(share / "sub/deep.mp4", platform::Date::now().addingTimeInterval(3600));
    manager->didFoldersChangedBehindOurBack();
    manager->waitUntilIdle();
    EXPECT_EQ(manager->buildsStarted(), builds + 1);
    // Below a dot folder nothing counts.
    setModificationTime(share / ".cache/cached.mp4", platform::Date::now().addingTimeInterval(7200));
    manager->didFoldersChangedBehindOurBack();
    manager->waitUntilIdle();
    EXPECT_EQ(manager->buildsStarted(), builds + 1);
}

TEST_F(MediaSourcesTest, ABurstOfBrowsesAsksForOneCheckAndWaitsForTheInterval) {
    auto manager = startedManager({0.2, 3600});
    manager->didFoldersChangedBehindOurBack();
    ASSERT_TRUE(platform::MainRunLoop::shared().runUntil([&] { return manager->checksRun() == 1; }));
    // Requests from many connections: one check is pending, due in an hour.
    std::vector<std::thread> browsers;
    for (int t = 0; t < 8; ++t)
        browsers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) manager->processDefaultItem("recent", kEnvironment);
        });
    for (auto& browser : browsers) browser.join();
    EXPECT_EQ(manager->checksRun(), 1u);
    // Going away does not wait for the hour.
    manager.reset();
}

TEST(IDToURLCollection, IdentifiersDeriveFromThePathAndAreUniqueAcrossThreads) {
    IDToURLCollection ids;
    std::vector<platform::URL> urls;
    for (int i = 0; i < 200; ++i) urls.push_back(platform::URL::fileURL("/m/f" + std::to_string(i), false));
    std::vector<std::vector<std::string>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (const auto& url : urls) seen[t].push_back(ids.addURL(url));
        });
    for (auto& thread : threads) thread.join();
    for (const auto& list : seen) EXPECT_EQ(list, seen[0]);
    EXPECT_EQ(std::set<std::string>(seen[0].begin(), seen[0].end()).size(), urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        EXPECT_EQ(ids.lookupURL(seen[0][i]), urls[i]);
        EXPECT_EQ(seen[0][i].size(), 17u);
        EXPECT_EQ(seen[0][i].find_first_not_of("0123456789ABCDEF", 1), std::string::npos) << seen[0][i];
    }
    // Another collection (another run of the program) gives every path the same id.
    IDToURLCollection later;
    EXPECT_EQ(later.addURL(urls[7]), seen[0][7]);
    EXPECT_EQ(IDToURLCollection::derivedID("/m/f7"), seen[0][7]);
    // A folder's two spellings are one item; an id not registered names nothing.
    EXPECT_EQ(ids.addURL(platform::URL::fileURL("/m/folder", true)), ids.addURL(platform::URL::fileURL("/m/folder", false)));
    EXPECT_FALSE(later.lookupURL(seen[0][8]));
    EXPECT_FALSE(ids.lookupURL("index"));
    EXPECT_FALSE(ids.lookupURL(""));
}

// Pictures have a container of their own, each item with its pixel size.
TEST_F(MediaSourcesTest, PhotosListsThePicturesOfTheSharesWithTheirSize) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString((share / "Beach.png").string()), "PNG"));
    auto manager = startedManager();
    const auto root = manager->defaultRootItems();
    ASSERT_EQ(root.size(), 4u);
    EXPECT_EQ(folderAt(root, 3).id, "photos");
    EXPECT_EQ(folderAt(root, 3).title, " Photos");
    EXPECT_EQ(folderAt(root, 3).childCount, 1);
    const auto photos = *manager->processDefaultItem("photos", kEnvironment);
    ASSERT_EQ(photos.size(), 1u);
    const auto& beach = std::get<FileItem>(photos[0]);
    EXPECT_EQ(beach.title, "Beach");
    EXPECT_EQ(beach.parentID, "photos");
    EXPECT_EQ(beach.res_resolution, "40x30");
    EXPECT_EQ(beach.upnp_class, "object.item.imageItem.photo");
    const auto itself = manager->defaultItemMetadata("photos");
    ASSERT_TRUE(itself);
    EXPECT_EQ(itself->parentID, "0");
    EXPECT_EQ(itself->childCount, 1);
}

// A large folder is read once for all its pages: the listing kept is used
// until an entry is added or removed (the folder changes) or a build runs (a
// file's date may have changed without its folder changing).
TEST_F(MediaSourcesTest, AFolderIsReadOnceForItsPagesUntilItOrTheBuildChanges) {
    auto manager = startedManager();
    const auto folder = platform::URL::fileURL(share.string(), true);
    const SortCriteria byDate{{SortKey::Property::date, true}};
    const auto namesInOrder = [](const SortedEntries& entries) {
        std::vector<std::string> names;
        for (const auto position : entries.order) names.push_back(entries.urls[position].lastPathComponent());
        return names;
    };
    const auto at = [](double seconds) { return platform::Date::fromUnixTime(seconds); };
    for (const char* name : {"Alpha.mov", "the beta.mp4", "1984.avi", "Tom & Jerry (1).mov", "Show.S01E01.mkv",
                             "Show.S01E02.mkv", "sub/deep.mp4", "sub"}) {
        setModificationTime(share / name, at(1600000000));
    }
    setModificationTime(share / "Alpha.mov", at(1700000000));
    const auto first = manager->sortedChildren(folder, byDate);
    EXPECT_EQ(manager->sortedChildren(folder, byDate).get(), first.get());
    EXPECT_EQ(first->urls.size(), 8u);
    EXPECT_EQ(namesInOrder(*first).back(), "Alpha.mov");
    // Another order is another listing, from the same reading rules.
    const auto byTitle = manager->sortedChildren(folder, {});
    EXPECT_NE(byTitle.get(), first.get());
    EXPECT_EQ(namesInOrder(*byTitle).front(), "1984.avi");

    temp.write("Movies/New.mp4", "new");
    const auto added = manager->sortedChildren(folder, byDate);
    EXPECT_NE(added.get(), first.get());
    EXPECT_EQ(added->urls.size(), 9u);

    // A date alone: the folder is the same, and the build tells.
    setModificationTime(share / "Alpha.mov", at(1500000000));
    EXPECT_EQ(manager->sortedChildren(folder, byDate).get(), added.get());
    manager->add({});
    manager->waitUntilIdle();
    const auto rebuilt = manager->sortedChildren(folder, byDate);
    EXPECT_NE(rebuilt.get(), added.get());
    EXPECT_EQ(namesInOrder(*rebuilt).front(), "Alpha.mov");
}

TEST_F(MediaSourcesTest, AFilesIdOutlivesTheProgramAndAGoneFileIsNoLongerServed) {
    std::string id;
    std::string folderID;
    {
        auto first = startedManager();
        const auto items = urlsToContainers(first->urlCache(), "i0", *first, kEnvironment);
        for (const auto& item : items) {
            if (title(item) == "Alpha") id = std::get<FileItem>(item).id;
        }
        folderID = folderAt(first->folderItems(), 0).id;
    }
    ASSERT_FALSE(id.empty());
    // The next run: its first build registers what it finds, before any listing.
    auto next = MediaSourcesManager::make({0.2, 0});
    next->start();
    next->waitUntilIdle();
    ASSERT_TRUE(next->idToURL(id));
    EXPECT_EQ(next->idToURL(id)->path(), (share / "Alpha.mov").string());
    EXPECT_EQ(next->idToURL(folderID)->path(), share.string());
    // So do the ids of what lies in subfolders, which nobody has browsed in
    // this run; a folder's as a folder.
    const auto deep = next->idToURL(IDToURLCollection::derivedID((share / "sub/deep.mp4").string()));
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->path(), (share / "sub/deep.mp4").string());
    const auto sub = next->idToURL(IDToURLCollection::derivedID((share / "sub").string()));
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->hasDirectoryPath());
    // Only folders and media files: what is never served gets no entry.
    EXPECT_FALSE(next->idToURL(IDToURLCollection::derivedID((share / "notes.txt").string())));
    EXPECT_FALSE(next->idToURL(IDToURLCollection::derivedID((share / ".cache/cached.mp4").string())));
    // Gone: the id may still be known, but the file is served no more.
    fs::remove(share / "Alpha.mov");
    EXPECT_FALSE(isServableFile(*next->idToURL(id), next->folders()));
    next->stop();
}

// A share where files come and go: each build drops the ids of the paths gone,
// so the table holds what is there, and what stays keeps its id.
TEST_F(MediaSourcesTest, ABuildDropsTheIdsOfWhatIsGoneAndKeepsTheRest) {
    auto manager = startedManager();
    const auto idOf = [](const fs::path& path) { return IDToURLCollection::derivedID(path.string()); };
    const auto rebuild = [&] {
        manager->add({});
        manager->waitUntilIdle();
    };
    const std::size_t before = manager->registeredIDCount();
    for (int round = 0; round < 3; ++round) {
        // A batch of recordings arrives in a subfolder and goes again.
        for (int i = 0; i < 50; ++i) {
            temp.write("Movies/Recordings/take" + std::to_string(round) + "-" + std::to_string(i) + ".mp4", "x");
        }
        rebuild();
        EXPECT_EQ(manager->registeredIDCount(), before + 51) << round;  // the files and their folder
        ASSERT_TRUE(manager->idToURL(idOf(share / ("Recordings/take" + std::to_string(round) + "-7.mp4"))));
        fs::remove_all(share / "Recordings");
        rebuild();
        EXPECT_EQ(manager->registeredIDCount(), before) << round;
        // A gone file's id names nothing, as for a path never shared.
        EXPECT_FALSE(manager->idToURL(idOf(share / ("Recordings/take" + std::to_string(round) + "-7.mp4"))));
        EXPECT_FALSE(manager->idToURL(idOf(share / "Recordings")));
    }
    // What stayed keeps its id, in the share and below it.
    for (const char* name : {"Alpha.mov", "sub/deep.mp4", "inside.mp4"}) {
        const auto url = manager->idToURL(idOf(share / name));
        ASSERT_TRUE(url) << name;
        EXPECT_EQ(url->path(), (share / name).string());
    }
    EXPECT_TRUE(manager->idToURL(idOf(share / "sub")));
    // An id given by a listing, for a file no build registers, stays while the
    // file is there: only what the disk says is gone goes.
    const auto notes = manager->urlToID(platform::URL::fileURL((share / "notes.txt").string(), false));
    rebuild();
    EXPECT_TRUE(manager->idToURL(notes));
    fs::remove(share / "notes.txt");
    fs::remove(share / "Alpha.mov");
    rebuild();
    EXPECT_FALSE(manager->idToURL(notes));
    EXPECT_FALSE(manager->idToURL(idOf(share / "Alpha.mov")));
    // A file that comes back is found under its old id.
    temp.write("Movies/Alpha.mov", "again");
    rebuild();
    EXPECT_EQ(manager->idToURL(idOf(share / "Alpha.mov"))->path(), (share / "Alpha.mov").string());
}

}  // namespace
}  // namespace corvix::mediaserver
