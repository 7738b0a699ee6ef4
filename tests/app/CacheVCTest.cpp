// The Disk Caching pane over real index files in the test's support folder, with
// the questions to the user answered by the test.

#include "Corvix/app/CacheVC.h"
#include "Corvix/app/HelpWindow.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "tests/app/ShellTestFixture.h"
#include "tests/contentindex/ContentIndexTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using corvix::CacheVC;
using corvix::ContentIndex;
using corvix::ContentIndexManager;
using platform::URL;
using quorvel::testing::TemporaryDirectory;

namespace {

// Runs each test with scripted answers in place of questions and with errors collected in place of
// alerts. The index manager, the prompts and the alert presenter are shared by the whole process,
// so whatever a test puts there has to be taken out again in TearDown.
class CacheVCTest : public quorvel::testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The fixture keeps its own pointer to the installed prompts, so a test can change
        // alertAnswer between two actions and read afterwards which alerts were asked.
        prompts = std::make_shared<corvix::ScriptedPrompts>();
        corvix::IndexPrompts::install(prompts);
        // The presenter captures this, so it must be uninstalled before the fixture goes away;
        // TearDown does that.
        corvix::GuruMeditation::setAlertPresenter([this](const corvix::Error& error, const std::string&, int) {
            shownErrors.push_back(error.localizedDescription());
        });
        support = corvix::FileManager::applicationSupportDirectory().path();
        // listedIndex puts its .qvcache files straight into this folder, so it has to exist before
        // the first index is made.
        std::filesystem::create_directories(support);
    }
    void TearDown() override {
        // The pane goes first, so that it does not have to follow the list while the indexes are
        // removed one by one.
        pane.reset();
        for (const auto& index : ContentIndexManager::shared().indexes()) ContentIndexManager::shared().remove(index);
        // An empty operation is put behind the work already queued for index builds and waited
        // for, before the base class tears down what such work may use.
        ContentIndex::indexBuildQueue().addOperation([] {})->waitUntilFinished();
        // Events and main run loop work left over from the test are run while the fixture and its
        // hooks still exist; otherwise they would run during the next test.
        quorvel::testing::processUiEvents();
        platform::MainRunLoop::shared().runPending();
        // The hooks are dropped after that draining, so a late question or error still reaches the
        // scripted prompts and shownErrors.
        corvix::IndexPrompts::install(nullptr);
        corvix::GuruMeditation::setAlertPresenter(nullptr);
        ShellTest::TearDown();
    }

    // A listed index of a folder of its own.
    std::shared_ptr<ContentIndex> listedIndex(const std::string& name) {
        // The reference points into the vector and holds until the next emplace_back, so it is
        // used within this call alone. The directory itself stays in folders, which keeps the
        // index's target in place for the whole test.
        auto& folder = folders.emplace_back(std::make_unique<TemporaryDirectory>());
        folder->write(name + ".txt", name);
        auto index = ContentIndex::newIndex(URL::fileURL(folder->path().string(), true), support / (name + ".qvcache"),
                                            std::nullopt);
        index->setDisplayName(name);
        // Adding the index to the shared manager is what makes it show up in the pane; the order
        // of these calls is the order of the rows.
        ContentIndexManager::shared().add(index);
        return index;
    }
    CacheVC& shownPane() {
        pane = std::make_unique<CacheVC>();
        pane->resize(700, 500);
        pane->show();
        // Called by hand, as the pane stands alone here with no surrounding window controller to
        // announce that it appeared.
        pane->viewDidAppear();
        return *pane;
    }
    // The details of an index are a widget set on the single child row of its top-level row, hence
    // the two index calls. The widget is looked up on each call, so a test should call this again
    // after an update and not keep the old pointer. The result is null when no widget is set
    // there.
    QWidget* detailsOf(int row) {
        const auto rowIndex = pane->model()->index(row, 0);
        return pane->tableView()->indexWidget(pane->model()->index(0, 0, rowIndex));
    }
    // Names are read from the pane's model and not from the manager, so a comparison also proves
    // that the pane has followed the list.
    std::vector<std::string> shownNames() {
        std::vector<std::string> names;
        for (const auto& index : pane->model()->indexes()) names.push_back(index->displayName());
        return names;
    }
    std::vector<std::string> selectedNames() {
        std::vector<std::string> names;
        for (const auto& index : pane->selectedIndexes()) names.push_back(index->displayName());
        return names;
    }

    std::shared_ptr<corvix::ScriptedPrompts> prompts;
    std::vector<std::string> shownErrors;
    std::filesystem::path support;
    // Held by pointer so that the directories stay where they are when the vector grows.
    std::vector<std::unique_ptr<TemporaryDirectory>> folders;
    // Declared last and so destroyed first, should it still exist when the fixture goes.
    std::unique_ptr<CacheVC> pane;
};

