// The alert builder on the offscreen platform: its buttons, its answers and its
// plain texts, answered by a timer as a user would.

#include "platform/ui/Alert.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/support/UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <thread>

using platform::Alert;
using platform::AlertResponse;
using quorvel::testing::AlertAnswerer;
using quorvel::testing::uiApplication;

namespace {

// Asks for the three responses in a fixed order and leaves out those the alert has no button for,
// so the result gives both which buttons exist and which response each belongs to. An alert with
// "Save" and "Cancel" gives exactly those two titles.
std::vector<QString> titles(const Alert& alert) {
    std::vector<QString> result;
    for (auto response : {AlertResponse::firstButton, AlertResponse::secondButton, AlertResponse::thirdButton}) {
        if (auto* button = alert.button(response)) result.push_back(button->text());
    }
    return result;
}

TEST(Alert, ButtonsComeInOrderAndAnOtherButtonNeedsAnAlternateOne) {
    uiApplication();
    const struct {
        std::optional<std::string> alternate, other;
        std::vector<QString> buttons;
    } cases[] = {
        {std::nullopt, std::nullopt, {"Save"}},
        {"Cancel", std::nullopt, {"Save", "Cancel"}},
        {"Cancel", "Don’t Save", {"Save", "Cancel", "Don’t Save"}},
        {std::nullopt, "Don’t Save", {"Save"}},  // the other button is dropped
    };
    // The expected list also gives the expected count: "Save" with an other button but no
    // alternate one must report 1, not 2, so a dropped button may not be counted either.
    for (const auto& [alternate, other, buttons] : cases) {
        Alert alert("Save the changes?", "Save", alternate, other);
        EXPECT_EQ(titles(alert), buttons);
        EXPECT_EQ(alert.buttonCount(), static_cast<int>(buttons.size()));
        // The first button has to be the default in each case, also when it is the only one.
        EXPECT_EQ(static_cast<QAbstractButton*>(alert.box().defaultButton()), alert.button(AlertResponse::firstButton));
        EXPECT_EQ(alert.box().informativeText(), "");
    }
}

TEST(Alert, TheAnswerNamesTheButtonChosen) {
    uiApplication();
    for (const auto& [answer, response] :
         {std::pair{QString("Keep"), AlertResponse::firstButton}, std::pair{QString("Cancel"), AlertResponse::secondButton},
          std::pair{QString("Other"), AlertResponse::thirdButton}}) {
        Alert alert("Keep it?", "Keep", "Cancel", "Other", "Details");
        // runModal() returns only with an answer, so the answerer has to be in place before the
        // call.
        AlertAnswerer answerer({answer});
        EXPECT_EQ(alert.runModal(), response) << answer.toStdString();
        // The assertion stops the test before seen[0] is read from an empty list.
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].text, "Keep it?");
        EXPECT_EQ(answerer.seen[0].informativeText, "Details");
    }
}

TEST(Alert, TextsAreShownAsTheyAreNeverAsMarkup) {
    uiApplication();
    // The name mixes real tags with an entity. Read as markup, the tags would vanish and "&amp;"
    // would turn into "&", so finding the whole name unchanged in a label proves that neither
    // happened.
    const std::string name = "<b>Report</b> &amp; <a href=\"x\">link</a>.txt";
    Alert alert("Delete “" + name + "”?", "OK", std::nullopt, std::nullopt, "About “" + name + "”.");
    alert.box().show();
    quorvel::testing::processUiEvents();
    EXPECT_EQ(alert.box().textFormat(), Qt::PlainText);
    int plainLabels = 0;
    for (auto* label : alert.box().findChildren<QLabel*>()) {
        // The box may have labels of its own, such as the one for its icon; only those that carry
        // the name count.
        if (!label->text().contains("Report")) continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        EXPECT_TRUE(label->text().contains(QString::fromStdString(name)));
        ++plainLabels;
    }
    // One label is for the message and one for the informative text. The count keeps the loop from
    // passing when it found no label at all.
    EXPECT_EQ(plainLabels, 2);
    alert.box().hide();
}

}  // namespace

namespace {

bool anAlertIsUp() {
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) return true;
    }
    return false;
}

}  // namespace

// Six calls come from the worker, five of them the same, and two alerts are expected. The GUI
// thread is the one running this test, and it shows alerts only while it processes events.
TEST(Alert, AlertsFromAWorkerComeOneAtATimeOnTheGuiThreadWithRepeatsShownOnce) {
    uiApplication();
    {
        AlertAnswerer answerer({"OK", "OK"});
        std::thread worker([] {
            for (int repeat = 0; repeat < 5; ++repeat) Alert::show("Network Error", "The request failed.");
            Alert::show("<b>Network Error</b>", "<img src=\"x.png\"> refused", std::string("reason"), true);
        });
        // The GUI thread waits here and handles no events, so show() must return without waiting
        // for an answer or this would hang. It also means that all requests are made before the
        // first alert can come up.
        worker.join();
        ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return answerer.done(); }));
        // One more round of events gives a surplus alert the chance to appear before the check
        // that none is up.
        quorvel::testing::processUiEvents();
        EXPECT_FALSE(anAlertIsUp()) << "the repeats were shown once";
        ASSERT_EQ(answerer.seen.size(), 2u);
        EXPECT_EQ(answerer.seen[0].text, "The request failed.");
        EXPECT_EQ(answerer.seen[0].informativeText, "");
        EXPECT_EQ(answerer.seen[1].text, "<img src=\"x.png\"> refused");
        // With the last argument true, the informative text goes on after the given reason and
        // names the source file of the call.
        EXPECT_TRUE(answerer.seen[1].informativeText.startsWith("reason\n"));
        EXPECT_TRUE(answerer.seen[1].informativeText.contains("AlertTest.cpp"));
        for (const auto& seen : answerer.seen) {
            // One alert up at each answer shows that the second waited for the first to close.
            EXPECT_EQ(seen.alertsUp, 1);
            EXPECT_TRUE(seen.onGuiThread);
            EXPECT_TRUE(seen.plainTexts);
        }
    }
    {
        // A flood of different failures: the one shown and a few waiting, no more.
        const std::size_t shown = 1 + Alert::kMaxWaitingAlerts;
        AlertAnswerer answerer(std::vector<QString>(shown, "OK"));
        std::thread worker([] {
            for (int failure = 0; failure < 20; ++failure) Alert::show("Network Error", "Failure " + std::to_string(failure));
        });
        worker.join();
        ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return answerer.done(); }));
        quorvel::testing::processUiEvents();
        EXPECT_FALSE(anAlertIsUp());
        // The earliest failures are kept and the later ones dropped. Numbering starts at 0, so if
        // three could wait, four would be shown and the last would be "Failure 3".
        EXPECT_EQ(answerer.seen.back().text, QString("Failure %1").arg(shown - 1));
    }
}
