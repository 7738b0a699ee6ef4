// The audio player on WAV files written by the test. Playing to the end needs
// an audio output; where the machine has none, that test is skipped.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/fileviews/AudioPlayerVC.h"
#include "tests/fileviews/WavFile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <cstdint>
#include <fstream>

namespace {

using corvix::AudioPlayerVC;

// Checks the audio player in two layers: static functions for texts and drops, then a real
// AudioPlayerVC over short WAV files. The fixture writes three files, makePlayerWithFiles() drops
// them into the list, and the tests select rows and call the player's actions directly. The end of
// a file is played out by calling didPlayToEnd(), except in the last test, which needs real sound
// output. List and volume live in shared preferences, so the fixture clears both keys before and
// after each test; otherwise one test's files would turn up in the next player.
platform::URL url(const std::filesystem::path& path) { return platform::URL::fileURL(path.string()); }

TEST(AudioPlayerText, DurationsTitlesAndTypes) {
    const struct {
        std::optional<int> seconds;
        std::optional<std::string> shown;
    } durations[] = {{185, "3:05"}, {59, "0:59"}, {3599, "59:59"}, {3725, "1:02:05"}, {0, "0:00"}, {std::nullopt, std::nullopt}};
    for (const auto& c : durations) EXPECT_EQ(AudioPlayerVC::durationDisplayString(c.seconds), c.shown);

    EXPECT_EQ(AudioPlayerVC::titleLine("/m/Song One.mp3", {}), "Song One");
    // Quotes mark a title that came from a tag; the next case falls back to the file name and has
    // none. The artist goes on a second line.
    EXPECT_EQ(AudioPlayerVC::titleLine("/m/x.mp3", {"Title", "Album", "Artist", {}}), "\"Title\", Album\nArtist");
    EXPECT_EQ(AudioPlayerVC::titleLine("/m/x.mp3", {{}, "Album", {}, {}}), "x, Album");

    EXPECT_TRUE(AudioPlayerVC::isAudiovisual("/m/a.wav"));
    EXPECT_TRUE(AudioPlayerVC::isAudiovisual("/m/a.mp4"));
    EXPECT_FALSE(AudioPlayerVC::isAudiovisual("/m/a.txt"));
}

TEST(AudioPlayerText, DropsKeepTheirOrderMoveListedFilesAndTestEveryFile) {
    const auto a = url("/m/a.wav"), b = url("/m/b.wav"), c = url("/m/c.wav");
    const auto x = url("/m/x.ogg"), y = url("/m/y.mp3"), z = url("/m/z.flac"), text = url("/m/notes.txt");
    const struct {
        const char* what;
        std::vector<platform::URL> dropped;
        // The row is counted in the list as it is before the drop, with dropped files still in
        // place. Moving "a" to 2 therefore puts it between b and c, giving b, a, c. The value -1
        // stands for a drop on the list as a whole, which appends new files and leaves listed ones
        // where they are.
        int index;
        bool accepted;
        std::vector<platform::URL> expected;
    } cases[] = {
        {"three between rows 1 and 2", {x, y, z}, 1, true, {a, x, y, z, b, c}},
        {"a listed file moved up", {c}, 1, true, {a, c, b}},
        {"a listed file moved down", {a}, 2, true, {b, a, c}},
        {"onto the list: listed stays", {a}, -1, true, {a, b, c}},
        {"after the last row: appended", {x}, 3, true, {a, b, c, x}},
        {"a text file among audio files", {text, x}, -1, true, {a, b, c, x}},
        {"only a text file", {text}, 1, false, {a, b, c}},
    };
    for (const auto& c2 : cases) {
        // insertDropped() changes the list in place, so each case starts from a fresh one.
        std::vector<platform::URL> list{a, b, c};
        EXPECT_EQ(AudioPlayerVC::insertDropped(list, c2.dropped, c2.index), c2.accepted) << c2.what;
        EXPECT_EQ(list, c2.expected) << c2.what;
    }
}

class AudioPlayer : public ::testing::Test {
protected:
    AudioPlayer() {
        quorvel::testing::uiApplication();
        defaults().removeObject(AudioPlayerVC::kAudioFilesKey);
        defaults().removeObject(AudioPlayerVC::kVolumeKey);
        for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
            files.push_back(folder.path() / name);
            quorvel::testing::writeWav(files.back(), 0.4);
        }
    }
    ~AudioPlayer() override {
        // The player goes first and its queued events are handled next; the keys are removed last
        // so that nothing saved during either step is left behind.
        player.reset();
        quorvel::testing::processUiEvents();
        defaults().removeObject(AudioPlayerVC::kAudioFilesKey);
        defaults().removeObject(AudioPlayerVC::kVolumeKey);
    }
    // The same preferences the player itself reads and writes, so tests can set a value before it
    // is used.
    static platform::UserDefaults& defaults() { return corvix::Preferences::defaults(); }
    void makePlayerWithFiles() {
        player = std::make_unique<AudioPlayerVC>();
        std::vector<platform::URL> urls;
        for (const auto& file : files) urls.push_back(url(file));
        // The files are new to the list, so -1 appends them in the order one, two, three.
        ASSERT_TRUE(player->acceptDrop(urls, -1));
    }
    void select(int row) {
        auto* view = player->outlineView();
        // Replaces the selection and does not start playback.
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Returns -1 when no row is selected, as after the list has played to its end.
    int selectedRow() const {
        const auto rows = player->outlineView()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.front().row();
    }
    std::string lastPlayedName() const {
        return player->lastMusicFile() ? player->lastMusicFile()->lastPathComponent() : std::string();
    }

    quorvel::testing::TemporaryDirectory folder;
    std::vector<std::filesystem::path> files;
    std::unique_ptr<AudioPlayerVC> player;
};

TEST_F(AudioPlayer, TheListEnablesTheButtonsAndIsKeptInOrder) {
    player = std::make_unique<AudioPlayerVC>();
    // An empty list leaves nothing to play, so all three buttons are off.
    EXPECT_FALSE(player->playPauseButton()->isEnabled());
    EXPECT_FALSE(player->nextButton()->isEnabled());
    EXPECT_FALSE(player->previousButton()->isEnabled());
    player.reset();
    makePlayerWithFiles();
    EXPECT_TRUE(player->playPauseButton()->isEnabled());
    EXPECT_EQ(player->outlineView()->model()->rowCount({}), 3);
    EXPECT_EQ(player->outlineView()->model()->index(0, 0).data().toString(), QStringLiteral("one"));

    // Kept by path, in order, across a new player.
    ASSERT_TRUE(player->acceptDrop({url(files[2])}, 0));
    // The new player is built before the old one is destroyed by the assignment. It can only find
    // the order if the drop itself stored it.
    player = std::make_unique<AudioPlayerVC>();
    ASSERT_EQ(player->musicFiles().size(), 3u);
    EXPECT_EQ(player->musicFiles()[0].lastPathComponent(), "three.wav");
    EXPECT_EQ(player->musicFiles()[1].lastPathComponent(), "one.wav");

    // Row 1 is now one.wav, and removing it leaves three and two.
    select(1);
    player->removeCurrentFile();
    // No neighbouring row is selected in place of the removed one.
    EXPECT_EQ(selectedRow(), -1);
    player = std::make_unique<AudioPlayerVC>();
    ASSERT_EQ(player->musicFiles().size(), 2u);
    EXPECT_EQ(player->musicFiles()[1].lastPathComponent(), "two.wav");
}

TEST_F(AudioPlayer, TagsAndDurationComeFromTheFile) {
    quorvel::testing::writeWav(folder.path() / "long.wav", 185.2);
    const auto tags = AudioPlayerVC::readTags((folder.path() / "long.wav").string());
    // Part seconds do not show: 185.2 is read as 185.
    EXPECT_EQ(tags.durationSeconds, 185);
    // A file that cannot be opened has no duration at all, rather than zero.
    EXPECT_FALSE(AudioPlayerVC::readTags((folder.path() / "missing.wav").string()).durationSeconds);

    // Two artists: the title line names the first.
    const auto duet = (folder.path() / "duet.wav").string();
    quorvel::testing::writeWav(duet, 1.0);
    {
        // The block ends TagLib's hold on the file before readTags() opens it again.
        TagLib::FileRef file(duet.c_str());
        ASSERT_FALSE(file.isNull());
        TagLib::PropertyMap properties;
        properties["TITLE"] = TagLib::StringList(TagLib::String("Duet", TagLib::String::UTF8));
        properties["ALBUM"] = TagLib::StringList(TagLib::String("Pairs", TagLib::String::UTF8));
        // A property can hold several values; both artists are stored under the one "ARTIST" name.
        TagLib::StringList artists;
        artists.append(TagLib::String("First Singer", TagLib::String::UTF8));
        artists.append(TagLib::String("Second Singer", TagLib::String::UTF8));
        properties["ARTIST"] = artists;
        file.file()->setProperties(properties);
        // setProperties() changes the tags in memory only; save() writes them to the file.
        ASSERT_TRUE(file.save());
    }
    const auto duetTags = AudioPlayerVC::readTags(duet);
    EXPECT_EQ(duetTags.artist, "First Singer");
    EXPECT_EQ(AudioPlayerVC::titleLine(duet, duetTags), "\"Duet\", Pairs\nFirst Singer");
}

TEST_F(AudioPlayer, PlayNextPreviousAndTheEndOfTheList) {
    makePlayerWithFiles();
    player->playPauseAction();  // nothing selected, nothing played: the first row
    EXPECT_TRUE(player->keepPlaying());
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(lastPlayedName(), "one.wav");
    EXPECT_EQ(player->titleText()->text(), QStringLiteral("one"));

    player->previousAction();  // from the first row to the last
    EXPECT_EQ(lastPlayedName(), "three.wav");
    player->nextAction();  // from the last row to the first
    EXPECT_EQ(lastPlayedName(), "one.wav");

    select(2);  // picked during playback: it plays next
    // Called by hand, so the step does not depend on real playback. The row after one.wav would be
    // two.wav, which shows that the selected row wins.
    player->didPlayToEnd();
    EXPECT_EQ(lastPlayedName(), "three.wav");
    EXPECT_TRUE(player->keepPlaying());
    // A list that plays by itself does not wrap round, unlike the Next button above.
    player->didPlayToEnd();  // the end of the last row stops the list
    EXPECT_FALSE(player->keepPlaying());
    EXPECT_EQ(selectedRow(), -1);
    // Stopping also drops the media player, so nothing is left that could report another end.
    EXPECT_EQ(player->urlPlayer(), nullptr);

    // Next with nothing selected only turns the button back.
    player->nextAction();
    EXPECT_FALSE(player->keepPlaying());
}

TEST_F(AudioPlayer, AMutedVolumeStaysMuted) {
    makePlayerWithFiles();
    // A stored zero is a volume the user chose and must not be taken for a missing value.
    defaults().set(AudioPlayerVC::kVolumeKey, 0.0);
    select(0);
    player->outlineViewDoubleClick();
    ASSERT_NE(player->audioOutput(), nullptr);
    EXPECT_EQ(player->audioOutput()->volume(), 0.0f);
    // Set on the output itself, as a volume control would; the preference still holds zero at this
    // point in the test.
    player->audioOutput()->setVolume(0.25f);
    select(1);
    player->outlineViewDoubleClick();  // the volume goes over to the next player
    EXPECT_FLOAT_EQ(player->audioOutput()->volume(), 0.25f);
}

TEST_F(AudioPlayer, OnlyItsOwnPlayersEndMovesTheListOn) {
    if (QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "no audio output on this machine: playback is not tried";
    makePlayerWithFiles();
    // Another player in the process that finishes first must not advance the list.
    QMediaPlayer other;
    QAudioOutput otherOutput;
    other.setAudioOutput(&otherOutput);
    // At 0.1 seconds this is shorter than the 0.4 seconds of the listed files, so it is expected
    // to end first.
    quorvel::testing::writeWav(folder.path() / "short.wav", 0.1);
    other.setSource(QUrl::fromLocalFile(QString::fromStdString((folder.path() / "short.wav").string())));
    bool otherEnded = false;
    QObject::connect(&other, &QMediaPlayer::mediaStatusChanged, [&](QMediaPlayer::MediaStatus status) {
        // Once set, the flag stays set, even if the player reports another status later.
        otherEnded = otherEnded || status == QMediaPlayer::EndOfMedia;
    });
    player->playPauseAction();
    other.play();
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return otherEnded; }, platform::Seconds(20)));
    EXPECT_EQ(lastPlayedName(), "one.wav");
    // Its own end plays the list through.
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return !player->keepPlaying(); }, platform::Seconds(30)));
    EXPECT_EQ(lastPlayedName(), "three.wav");
    EXPECT_EQ(selectedRow(), -1);
}

}  // namespace