// Goes from an empty list to two indexes, one of which has a target folder that does not exist,
// and follows the Delete and Refresh buttons through selection and state changes.
TEST_F(CacheVCTest, RowsFollowTheManagersListWithTheirDetailsAndButtonStates) {
    auto& shown = shownPane();
    EXPECT_EQ(shown.model()->rowCount(), 0);
    EXPECT_FALSE(shown.deleteButton()->isEnabled());
    EXPECT_FALSE(shown.refreshButton()->isEnabled());
    EXPECT_TRUE(shown.findChild<QPushButton*>("addFolderButton")->isEnabled());
    EXPECT_TRUE(shown.findChild<QPushButton*>("addIndexFileButton")->isEnabled());

    auto docs = listedIndex("Docs");
    auto gone = listedIndex("Gone");
    // The path is missing on purpose: this index can still be deleted but must not be refreshed.
    gone->setTargetURL(URL::fileURL("/no/such/folder", true));
    corvix::Preferences::PostDidChangeNotification();  // as every save does
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"Docs", "Gone"}));
    EXPECT_EQ(shown.model()->rowCount(shown.model()->index(0, 0)), 1) << "one details row per index";

    auto* details = detailsOf(0);
    ASSERT_TRUE(details);
    for (const char* name : {"updatePopup", "cacheSize", "lastUpdated", "contentIndexPopup", "chooseTarget",
                             "targetLocationDescription"}) {
        EXPECT_TRUE(details->findChild<QWidget*>(name)) << name;
    }
    auto* updatePopup = details->findChild<QComboBox*>("updatePopup");
    // A new index starts with tag 0, the default timing.
    EXPECT_EQ(updatePopup->currentData().toInt(), 0);
    EXPECT_EQ(updatePopup->count(), 9);
    EXPECT_EQ(details->findChild<QLabel*>("targetLocationDescription")->text().toStdString(),
              docs->targetURL()->path()) << "the path itself";

    // Refresh needs one selected index whose folder is there and that is idle.
    shown.selectIndexes({gone->id()});
    EXPECT_TRUE(shown.deleteButton()->isEnabled());
    EXPECT_FALSE(shown.refreshButton()->isEnabled());
    // With both selected, Docs alone qualifies, and that is enough to enable Refresh.
    shown.selectIndexes({gone->id(), docs->id()});
    EXPECT_TRUE(shown.refreshButton()->isEnabled());
    // Sets the state directly without starting a build, so the busy look can be checked without
    // racing against real work. The pane is then told to read the state again through update.
    corvix::ContentIndexTesting::setState(*docs, corvix::ContentIndexLMDBState::building);
    shown.update(false);
    EXPECT_FALSE(shown.refreshButton()->isEnabled());
    EXPECT_FALSE(detailsOf(0)->findChild<QComboBox*>("updatePopup")->isEnabled()) << "busy";
    EXPECT_FALSE(detailsOf(0)->findChild<QPushButton*>("chooseTarget")->isEnabled());
    // No real build will ever end this state, so it is reset by hand before TearDown removes the
    // index.
    corvix::ContentIndexTesting::setState(*docs, corvix::ContentIndexLMDBState::none);
}

// Tries the three outcomes of the question in turn: Cancel, dismissed and Delete. The first two
// must leave the list as it was, and only the third may remove the index and its file.
TEST_F(CacheVCTest, DeleteAsksFirstAndKeepsSelectionAndExpansionByIndex) {
    auto a = listedIndex("A");
    auto b = listedIndex("B");
    auto c = listedIndex("C");
    auto& shown = shownPane();
    // C is expanded while A is selected, so the deletion of A shows both that C's expansion
    // survives its move from row 2 to row 1 and that A's selection is not passed on to B.
    shown.setExpanded(c->id(), true);
    shown.selectIndexes({a->id()});

    // The answer is the position of the button in the alert, so 0 is the front button, checked
    // below to be Cancel.
    prompts->alertAnswer = 0;  // "Cancel", the default
    shown.deleteCachesAction();
    ASSERT_EQ(prompts->alerts.size(), 1u);
    EXPECT_EQ(prompts->alerts[0].buttons.front(), "Cancel");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(std::filesystem::exists(a->localDBFile()));
    // An empty answer stands for an alert closed without a button; it must not count as consent.
    prompts->alertAnswer.reset();  // dismissed
    shown.deleteCachesAction();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"A", "B", "C"}));

    prompts->alertAnswer = 1;  // "Delete"
    shown.deleteCachesAction();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"B", "C"}));
    EXPECT_FALSE(std::filesystem::exists(a->localDBFile()));
    EXPECT_TRUE(selectedNames().empty()) << "the selection does not move to the index that took A's place";
    EXPECT_TRUE(shown.isExpanded(c->id()));
    EXPECT_FALSE(shown.isExpanded(b->id()));

    // A reload keeps a selection by its index, also when rows above it go.
    shown.selectIndexes({c->id()});
    // B is at row 0 and C at row 1 here. Once B is removed C sits at row 0, so a selection kept by
    // row number would now be lost.
    ContentIndexManager::shared().remove(b);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"C"}));
    EXPECT_TRUE(shown.isExpanded(c->id()));
}

