// Renders the text preview (with matches) and the audio player (with a list)
// to PNGs beside the test binary, for a person to look at. The pictures are
// taken on a real X server (Xvfb): the test starts itself again under xvfb-run.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/fileviews/AudioPlayerVC.h"
#include "Corvix/fileviews/PreviewWindowController.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "tests/fileviews/WavFile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QItemSelectionModel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Makes one picture of the text preview and one of the audio player. The same test runs in two
// roles: the ordinary run starts it again under xvfb-run and returns, and that second run, known
// by isPictureRun(), builds the windows and saves the pictures. The preview gets its text through
// the real client, the player its list from generated WAV files. Hooks and stored list are cleared
// after use because they belong to the whole process.
const char* const kPictures[] = {"TextPreview.png", "AudioPlayer.png"};

// Both runs work out the same path, so the first can name the files that the second writes.
std::filesystem::path picturePath(const char* name) { return quorvel::testing::buildDirectory() / name; }

// Being visible is not enough for a picture: the events handled afterwards let layout and painting
// finish. The result of the wait is not checked, so after 5 seconds the caller goes on anyway.
void waitUntilShown(QWidget& window) {
    quorvel::testing::runUiUntil([&] { return window.isVisible(); }, platform::Seconds(5));
    quorvel::testing::processUiEvents();
}

TEST(FileViewsRender, TextPreviewAndAudioPlayerToPNG) {
    if (!quorvel::testing::isPictureRun()) {
        // This text selects the test in the second run and has to change along with the suite or
        // test name.
        if (!quorvel::testing::makePicturesInPictureRun("FileViewsRender.TextPreviewAndAudioPlayerToPNG",
                                                        {picturePath(kPictures[0]), picturePath(kPictures[1])})) {
            GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): the pictures are not made";
        }
        return;
    }

    quorvel::testing::uiApplication();
    corvix::WordsiftXPC::Configuration configuration;
    configuration.serviceExecutable = WORDSIFT_EXECUTABLE;
    corvix::PreviewWindowController::setTextClientForTests(corvix::WordsiftXPC::make(configuration));
    quorvel::testing::TemporaryDirectory folder;
    // The text has several matches for both words and a run of empty lines, so marking and
    // blank-line cleanup show in the picture.
    const auto notes = folder.write("Quarterly report.txt",
                                    "Quarterly report of the northern office\n\n\n\n"
                                    "The invoice total rose in the third quarter. Every invoice was checked twice,\n"
                                    "and the receipts were filed with the invoice numbers.\n\n"
                                    "Open items: two invoices from the supplier, one receipt missing.\n");
    std::vector<std::string> loaded;
    // The hook refers to a local variable and must be removed before this function returns.
    corvix::PreviewWindowController::setDidLoadForTests([&](const platform::URL& file) { loaded.push_back(file.path()); });
    corvix::PreviewWindowController::show();
    auto* preview = corvix::PreviewWindowController::shared();
    ASSERT_TRUE(preview);
    preview->resize(640, 360);
    preview->show(platform::URL::fileURL(notes.string()), {"invoice", "receipt"});
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return !loaded.empty(); }, platform::Seconds(30)));
    // Steps on to the second match, so the picture shows a position other than the first.
    preview->leftSearchAction(1);
    waitUntilShown(*preview);
    ASSERT_TRUE(preview->grab().save(QString::fromStdString(picturePath(kPictures[0]).string()), "PNG"));
    preview->close();
    corvix::PreviewWindowController::setDidLoadForTests(nullptr);
    corvix::PreviewWindowController::setTextClientForTests(nullptr);

    // A list stored earlier would otherwise appear above the three files.
    corvix::Preferences::defaults().removeObject(corvix::AudioPlayerVC::kAudioFilesKey);
    std::vector<platform::URL> files;
    for (const char* name : {"Morning Rain.wav", "Harbour Lights.wav", "Night Train.wav"}) {
        const auto path = folder.path() / name;
        // The length grows with the number of files so far: 150, 187 and 224 seconds, so the rows
        // show different durations.
        quorvel::testing::writeWav(path, 150.0 + 37.0 * double(files.size()));
        files.push_back(platform::URL::fileURL(path.string()));
    }
    corvix::AudioPlayerVC player;
    player.acceptDrop(files, -1);
    player.outlineView()->selectionModel()->select(player.outlineView()->model()->index(1, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    player.resize(520, 300);
    player.show();
    waitUntilShown(player);
    ASSERT_TRUE(player.grab().save(QString::fromStdString(picturePath(kPictures[1]).string()), "PNG"));
    // The stored paths lead into the temporary folder, which goes away with this test.
    corvix::Preferences::defaults().removeObject(corvix::AudioPlayerVC::kAudioFilesKey);
}

}  // namespace
