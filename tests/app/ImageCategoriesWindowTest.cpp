// The image-categories window over a classifier of the test's own.

#include "Corvix/app/ImageCategoriesWindow.h"
#include "Corvix/commands/ImageClassifier.h"
#include "Corvix/core/GuruMeditation.h"
#include "Corvix/querywindow/SearchArgumentsMenu.h"
#include "Corvix/querywindow/SearchArgumentsPopup.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "tests/app/ShellTestFixture.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <QLineEdit>
#include <QTreeWidget>

using corvix::ImageCategoriesWindow;
using quorvel::testing::processUiEvents;
using quorvel::testing::runUiUntil;

namespace {

// A classifier with fixed labels and a fixed error text, so the window can be tested without a
// real model. It recognises nothing in images, since the window needs just the list of labels.
class ListedLabels final : public corvix::ImageClassifier {
public:
    ListedLabels(std::vector<std::string> labels, std::string error = {})
        : labels_(std::move(labels)), error_(std::move(error)) {}
    std::map<std::string, float> classify(const std::filesystem::path&, std::string*) const override { return {}; }
    std::vector<std::string> supportedIdentifiers(std::string* error) const override {
        // The error is written even when it is empty, which clears whatever the caller's string
        // held. A caller may also pass null and take just the labels.
        if (error) *error = error_;
        return labels_;
    }

private:
    std::vector<std::string> labels_;
    std::string error_;
};

// The window, the installed classifier and the alert presenter are shared by the whole program, so
// each is taken down after a test.
class ImageCategoriesWindowTest : public quorvel::testing::ShellTest {
protected:
    void TearDown() override {
        // The window closes and its events run before the classifier and the presenter are
        // removed, so nothing is still using them.
        if (auto* window = ImageCategoriesWindow::windowController()) window->close();
        processUiEvents();
        corvix::installImageClassifier(nullptr);
        corvix::GuruMeditation::setAlertPresenter(nullptr);
        ShellTest::TearDown();
    }
    // setText emits textChanged as typing does, so the window filters at once. Like rows(), this
    // needs an open window.
    static void typeFilter(const char* text) { ImageCategoriesWindow::windowController()->filterField()->setText(text); }
    static std::vector<std::string> rows() { return ImageCategoriesWindow::windowController()->indexContentFiltered(); }
};

TEST_F(ImageCategoriesWindowTest, LabelsInCodePointOrderFilteredByTheLowerCasedText) {
    // The labels are out of order on purpose and mix capitals, underscores and a letter outside
    // ASCII.
    corvix::installImageClassifier(std::make_shared<ListedLabels>(
        std::vector<std::string>{"golden_retriever", "ant", "Zebra", "apple_pie", "Äpfel"}));
    ImageCategoriesWindow::show();
    auto* window = ImageCategoriesWindow::windowController();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle().toStdString(), ImageCategoriesWindow::kTitle);
    EXPECT_EQ(window->table()->headerItem()->text(0).toStdString(), "Name");
    // Code point order puts Z (U+005A) before the small letters and Ä (U+00C4) after them; sorting
    // by a language's rules would give another order. Underscores are shown as spaces.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Zebra", "ant", "apple pie", "golden retriever", "Äpfel"}));

    // The filter is lower-cased and searched for anywhere in a row as shown. APPLE becomes "apple"
    // and finds "apple pie", while "zebra" misses "Zebra" because the row keeps its capital.
    const struct {
        const char* filter;
        std::vector<std::string> shown;
    } cases[] = {
        {"APPLE", {"apple pie"}},
        {"e p", {"apple pie"}},
        {"apple_pie", {}},  // the rows show spaces
        {"zebra", {}},      // the rows' own letters are not folded
        {"nothing", {}},
        {"", {"Zebra", "ant", "apple pie", "golden retriever", "Äpfel"}},
    };
    // The cases run in turn on one window, so each filter replaces the previous one; the empty
    // filter at the end must bring back all five rows.
    for (const auto& test : cases) {
        typeFilter(test.filter);
        EXPECT_EQ(rows(), test.shown) << test.filter;
    }

