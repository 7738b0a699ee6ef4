/*
 * Collects application names in the background and hands out the last finished list without
 * waiting. names() may queue a reading; the worker extends the cache of entry names, builds a new
 * list and posts it to the main loop, which swaps it in and clears the flag.
 */
#include "Corvix/querywindow/ApplicationNames.h"

#include "Corvix/core/Locks.h"
#include "Corvix/search/ShowAppsCommandDataSource.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/foundation/MainRunLoop.h"

#include <filesystem>
#include <set>

namespace corvix {

struct ApplicationNames::State {
    std::vector<std::string> names;
    bool reading = false;
    EntryNames entryNames;
};

ApplicationNames& ApplicationNames::shared() {
    static ApplicationNames names(ShowAppsCommandDataSource::shared());
    return names;
}

ApplicationNames::ApplicationNames(std::shared_ptr<ShowAppsCommandDataSource> source)
    : source_(std::move(source)), state_(std::make_shared<State>()),
      queue_(makeOperationQueue(1, "ApplicationNames")) {}

ApplicationNames::~ApplicationNames() { queue_->cancelAllOperations(); }

bool ApplicationNames::isReading() const { return state_->reading; }

const std::vector<std::string>& ApplicationNames::names() {
    const auto now = platform::Clock::now();
    // The interval runs from the start of the last reading, so the flag is needed as well: it
    // stops a second reading from queueing behind one that takes longer than 60 seconds.
    if (!state_->reading && (!lastReading_ || now - *lastReading_ >= kRereadAfter)) {
        state_->reading = true;
        lastReading_ = now;
        // The reading holds what it uses: its names may arrive after this object went.
        queue_->addOperation([state = state_, source = source_] {
            auto names = read(*source, state->entryNames);
            platform::MainRunLoop::shared().post([state, names = std::move(names)]() mutable {
                // names() returned a reference to this vector, so its contents change under a
                // caller that keeps it past the current main loop turn.
                state->names = std::move(names);
                state->reading = false;
            });
        });
    }
    return state_->names;
}

std::vector<std::string> ApplicationNames::read(ShowAppsCommandDataSource& source, EntryNames& known) {
    source.waitForStartupGathering();
    std::set<std::string> names;
    for (const auto& path : source.pathsOfAllApps()) {
        auto found = known.find(path);
        if (found == known.end()) {
            const auto entry = platform::desktop::DesktopEntry::read(path, std::filesystem::path(path).filename().string());
            // An entry that could not be read is remembered as empty too, and is not tried again.
            found = known.emplace(path, entry && !entry->noDisplay ? entry->name : std::string()).first;
        }
        if (!found->second.empty()) names.insert(found->second);
    }
    return {names.begin(), names.end()};
}

}  // namespace corvix
