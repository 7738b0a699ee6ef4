#pragma once
// Answers the modal message boxes of a test, as a user would: every alert that
// appears is answered with the button of the next given title, and what each
// alert said is noted.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::testing {

// Answers every alert that appears with the button of the given titles, in turn,
// and notes what each alert said and how many alerts were up at the time.
class AlertAnswerer {
public:
    explicit AlertAnswerer(std::vector<QString> answers) : answers_(std::move(answers)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answerVisibleAlert(); });
        timer_.start(5);
    }
    bool done() const { return next_ == answers_.size(); }

    struct Seen {
        QString text, informativeText;
        int alertsUp;
        bool onGuiThread;
        bool plainTexts;  // the text and informative text show as they stand, never as markup
    };
    std::vector<Seen> seen;

private:
    void answerVisibleAlert() {
        std::vector<QMessageBox*> up;
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) up.push_back(box);
        }
        if (up.empty() || done()) return;
        auto* box = up.front();
        bool plain = true;
        for (auto* label : box->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) plain = plain && label->textFormat() == Qt::PlainText;
        }
        seen.push_back({box->text(), box->informativeText(), static_cast<int>(up.size()),
                        QThread::currentThread() == qApp->thread(), plain});
        for (auto* button : box->buttons()) {
            if (button->text() == answers_[next_]) {
                ++next_;
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << answers_[next_].toStdString();
        ++next_;
        box->reject();
    }

    std::vector<QString> answers_;
    std::size_t next_ = 0;
    QTimer timer_;
};

}  // namespace quorvel::testing
