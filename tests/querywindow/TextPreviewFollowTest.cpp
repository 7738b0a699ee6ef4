// A search window hands its first selected file to the text preview while its
// inspector is hidden, and not while the inspector shows the file itself.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

namespace quorvel::testing {
namespace {

class TextPreviewFollow : public QueryWindowFixture {
protected:
    void SetUp() override {
        QueryWindowFixture::SetUp();
        corvix::ShellWindowOpeners::shared().followSelectionInTextPreview =
            [this](const platform::URL& file, const std::vector<std::string>& words) {
                handed.push_back(file.path());
                handedWords = words;
            };
    }
    void TearDown() override {
        corvix::ShellWindowOpeners::shared().followSelectionInTextPreview = nullptr;
        corvix::Preferences::defaults().removeObject("inspectorShouldShow");
        QueryWindowFixture::TearDown();
    }
    std::vector<std::string> handed;
    std::vector<std::string> handedWords{"unset"};
};

TEST_F(TextPreviewFollow, TheFirstSelectedFileGoesToThePreviewOnlyWhileTheInspectorIsHidden) {
    searchInFolder();
    typeQuery("invoice");
    content().queryTextFieldsVC()->returnPressed();
    ASSERT_TRUE(waitForSearchEnd());
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 6; }));

    selectRows({"invoice-2.txt", "invoice-4.txt"});
    ASSERT_TRUE(runUiUntil([&] { return !handed.empty(); }));
    EXPECT_EQ(handed.back(), (folder->path() / "invoice-2.txt").string());
    EXPECT_TRUE(handedWords.empty()) << "the query searches no words inside files";

    handed.clear();
    content().setShowsInspector(true);  // this window's inspector, as its menu item sets it
    selectRows({"invoice-3.txt"});
    pump();
    EXPECT_TRUE(handed.empty());
}

}  // namespace
}  // namespace quorvel::testing