// Calls the popup actions with tags directly, which also allows tags that no menu entry carries,
// and then works the time controls as a user would.
TEST_F(CacheVCTest, PopupsStoreByTagAndTimedUpdatesStoreTheShownTime) {
    auto index = listedIndex("Docs");
    auto& shown = shownPane();
    using Tag = corvix::Preferences::CachingUpdatesTag;
    struct Case {
        int tag;
        Tag stored;
    };
    // Tags 500 and 800 are stored as week and never. Tags 150 and 900 match no timing and fall
    // back to the default. The case with 900 has to stay last, as the check of the saved list
    // below looks for the default's value 0.
    for (const auto& c : {Case{500, Tag::week}, Case{150, Tag::defaultTiming}, Case{800, Tag::never}, Case{900, Tag::defaultTiming}}) {
        shown.updateEveryAction(index->id(), c.tag);
        EXPECT_EQ(index->updatesEvery(), c.stored) << c.tag;
        // The popup has to show the stored timing and not the tag that was passed in: after 150 it
        // stands at the default.
        EXPECT_EQ(detailsOf(0)->findChild<QComboBox*>("updatePopup")->currentData().toInt(), static_cast<int>(c.stored));
    }
    EXPECT_NE(defaults().stringForKey("SavedIndexInfo").value_or("").find("\"updatesEvery\":0"), std::string::npos)
        << "the list was saved";

    // Tag 2 selects text documents with recognition, and the change also marks the document info
    // dirty.
    shown.contentIndexModeAction(index->id(), 2);
    EXPECT_EQ(index->documentInfo().lastIndexMode, corvix::ContentIndexMode::ocrAndTextDocuments);
    EXPECT_TRUE(index->documentInfo().isDirty);
    shown.contentIndexModeAction(index->id(), 7);
    EXPECT_EQ(index->documentInfo().lastIndexMode, corvix::ContentIndexMode::off) << "an unknown tag is off";
    EXPECT_TRUE(shownErrors.empty());

    // Ticking timed updates without touching the picker still gives the pass a time.
    EXPECT_FALSE(shown.timePicker()->isEnabled());
    // With its signals blocked the picker changes its time without telling the pane. The time
    // found in the defaults further down can then come only from the click on the check box.
    shown.timePicker()->blockSignals(true);
    shown.timePicker()->setTime(QTime(4, 45));
    shown.timePicker()->blockSignals(false);
    shown.timePickerEnabledButton()->click();
    EXPECT_TRUE(shown.timePicker()->isEnabled());
    const auto stored = defaults().dateForKey(ContentIndexManager::kUpdateTimeKey);
    ASSERT_TRUE(stored);
    // The defaults hold a full date, but the picker sets just a time of day. The date is therefore
    // turned into local time and compared without its day.
    const auto time = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(stored->timeIntervalSince1970())).time();
    EXPECT_EQ(time, QTime(4, 45));
    // A second click takes the switch back, which clears the stored flag and locks the picker
    // again.
    shown.timePickerEnabledButton()->click();
    EXPECT_FALSE(defaults().boolForKey("fileContentCachingTimeUpdatesEnabled"));
    EXPECT_FALSE(shown.timePicker()->isEnabled());
}

