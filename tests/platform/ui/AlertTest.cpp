// The alert builder on the offscreen platform: its buttons, its answers and its
// plain texts, answered by a timer as a user would.

#include "platform/ui/Alert.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/support/UiTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using platform::Alert;
using platform::AlertResponse;
using quorvel::testing::AlertAnswerer;
using quorvel::testing::uiApplication;

namespace {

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
    for (const auto& [alternate, other, buttons] : cases) {
        Alert alert("Save the changes?", "Save", alternate, other);
        EXPECT_EQ(titles(alert), buttons);
        EXPECT_EQ(alert.buttonCount(), static_cast<int>(buttons.size()));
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
        AlertAnswerer answerer({answer});
        EXPECT_EQ(alert.runModal(), response) << answer.toStdString();
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].text, "Keep it?");
        EXPECT_EQ(answerer.seen[0].informativeText, "Details");
    }
}

TEST(Alert, TextsAreShownAsTheyAreNeverAsMarkup) {
    uiApplication();
    const std::string name = "<b>Report</b> &amp; <a href=\"x\">link</a>.txt";
    Alert alert("Delete “" + name + "”?", "OK", std::nullopt, std::nullopt, "About “" + name + "”.");
    alert.box().show();
    quorvel::testing::processUiEvents();
    EXPECT_EQ(alert.box().textFormat(), Qt::PlainText);
    int plainLabels = 0;
    for (auto* label : alert.box().findChildren<QLabel*>()) {
        if (!label->text().contains("Report")) continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        EXPECT_TRUE(label->text().contains(QString::fromStdString(name)));
        ++plainLabels;
    }
    EXPECT_EQ(plainLabels, 2);
    alert.box().hide();
}

}  // namespace
