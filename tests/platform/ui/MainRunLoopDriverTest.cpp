/*
 * Checks that work posted to the main run loop is carried out by Qt's event loop on the GUI
 * thread. The tests post work, from other threads or from within running work, and then enter a
 * local QEventLoop that the last piece of work quits. They look at the thread the work ran on, the
 * order it ran in and whether Qt's own events get a turn in between. A ten-second timer ends each
 * loop if the work never finishes.
 */
#include "platform/foundation/MainRunLoop.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using platform::MainRunLoop;

TEST(MainRunLoopDriver, WorkPostedFromAnyThreadRunsInQtsLoopOnTheGuiThreadInOrder) {
    auto& application = quorvel::testing::uiApplication();
    constexpr int kThreads = 4;
    constexpr int kPostsPerThread = 200;

    QEventLoop loop;
    std::map<int, std::vector<int>> ranByThread;  // touched only on the GUI thread
    std::atomic<int> wrongThread{0};
    int ran = 0;
    // Runs for each post. The plain counter and the map need no lock as long as the work stays on
    // the GUI thread; the atomic counts the times it did not. The 800th call, 4 threads times 200
    // posts, ends the loop.
    auto record = [&](int thread, int index) {
        if (QThread::currentThread() != application.thread() || !MainRunLoop::isMainThread()) ++wrongThread;
        ranByThread[thread].push_back(index);
        if (++ran == kThreads * kPostsPerThread) loop.quit();
    };

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        // The thread's number is copied, because the loop variable changes while the thread runs.
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPostsPerThread; ++i) MainRunLoop::shared().post([&record, t, i] { record(t, i); });
        });
    }
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a stuck driver fails instead of hanging
    loop.exec();
    for (auto& poster : posters) poster.join();

    EXPECT_EQ(ran, kThreads * kPostsPerThread);
    EXPECT_EQ(wrongThread, 0);
    // Order is promised only within one thread: each list must read 0 to 199, while the threads
    // may interleave freely.
    for (const auto& [thread, indexes] : ranByThread) {
        std::vector<int> expected(kPostsPerThread);
        for (int i = 0; i < kPostsPerThread; ++i) expected[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(indexes, expected) << "thread " << thread;
    }
}

TEST(MainRunLoopDriver, WorkQueuedByWorkAndAroundQtEventsKeepsItsTurn) {
    quorvel::testing::uiApplication();
    QEventLoop loop;
    std::vector<std::string> order;
    MainRunLoop::shared().post([&] {
        order.push_back("first");
        // "second" is already waiting when this is posted, so it has to run before the nested
        // work, which goes to the end of the queue.
        MainRunLoop::shared().post([&] {
            order.push_back("queued by first");
            loop.quit();
        });
    });
    MainRunLoop::shared().post([&] { order.push_back("second"); });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "queued by first"}));
    EXPECT_EQ(MainRunLoop::shared().pendingCount(), 0u);
}

TEST(MainRunLoopDriver, WorkThatKeepsQueueingMoreLetsQtsOwnEventsRunBetween) {
    // A search delivers its batches this way: every report queues the next
    // before the queue is empty. Qt's timers (painting, the status line) must
    // still get their turns while it goes on.
    quorvel::testing::uiApplication();
    QEventLoop loop;
    constexpr int kChainLength = 1000;
    int chainStep = 0;
    int stepWhenTimerFired = -1;
    // Each step posts the next one until the 1000th quits the loop. The function is captured by
    // reference so that it can post itself.
    std::function<void()> step = [&] {
        if (++chainStep == kChainLength) {
            loop.quit();
            return;
        }
        MainRunLoop::shared().post(step);
    };
    // Notes how far the chain had come when the timer fired. Any value from 0 to 999 will do; 1000
    // means that the timer had to wait for the end, and -1 that it never fired.
    QTimer::singleShot(0, &loop, [&] { stepWhenTimerFired = chainStep; });
    MainRunLoop::shared().post(step);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(chainStep, kChainLength);
    EXPECT_GE(stepWhenTimerFired, 0) << "the timer never fired";
    EXPECT_LT(stepWhenTimerFired, kChainLength) << "the timer waited for the whole chain";
}