// Covers the two caching switches and then drags and drops on the list, which depend on the second
// switch for the mode of a new index.
TEST_F(CacheVCTest, TheSwitchesKeepEnableCachingOptionsAndDropsTakeLocalFilesOnly) {
    auto& shown = shownPane();
    auto* names = shown.findChild<QCheckBox*>("diskCatalogCaching");
    auto* contents = shown.findChild<QCheckBox*>("fileContentCaching");
    ASSERT_TRUE(names && contents);
    // The common option holds as long as one of the two switches is on. Names on gives true;
    // contents on and names off still gives true; contents off as well gives false.
    names->click();
    EXPECT_TRUE(defaults().boolForKey("diskCatalogCaching"));
    EXPECT_TRUE(defaults().boolForKey("enableCachingOptions"));
    contents->click();
    names->click();
    EXPECT_TRUE(defaults().boolForKey("enableCachingOptions"));
    contents->click();
    EXPECT_FALSE(defaults().boolForKey("enableCachingOptions"));

    auto* list = shown.tableView();
    // Item views receive drag events at their viewport, so the event is sent there. The mime data
    // has to outlive the event, which keeps only a pointer to it.
    const auto dragAccepted = [list](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::LinkAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &enter);
        return enter.isAccepted();
    };
    EXPECT_FALSE(dragAccepted({QUrl("https://example.org/a")}));
    TemporaryDirectory dropped;
    dropped.write("plain.txt", "x");
    // A local file is accepted while it is dragged, although dropping it adds no index; the
    // sorting of files and folders comes later.
    EXPECT_TRUE(dragAccepted({QUrl::fromLocalFile(QString::fromStdString((dropped.path() / "plain.txt").string()))}));

    // A plain file adds nothing; a folder becomes a new index kept in the home
    // folder, keeping the words of documents as "Cache text contents" asks.
    contents->click();
    // The switch was left off above, so this click turned it on again. The mode expected at the
    // end of the test depends on it.
    ASSERT_TRUE(defaults().boolForKey("fileContentCaching"));
    std::filesystem::create_directories(dropped.path() / "Photos");
    prompts->alertAnswer = 0;  // "Home Folder"
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((dropped.path() / "plain.txt").string())),
                  QUrl::fromLocalFile(QString::fromStdString((dropped.path() / "Photos").string()))});
    QDropEvent drop(QPointF(10, 10), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(shownNames().empty()) << "handed to the manager after the drop";
    // The index is made by work that follows the drop event, so UI events and the main run loop
    // are both turned until the pane lists it, for at most 30 seconds.
    ASSERT_TRUE(quorvel::testing::runMainUntil(
        [&] {
            quorvel::testing::processUiEvents();
            return !shownNames().empty();
        },
        platform::Seconds(30)));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Photos"}));
    const auto made = corvix::ContentIndexManager::shared().indexes();
    // Exactly one index from two dropped items shows that the plain file was passed over.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.front()->documentInfo().lastIndexMode, corvix::ContentIndexMode::textDocuments);
}

TEST_F(CacheVCTest, HelpOpensTheDiskCachingPage) {
    // Points the help window at the pages in the source tree. The override is a static value
    // handed out by reference, so it is cleared at the end of the test.
    corvix::HelpWindow::helpFilesFolderOverride() = std::filesystem::path(QUORVEL_SOURCE_ROOT) / "resources/HelpFiles";
    auto& shown = shownPane();
    shown.findChild<QPushButton*>("helpButton")->click();
    ASSERT_TRUE(corvix::HelpWindow::shared());
    EXPECT_EQ(corvix::HelpWindow::shared()->shownPage(), corvix::HelpWindow::kDiskCachingPage);
    // The help window is shared as well, so it is closed and its pending events are run before the
    // folder override goes.
    corvix::HelpWindow::shared()->close();
    quorvel::testing::processUiEvents();
    corvix::HelpWindow::helpFilesFolderOverride().reset();
}

}  // namespace

namespace {

// Renders the pane with two indexes, one expanded and one building; with
// QUORVEL_SHOTS_DIR set the picture is kept there.
TEST_F(CacheVCTest, RendersTwoIndexesOneExpandedOneBuilding) {
    auto docs = listedIndex("Documents");
    auto photos = listedIndex("Photos");
    // Ties a running activity to Photos by the index's id, at 300 of 1200 units, so the row is
    // drawn a quarter of the way through.
    auto activity = corvix::ActivityItem::make(photos->id(), "Caching \"Photos\"", "Cached", "Caching",
                                               corvix::ActivityItem::Image::cache, false, photos);
    activity->setTotalUnitCount(1200);
    activity->setCompletedUnitCount(300);
    // Lets work posted by the new activity run before the pane is built.
    platform::MainRunLoop::shared().runPending();
    corvix::ContentIndexTesting::setState(*photos, corvix::ContentIndexLMDBState::building);
    auto& shown = shownPane();
    shown.setExpanded(docs->id(), true);
    shown.selectIndexes({docs->id()});
    quorvel::testing::processUiEvents();
    // Photos was listed second, so its name widget is at row 1.
    auto* name = shown.tableView()->indexWidget(shown.model()->index(1, 0));
    ASSERT_TRUE(name);
    // Asks whether the button would show once its row widget does, so the result does not depend
    // on whether the pane itself is on screen.
    EXPECT_TRUE(name->findChild<QToolButton*>("stop")->isVisibleTo(name)) << "a build shows its stop button";
    const QImage picture = shown.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    if (const char* folder = std::getenv("QUORVEL_SHOTS_DIR")) picture.save(QString::fromUtf8(folder) + "/cache-pane.png");
    // TearDown empties the index manager but not the activity controller, so the activity is
    // removed here.
    corvix::ActivityController::shared().remove(activity);
    platform::MainRunLoop::shared().runPending();
    corvix::ContentIndexTesting::setState(*photos, corvix::ContentIndexLMDBState::none);
}

}  // namespace
