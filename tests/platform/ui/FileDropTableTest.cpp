// The drop-taking table: what real drag events offer it and what a drop hands on.

#include "platform/ui/FileDropTable.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

TEST(FileDropTable, OnlyTheFirstLocalFileOfADragIsOfferedCleanedAndADropHandsItOn) {
    quorvel::testing::uiApplication();
    platform::FileDropTable table(1, nullptr);
    table.resize(200, 200);
    std::vector<std::optional<std::string>> validated, accepted;
    table.validateDrop = [&](const std::optional<std::string>& path) {
        validated.push_back(path);
        // An absent path is refused too, so a drag without a local file is never offered.
        return path && path->find("refused") == std::string::npos;
    };
    table.acceptDrop = [&](const std::optional<std::string>& path) {
        accepted.push_back(path);
        return true;
    };
    const QPoint inside(50, 50);
    // Plays a whole drag: the enter event asks the table, and the drop follows only if the table
    // took it as a link, as a real drag would do. The result says whether it was offered.
    auto drag = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(inside, Qt::LinkAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // A scroll area such as a table takes its drag events through the viewport, so they are
        // sent there.
        QApplication::sendEvent(table.viewport(), &enter);
        const bool offered = enter.isAccepted() && enter.dropAction() == Qt::LinkAction;
        if (offered) {
            QDropEvent drop(inside, Qt::LinkAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(table.viewport(), &drop);
        }
        return offered;
    };
    // The web address is skipped, the first local file is cleaned from "/home/me/x/../Music/./" to
    // "/home/me/Music", and the second local file is ignored.
    EXPECT_TRUE(drag({QUrl("https://example.com/a"), QUrl::fromLocalFile("/home/me/x/../Music/./"),
                      QUrl::fromLocalFile("/home/me/Other")}));
    EXPECT_FALSE(drag({QUrl::fromLocalFile("/home/me/refused")}));
    EXPECT_FALSE(drag({QUrl("https://example.com/only-the-web")}));
    // One entry for each drag: the validator is asked even when there is no local file, and then
    // gets no path.
    EXPECT_EQ(validated, (std::vector<std::optional<std::string>>{"/home/me/Music", "/home/me/refused",
                                                                   std::nullopt}));
    // Only the first drag was offered, so only its path was handed on, in the same cleaned form.
    EXPECT_EQ(accepted, (std::vector<std::optional<std::string>>{"/home/me/Music"}));
}