    // A second opening brings the same window forward, filter kept; after a
    // close the next one is fresh.
    typeFilter("ant");
    ImageCategoriesWindow::show();
    EXPECT_EQ(ImageCategoriesWindow::windowController(), window);
    EXPECT_EQ(rows(), std::vector<std::string>{"ant"});
    window->close();
    processUiEvents();
    EXPECT_EQ(ImageCategoriesWindow::windowController(), nullptr);
    ImageCategoriesWindow::show();
    // Five rows and an empty field show that the filter "ant" went away with the closed window.
    EXPECT_EQ(rows().size(), 5u);
    EXPECT_TRUE(ImageCategoriesWindow::windowController()->filterField()->text().isEmpty());
}

TEST_F(ImageCategoriesWindowTest, NoLabelsGiveTheExplanatoryRowAndAFailureGoesToTheErrorAlert) {
    std::vector<std::string> alerts;
    corvix::GuruMeditation::setAlertPresenter(
        [&](const corvix::Error& error, const std::string&, int) { alerts.push_back(error.localizedDescription()); });
    // The explanation is an ordinary row of the list, so it is compared in the same way as labels
    // are.
    const std::vector<std::string> fallback{ImageCategoriesWindow::kUnavailableRow};

    // No classifier installed: the row, and no alert.
    ImageCategoriesWindow::show();
    EXPECT_EQ(rows(), fallback);
    // Closing makes the next show() build a new window, which asks the newly installed classifier
    // for its labels.
    ImageCategoriesWindow::windowController()->close();
    processUiEvents();
    EXPECT_TRUE(alerts.empty());

    corvix::installImageClassifier(std::make_shared<ListedLabels>(std::vector<std::string>{}, "model file unreadable"));
    ImageCategoriesWindow::show();
    EXPECT_EQ(rows(), fallback);
    // The alert may come after show() has returned, so the events are run until it does. The
    // comparison that follows also proves that it came just once.
    ASSERT_TRUE(runUiUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts, std::vector<std::string>{"model file unreadable"});
}

TEST_F(ImageCategoriesWindowTest, OpenedFromTheApplicationMenuAndTheAddCriteriaMenu) {
    QMenuBar menuBar;
    delegate->installApplicationMenus(menuBar);
    QAction* fromMenu = nullptr;
    for (auto* top : menuBar.actions()) {
        // An action placed directly in the menu bar has no menu to search.
        if (!top->menu()) continue;
        for (auto* item : top->menu()->actions()) {
            if (item->text().toStdString() == ImageCategoriesWindow::kTitle) fromMenu = item;
        }
    }
    ASSERT_TRUE(fromMenu);
    fromMenu->trigger();
    ASSERT_TRUE(ImageCategoriesWindow::windowController());
    // Closed here so that the window found at the end can have been opened by nothing but the
    // pop-up.
    ImageCategoriesWindow::windowController()->close();
    processUiEvents();

    // The add-criteria pop-up's categories row, with a classifier present.
    corvix::ShellWindowOpeners::shared().showImageCategories = [] { ImageCategoriesWindow::show(); };
    auto env = corvix::queryEditorMenuEnvironment({});
    // Set by hand, because this test installs no classifier and the categories row depends on this
    // flag.
    env.imageRecognitionAvailable = true;
    corvix::SearchArgumentsPopupVC popup;
    popup.setModel(std::make_shared<corvix::SearchArgumentsViewModel>(env));
    // Found by its object name, so the test does not depend on the row's wording or place.
    auto* fromPopup = popup.itemsMenu()->findChild<QAction*>("imageCategoriesAction");
    ASSERT_TRUE(fromPopup);
    fromPopup->trigger();
    // Assigning a fresh object clears every opener at once. The window is already open by then and
    // stays for the last check.
    corvix::ShellWindowOpeners::shared() = corvix::ShellWindowOpeners();
    EXPECT_TRUE(ImageCategoriesWindow::windowController());
}

}  // namespace
