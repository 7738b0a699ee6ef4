#pragma once
// What the result-view benchmarks share: 100,000 rows of home-folder results,
// and a loop that runs Qt's events and the main queue until the views have
// taken what they were given.

#include "bench/results/HomeFolderResults.h"
#include "Corvix/results/UINode.h"
#include "platform/foundation/MainRunLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <vector>

namespace benchmarks {

constexpr int kShownRows = 100'000;

inline std::vector<corvix::UINodePtr> makeShownRows() {
    std::vector<corvix::UINodePtr> nodes;
    nodes.reserve(kShownRows);
    for (const auto& result : homeFolderResults(kShownRows)) nodes.push_back(corvix::UINode::make(result, nullptr));
    return nodes;
}

// Gives up after five minutes, so a view that never settles ends the run.
inline void pumpUntil(const std::function<bool()>& done) {
    auto* dispatcher = QCoreApplication::instance()->eventDispatcher();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        dispatcher->processEvents(QEventLoop::AllEvents);
        platform::MainRunLoop::shared().runPending();
    }
}

}  // namespace benchmarks
