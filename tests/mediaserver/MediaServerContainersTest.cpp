/*
 * Checks which files in a shared folder are listed and served, how files and folders become items
 * and XML, how text is escaped, and how listings are sorted and cut into windows. The first two
 * tests each build a fresh ShareFixture on disk, because the answers depend on real links, file
 * contents and timestamps. The other three work on strings and in-memory lists and touch no files.
 * Helpers turn paths into URLs, reduce results to sorted names, and assemble a small tagged WAV
 * file byte by byte. Tables of cases keep an input next to its expected result.
 */
#include "Corvix/mediaserver/DeviceDescriptions.h"
#include "Corvix/mediaserver/MediaServerContainers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace corvix::mediaserver::testing {
namespace {

using quorvel::testing::TemporaryDirectory;

platform::URL urlOf(const std::filesystem::path& path) { return platform::URL::fileURL(path.string()); }

// Sorting makes the comparison independent of the order in which the directory is read. It goes by
// bytes, so capitals come first: "Tom..." stands before "inside.mp4" in expected lists.
std::vector<std::string> names(const std::vector<platform::URL>& urls) {
    std::vector<std::string> out;
    for (const auto& url : urls) out.push_back(url.lastPathComponent());
    std::sort(out.begin(), out.end());
    return out;
}

// A WAV file of silence, `seconds` long, with an INFO list naming artist and album.
std::string wavWithTags(double seconds, const std::string& artist, const std::string& album) {
    // RIFF stores numbers with the lowest byte first: 8000 is 0x1F40 and becomes the bytes 40 1F
    // 00 00.
    const auto le32 = [](std::uint32_t value) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
        return out;
    };
    // The pad byte is appended before the size is taken, so the size counts it and the next chunk
    // begins at an even offset. "Cy" with its terminator is 3 bytes and is stored as 4.
    const auto chunk = [&](const std::string& id, std::string body) {
        if (body.size() % 2) body += '\0';
        return id + le32(static_cast<std::uint32_t>(body.size())) + body;
    };
    const std::uint32_t rate = 8000;
    // PCM, one channel, 8 bits: a sample is one byte, so the byte rate equals the sample rate and
    // le32(rate) appears twice. The literals need an explicit length of 4, since they contain zero
    // bytes that would otherwise end them early.
    std::string format = std::string("\x01\x00\x01\x00", 4) + le32(rate) + le32(rate) + std::string("\x01\x00\x08\x00", 4);
    // 8-bit WAV samples are unsigned, so silence is the midpoint 0x80 and not zero. 2.5 seconds
    // give 20000 bytes.
    const std::string samples(static_cast<std::size_t>(seconds * rate), '\x80');
    const std::string info = "INFO" + chunk("IART", artist + '\0') + chunk("IPRD", album + '\0');
    const std::string body = "WAVE" + chunk("fmt ", format) + chunk("data", samples) + chunk("LIST", info);
    // The outer size covers what follows the size field: the "WAVE" mark and the three chunks, but
    // not the first 8 bytes.
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// A share holding what a shared folder may hold, and a folder outside it.
struct ShareFixture {
    // Must stay declared before share and outside: members are initialised in declaration order,
    // and both initialisers call root.
    TemporaryDirectory root;
    std::filesystem::path share = root.makeFolder("share");
    std::filesystem::path outside = root.makeFolder("outside");

