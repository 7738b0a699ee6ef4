// Texts from outside shown as they stand: in alerts, labels and tool tips, a
// name such as "<b>x</b>" or "<img src=…>" is never taken for markup.

#include "platform/ui/ElidedLabel.h"
#include "platform/ui/PlainMessageBox.h"
#include "platform/ui/PlainToolTip.h"
#include "tests/support/UiTestSupport.h"

#include <QLabel>
#include <QTextDocument>

#include <gtest/gtest.h>

using quorvel::testing::processUiEvents;
using quorvel::testing::uiApplication;

namespace {

// What a tool tip shows, read the way Qt reads it.
QString shownToolTip(const QString& toolTip) {
    if (!Qt::mightBeRichText(toolTip)) return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

const QStringList kOutsideTexts = {
    "<b>x</b>.pdf",
    "<img src=\"/tmp/picture.png\">",
    "/home/u/<i>drafts</i>/Report  2024 & more.txt",
    "report &lt;draft&gt;.pdf",        // looks like escaped markup already
    "first line\n<b>second</b> line",  // the markup after a line break
    "Tom & Jerry.mp4",
    "Quarterly Report.pdf",
};

}  // namespace

TEST(PlainToolTip, ShowsEveryTextAsItStands) {
    uiApplication();
    for (const auto& text : kOutsideTexts) {
        const QString toolTip = platform::plainToolTip(text);
        EXPECT_EQ(shownToolTip(toolTip).toStdString(), text.toStdString()) << toolTip.toStdString();
        if (!Qt::mightBeRichText(text)) {
            EXPECT_EQ(toolTip.toStdString(), text.toStdString()) << "a plain text stays as it is";
        }
    }

    platform::ElidedLabel label;
    label.setFullText("<b>x</b>.pdf");
    EXPECT_EQ(shownToolTip(label.toolTip()).toStdString(), "<b>x</b>.pdf");
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST(PlainMessageBox, TheTextAndTheInformativeTextShowAsTheyStand) {
    uiApplication();
    for (const bool informativeFirst : {true, false}) {
        platform::PlainMessageBox box(QMessageBox::Warning, "Quorvel", kOutsideTexts[0]);
        // The informative text's label comes to be only when that text is set:
        // before the box is shown, or while it is up.
        if (informativeFirst) box.setInformativeText(kOutsideTexts[1]);
        box.open();
        processUiEvents();
        if (!informativeFirst) box.setInformativeText(kOutsideTexts[1]);
        processUiEvents();

        QStringList shown;
        for (auto* label : box.findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;
            shown << label->text();
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
        shown.sort();
        EXPECT_EQ(shown.join('|').toStdString(), kOutsideTexts[0].toStdString() + "|" + kOutsideTexts[1].toStdString());
        box.done(0);
    }
}
