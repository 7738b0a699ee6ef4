// Name words complete to the applications of the desktop entries: their shown
// names, from a real listing of an applications folder.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/Language/SearchAutoComplete.h"
#include "Corvix/querywindow/ApplicationNames.h"
#include "Corvix/search/ShowAppsCommandDataSource.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

TEST(ApplicationNames, NameWordsCompleteToTheShownNamesOfTheDesktopEntries) {
    quorvel::testing::TemporaryDirectory folder;
    const auto applications = folder.makeFolder("applications").string();
    folder.write("applications/org.example.PhotoViewer.desktop",
                 "[Desktop Entry]\nType=Application\nName=Photo Viewer\nExec=viewer %f\n");
    folder.write("applications/handler.desktop", "[Desktop Entry]\nType=Application\nName=Photo Handler\nNoDisplay=true\n");
    folder.write("applications/gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
    folder.write("applications/notes.txt", "Name=Not An Application\n");
    auto listing = std::make_shared<ShowAppsCommandDataSource>(std::vector<std::string>{applications});
    ApplicationNames completion(listing);
    // Read off the main thread: nothing yet, and the field goes on meanwhile.
    EXPECT_TRUE(completion.names().empty());
    EXPECT_TRUE(completion.isReading());
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return !completion.isReading(); }));
    const auto names = completion.names();
    EXPECT_EQ(names, std::vector<std::string>{"Photo Viewer"});
    EXPECT_FALSE(completion.isReading()) << "kept, not read again at the next keystroke";

    const QueryContainer typed("phot");
    const auto suggestion = SearchAutoComplete::suggestCompletion(typed, 4, AutoCompleteCandidates{names, {}});
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->text, "Photo Viewer");
    EXPECT_FALSE(suggestion->isMainText);
}

}  // namespace
}  // namespace corvix