    // The contents matter to later checks: "movie" is 5 bytes long, which the expected XML repeats
    // as size="5". The links come after the files they point to.
    ShareFixture() {
        root.write("share/Tom & Jerry (1).mov", "movie");
        root.write("share/song.mp3", "song");
        root.write("share/notes.txt", "text");
        root.write("share/.hidden.mp4", "hidden");
        root.write("share/.secret/private.mp4", "private");
        root.write("share/sub/inner.mp4", "inner");
        root.write("outside/secret.mp4", "outside the share");
        ::mkfifo((share / "pipe.mp4").c_str(), 0600);
        // The first argument is the target and the second is the link. This link lies inside the
        // share under a media name, but its target does not.
        std::filesystem::create_symlink(outside / "secret.mp4", share / "escape.mp4");
        std::filesystem::create_symlink(share / "sub" / "inner.mp4", share / "inside.mp4");
        std::filesystem::create_symlink(share / ".secret" / "private.mp4", share / "dotlink.mp4");
        std::filesystem::create_symlink(outside, share / "linkedfolder");
    }
    std::vector<platform::URL> shares() const { return {platform::URL::fileURL(share.string(), true)}; }
};

TEST(MediaServerContainersTest, AShareServesRegularMediaFilesAndLinksThatStayInside) {
    ShareFixture fixture;
    const auto served = useableItemsInDirectory(platform::URL::fileURL(fixture.share.string(), true), fixture.shares());
    // Not: the text file, dot entries, the FIFO, the subfolder, links out of
    // the share or into its dot folder, a link to a folder.
    EXPECT_EQ(names(served), (std::vector<std::string>{"Tom & Jerry (1).mov", "inside.mp4", "song.mp3"}));

    // A path and whether it may be served when asked for directly, without going through a
    // listing.
    struct Case {
        std::filesystem::path path;
        bool servable;
    };
    // sub/inner.mp4 may be served although the listing above leaves it out, because a listing does
    // not descend into subfolders. The last path begins with the share's own path yet resolves to
    // outside/secret.mp4, so comparing unresolved prefixes would wrongly accept it.
    const Case cases[] = {
        {fixture.share / "song.mp3", true},
        {fixture.share / "inside.mp4", true},
        {fixture.share / "sub" / "inner.mp4", true},
        {fixture.share / "escape.mp4", false},
        {fixture.share / "dotlink.mp4", false},
        {fixture.share / ".secret" / "private.mp4", false},
        {fixture.share / "pipe.mp4", false},
        {fixture.share / "notes.txt", false},
        {fixture.outside / "secret.mp4", false},
        {fixture.share / "missing.mp4", false},
        {fixture.share / "sub" / ".." / ".." / "outside" / "secret.mp4", false},
    };
    for (const auto& item : cases) EXPECT_EQ(isServableFile(urlOf(item.path), fixture.shares()), item.servable) << item.path;
    // Without shares nothing is served at all.
    EXPECT_FALSE(isServableFile(urlOf(fixture.share / "song.mp3"), {}));
    // A folder that does not exist yields an empty list, not an error.
    EXPECT_TRUE(useableItemsInDirectory(urlOf(fixture.root.path() / "gone"), fixture.shares()).empty());
}

TEST(MediaServerContainersTest, FileItemsTellTheirTypeAndFoldersEscapeTheirNamesOnce) {
    ShareFixture fixture;
    const MediaEnvironment environment{"10.1.2.3", 8200};

    // An empty protocolInfo means that FileItem::make must return nothing for the name; upnpClass
    // is then not looked at.
    struct Case {
        const char* name;
        std::optional<std::string> protocolInfo;
        std::string upnpClass;
    };
    const std::string media = "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000";
    // Plain text under a video extension: the expected type follows from the name, not from the
    // content. The next file shows that the extension's case does not matter.
    fixture.root.write("share/recording.ts", "not a translation");
    fixture.root.write("share/Recording.M2TS", "a camera's");
    // Needs to be a real image, because its pixel size is read back further down as 120x120.
    fixture.root.write("share/photo.png", *DeviceDescriptions::iconPNG(120));
    const Case cases[] = {
        {"Tom & Jerry (1).mov", "http-get:*:video/quicktime:" + media, "object.item.videoItem"},
        {"song.mp3", "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;" + media, "object.item.audioItem"},
        {"recording.ts", "http-get:*:video/mp2t:" + media, "object.item.videoItem"},
        {"Recording.M2TS", "http-get:*:video/mp2t:" + media, "object.item.videoItem"},
        {"photo.png", "http-get:*:image/png:DLNA.ORG_PN=PNG_LRG;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=00D00000000000000000000000000000",
         "object.item.imageItem.photo"},
        {"notes.txt", std::nullopt, ""},
    };
    for (const auto& item : cases) {
        const auto made = FileItem::make(urlOf(fixture.share / item.name), "i1", "i1F", environment);
        ASSERT_EQ(made.has_value(), item.protocolInfo.has_value()) << item.name;
        // After the assertion above, a made item implies an expected protocolInfo, so
        // dereferencing it below is valid.
        if (!made) continue;
        EXPECT_EQ(made->res_protocolInfo, *item.protocolInfo) << item.name;
        EXPECT_EQ(made->upnp_class, item.upnpClass) << item.name;
    }
    // What a file says of itself: an image's pixel size, a recording's tags and length.
    const auto photo = *FileItem::make(urlOf(fixture.share / "photo.png"), "i1", "i2", environment);
    EXPECT_EQ(photo.res_resolution, "120x120");
    EXPECT_NE(photo.toXML(environment).find(" resolution=\"120x120\" protocolInfo="), std::string::npos);
    fixture.root.write("share/tune.wav", wavWithTags(2.5, "Ann & Bo", "Live <1>"));
    const auto tune = *FileItem::make(urlOf(fixture.share / "tune.wav"), "i1", "i3", environment);
    EXPECT_EQ(tune.title, "tune");
    // 20000 samples at 8000 per second are 2.5 seconds, written with three decimals.
    EXPECT_EQ(tune.res_duration, "0:00:02.500");
    EXPECT_EQ(tune.artist, "Ann & Bo");
    EXPECT_EQ(tune.album, "Live <1>");
    // The fields above hold the raw tag text; escaping happens when the XML is written. Escaping
    // earlier as well would turn "&amp;" into "&amp;amp;".
    const auto tuneXML = tune.toXML(environment);
    EXPECT_NE(tuneXML.find("<upnp:artist>Ann &amp; Bo</upnp:artist>\n<upnp:album>Live &lt;1&gt;</upnp:album>\n"),
              std::string::npos)
        << tuneXML;
    EXPECT_NE(tuneXML.find(" duration=\"0:00:02.500\" protocolInfo="), std::string::npos) << tuneXML;
    // Tags are kept for a file that stays the same; a file written anew is read anew.
    fixture.root.write("share/tune.wav", wavWithTags(4, "Cy", "Studio"));
    // The new file holds 32000 samples instead of 20000, so it differs in size as well, even if
    // both writes were to get the same timestamp.
    const auto retagged = *FileItem::make(urlOf(fixture.share / "tune.wav"), "i1", "i3", environment);
    EXPECT_EQ(retagged.artist, "Cy");
    EXPECT_EQ(retagged.res_duration, "0:00:04.000");
    // Just the last extension is cut off. A name whose sole dot comes first, a name without a dot
    // and a name ending in a dot stay whole.
    for (const auto& [name, title] : {std::pair{"a.b.mkv", "a.b"}, std::pair{".hidden", ".hidden"},
                                       std::pair{"plain", "plain"}, std::pair{"dot.", "dot."}}) {
        EXPECT_EQ(fileTitle(name), title) << name;
    }

    const auto moviePath = fixture.share / "Tom & Jerry (1).mov";
    // The first entry is the access time, the second the modification time, each as seconds and
    // nanoseconds.
    const std::timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, moviePath.c_str(), times, 0), 0);
    const auto movie = *FileItem::make(urlOf(moviePath), "i1", "i1F", environment);
    // The name without its extension, escaped, every character kept.
    EXPECT_EQ(movie.title, "Tom & Jerry (1)");
    EXPECT_EQ(movie.url, "http://10.1.2.3:8200/file/i1F/");
    EXPECT_EQ(movie.date, modificationDateText(moviePath.string()));
    // Comparing the whole text also fixes the order of elements and shows that duration,
    // resolution, artist and album are left out when the file yields none.
    EXPECT_EQ(movie.toXML(environment),
              "<item id=\"i1F\" parentID=\"i1\" restricted=\"1\">\n"
              "<dc:title>Tom &amp; Jerry &#40;1&#41;</dc:title>\n"
              "<dc:date>" + movie.date + "</dc:date>\n"
              "<res size=\"5\" protocolInfo=\"http-get:*:video/quicktime:" + media + "\">"
              "http://10.1.2.3:8200/file/i1F/</res>\n"
              "<upnp:class>object.item.videoItem</upnp:class>\n"
              "</item>\n");
    // Nineteen characters is the length of a form such as 2024-01-01T00:00:00.
    EXPECT_EQ(movie.date.size(), 19u) << movie.date;

    // A folder's name is the user's text: escaped once where it enters the XML.
    const auto named = fixture.root.makeFolder("share/Tom & Jerry <\"x\">");
    fixture.root.write("share/Tom & Jerry <\"x\">/a.mp4", "a");
    fixture.root.write("share/Tom & Jerry <\"x\">/b.txt", "b");
    // Both files are written before this call, since the count is taken from the folder's
    // contents: a.mp4 counts, b.txt does not, which gives 1.
    const auto folder = FolderItem::forFolder(platform::URL::fileURL(named.string(), true), fixture.shares(), "0", "i2");
    EXPECT_EQ(folder.title, "Tom & Jerry <\"x\">");
    EXPECT_EQ(folder.childCount, 1);
    EXPECT_EQ(folder.toXML(environment),
              "<container id=\"i2\" parentID=\"0\" restricted=\"1\" searchable=\"0\" childCount=\"1\">\n"
              "<dc:title>Tom &amp; Jerry &lt;&quot;x&quot;&gt;</dc:title>\n"
              "<upnp:class>object.container.storageFolder</upnp:class>\n"
              "</container>\n");
    // Catalogue titles such as "<" are escaped as well.
    EXPECT_NE(FolderItem("<", 0, "index", "index:1").toXML(environment).find("<dc:title>&lt;</dc:title>"),
              std::string::npos);
}

