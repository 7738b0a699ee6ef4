#pragma once
// Answers the modal windows of a test, as a user would: every alert that
// appears is answered with the button of the next given title, and what each
// alert said is noted; other modal windows are driven by a script of steps.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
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

// Drives a modal window that the test opens and waits for, from a timer of the
// modal loop: each step is tried in turn until it answers true (it acted: the
// window was in the state the step waits for), then the next one is tried. A
// step whose action opens a nested modal loop (an alert) holds the script
// until that loop ends; an AlertAnswerer answers such alerts.
class ModalScript {
public:
    explicit ModalScript(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (done() || running_) return;
            running_ = true;
            const bool acted = steps_[next_]();
            running_ = false;
            if (acted) ++next_;
        });
        timer_.start(5);
    }
    bool done() const { return next_ == steps_.size(); }
    std::size_t stepsDone() const { return next_; }

private:
    std::vector<std::function<bool()>> steps_;
    std::size_t next_ = 0;
    bool running_ = false;
    QTimer timer_;
};

}  // namespace quorvel::testing
