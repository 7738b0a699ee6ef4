// Name words complete to the applications of the desktop entries: their shown
// names, from a real listing of an applications folder.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/Language/SearchAutoComplete.h"
#include "Corvix/querywindow/ApplicationNames.h"
#include "Corvix/search/ShowAppsCommandDataSource.h"
#include "tests/support/TestSupport.h"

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
    ShowAppsCommandDataSource listing({applications});
    listing.waitForStartupGathering();
    const auto names = applicationNames(listing);
    EXPECT_EQ(names, std::vector<std::string>{"Photo Viewer"});

    const QueryContainer typed("phot");
    const auto suggestion = SearchAutoComplete::suggestCompletion(typed, 4, AutoCompleteCandidates{names, {}});
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->text, "Photo Viewer");
    EXPECT_FALSE(suggestion->isMainText);
}

}  // namespace
}  // namespace corvix