TEST(MediaServerContainersTest, TextsAreEscapedByTheTableAndNamesThatAreNoUTF8StayWellFormed) {
    // In the malformed cases each bad byte becomes its own U+FFFD (EF BF BD), so three bad bytes
    // give three. The control character 01 is dropped instead, while tab and 7F stay. Some
    // literals are split because a hex escape would otherwise swallow a following letter such as
    // the "b" of "byte".
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"& \" ' > < ( )", "&amp; &quot; &#x27; &gt; &lt; &#40; &#41;"},
        {"bad\xff" "byte.mp3", "bad\xEF\xBF\xBD" "byte.mp3"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},              // é, kept
        {"\xC3", "\xEF\xBF\xBD"},                                 // cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // an overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFF, no XML character
        {"\xF0\x9F\x8E\xAC", "\xF0\x9F\x8E\xAC"},              // an emoji, kept
        {"tab\tline\x01" "bell\x7f", "tab\tlinebell\x7f"},
    };
    for (const auto& item : cases) EXPECT_EQ(DeviceDescriptions::xmlEscaped(item.text), item.escaped) << item.text;
}

TEST(MediaServerContainersTest, SortCriteriaAndWindows) {
    using P = SortKey::Property;
    EXPECT_EQ(parseSortCriteria(""), SortCriteria{});
    EXPECT_EQ(parseSortCriteria("+dc:title"), (SortCriteria{{P::title, true}}));
    // The order of the keys is kept, and a space after the comma is accepted. The flag is true for
    // "+", ascending, and false for "-", descending.
    EXPECT_EQ(parseSortCriteria("-dc:date, +dc:title"), (SortCriteria{{P::date, false}, {P::title, true}}));
    // Rejected in turn: no sign, a property that cannot be sorted by, a trailing comma, a comma
    // alone, a sign without a name, and a name that merely starts like a known one.
    for (const char* bad : {"dc:title", "+upnp:class", "+dc:title,", ",", "+", "+dc:titles"}) {
        EXPECT_FALSE(parseSortCriteria(bad)) << bad;
    }
    MediaItemList items{FolderItem("b", 0, "0", "1"), FolderItem("a", 0, "0", "2"), FolderItem("c", 0, "0", "3")};
    // Dates run against the titles: ascending by title the ids are 2, 1, 3, ascending by date 3,
    // 1, 2. A sort by the wrong key would therefore show.
    std::get<FolderItem>(items[0]).date = "2024-01-01T00:00:00";
    std::get<FolderItem>(items[1]).date = "2025-01-01T00:00:00";
    std::get<FolderItem>(items[2]).date = "2023-01-01T00:00:00";
    const auto ids = [](const Listing& listing) {
        std::vector<std::string> out;
        for (const auto& item : listing.items) out.push_back(std::get<FolderItem>(item).id);
        return out;
    };
    // Without criteria the order is ascending by title. A default window returns everything,
    // whereas an explicit count of 0 returns nothing. Sorting comes before cutting: by descending
    // date the ids are 2, 1, 3, so start 1 with count 1 gives "1". A start at or past the end
    // gives an empty list.
    const struct {
        ListingWindow window;
        std::vector<std::string> ids;
    } cases[] = {
        {{}, {"2", "1", "3"}},
        {{0, 2, {}}, {"2", "1"}},
        {{2, 5, {}}, {"3"}},
        {{3, 5, {}}, {}},
        {{99, 5, {}}, {}},
        {{0, 0, {}}, {}},
        {{0, 3, {{P::title, false}}}, {"3", "1", "2"}},
        {{0, 3, {{P::date, true}}}, {"3", "1", "2"}},
        {{1, 1, {{P::date, false}}}, {"1"}},
    };
    for (const auto& item : cases) {
        const auto listing = windowOf(items, item.window);
        EXPECT_EQ(ids(listing), item.ids) << item.window.start << "+" << item.window.count;
        // The total counts the items before the cut, so it stays 3 even when the window is empty.
        EXPECT_EQ(listing.totalMatches, 3u);
    }
}

TEST(MediaServerContainersTest, ListingsSortByTitleWithoutCaseAndKeepEqualTitlesInOrder) {
    MediaItemList items{FolderItem("beta", 0, "0", "1"), FolderItem("Alpha", 0, "0", "2"),
                        FolderItem("alpha", 0, "0", "3"), FolderItem(" Index", 0, "0", "index")};
    // Sorts in place. "Alpha" and "alpha" count as equal and keep their input order, 2 before 3.
    // The leading space of " Index" puts it ahead of names that begin with a letter.
    sortByTitle(items);
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(std::get<FolderItem>(item).id);
    EXPECT_EQ(ids, (std::vector<std::string>{"index", "2", "3", "1"}));
}

}  // namespace
}  // namespace corvix::mediaserver::testing
