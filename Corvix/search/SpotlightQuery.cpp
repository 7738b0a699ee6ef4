/*
 * Runs one metadata query and turns the items it finds into search results. perform() stores the
 * handler, parses the predicate, starts the walk and then sleeps while the walk's threads call
 * deliver() and a timer looks for stalls. Every ending, whether the walk is finished, stalled,
 * refused or stopped by a caller, goes through State::stop(), which acts once, sends the closing
 * empty list and then wakes perform(). What these threads share and change lies in Fields, behind
 * one lock.
 */
#include "Corvix/search/SpotlightQuery.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Locks.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/core/VolumeURLs.h"
#include "Corvix/search/SearchDataSource.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"

#include <cmath>

namespace corvix {

namespace {

// Cuts the fraction off toward zero: 12.9 becomes 12 and -1.5 becomes -1.
std::int64_t wholeSeconds(platform::Date date) {
    return static_cast<std::int64_t>(std::trunc(date.timeIntervalSince1970()));
}

}  // namespace

// Held by shared pointer apart from SpotlightQuery, so that timer and walk callbacks can keep weak
// pointers to it: one that fires after the query is gone finds nothing to lock and does nothing.
struct SpotlightQuery::State : std::enable_shared_from_this<SpotlightQuery::State> {
    struct Fields {
        Handler handler;
        bool isStopped = false;
        SearchResultSupplier supplier = SearchResultSupplier::spotlight;
        std::shared_ptr<platform::MetadataQuery> walk;
        // The watchdog's view of the walk.
        std::uint64_t lastItemsExamined = 0;
        // When itemsExamined was last seen to change, or when the walk was registered if it has
        // not changed yet.
        platform::MonotonicTime lastProgress{};
    };
    // Hold this lock only for short reads and writes. The handler, shouldStop and the walk's
    // stop() are called outside it.
    Locked<Fields> fields;
    Blocker block;
    std::function<bool()> shouldStop;  // set before the walk starts, read-only afterwards
    // Used only inside deliveries, which the walk makes one at a time.
    FSUtilitiesDiskKeyCache diskKeys;
    // Read from the preferences once per query, before the walk starts, so all results of one
    // query treat tags alike.
    bool tagsIsVisible = false;

    void stop() {
        Handler handler;
        std::shared_ptr<platform::MetadataQuery> walk;
        // Checking and setting the flag in one locked step lets exactly one caller take the
        // handler, so the closing empty list cannot be sent twice. The walk is stopped after the
        // lock is released, because a delivery takes the same lock for each item and waiting for
        // it from inside would block both.
        const bool first = fields.access([&](Fields& state) {
            if (state.isStopped) return false;
            state.isStopped = true;
            handler = std::move(state.handler);
            // A moved-from std::function has an unspecified value, so it is emptied explicitly.
            state.handler = nullptr;
            walk = state.walk;
            return true;
        });
        if (!first) return;
        // Waits for a delivery in progress, so the empty list comes last.
        if (walk) walk->stop();
        // There is no handler when stop() came before perform(), and then no empty list is sent.
        if (handler) handler({});
        // Comes last, so perform() cannot return while the closing call still uses objects its
        // caller owns, such as a delegate the handler captured by reference.
        block.unblock();
    }

    void deliver(std::vector<platform::MetadataItem>&& items) {
        for (auto& item : items) {
            // Taken afresh for each item, so a stop in the middle of a batch ends it at the next
            // item. The handler is copied so that it can be called without the lock.
            const auto [handler, supplier] = fields.access([](const Fields& state) {
                return std::pair(state.isStopped ? Handler() : state.handler, state.supplier);
            });
            if (!handler) return;
            if (shouldStop && shouldStop()) {
                stop();
                return;
            }
            // Items without a status, folders and items whose size attribute is not a number are
            // passed over without a result.
            const auto& status = item.status();
            if (!status || status->isDirectory) continue;
            const auto* size = std::get_if<double>(&item.value(platform::MetadataAttribute::FSSize));
            if (!size) continue;
            // Corrected before the disk key is derived, so that the key and the result refer to
            // the same path.
            const std::string path = correctRootBasedPath(item.path());
            const std::string diskKey = diskKeys.keyForDisk(platform::URL::fileURL(path));
            // A file system without birth times gives 0, as folder listings do.
            const std::int64_t created = status->creationDate ? wholeSeconds(*status->creationDate) : 0;
            SearchResult result(supplier, diskKey, path, false, static_cast<std::uint64_t>(*size),
                                wholeSeconds(status->modificationDate), created, wholeSeconds(status->accessDate),
                                false, false);
            result.tryCollectSummaryLines = supplier == SearchResultSupplier::spotlightContent;
            if (tagsIsVisible) {
                // An item without a tag list gets an empty one; when tags are not shown, the field
                // is left as constructed.
                const auto* tags = std::get_if<std::vector<std::string>>(&item.value(platform::MetadataAttribute::UserTags));
                result.tags = tags ? *tags : std::vector<std::string>{};
            }
            handler({std::move(result)});
        }
    }

    // Arms a single look. Each look arms the next one itself, so the chain ends as soon as one
    // does not.
    void scheduleWatchdog() {
        std::weak_ptr<State> weak = weak_from_this();
        platform::DispatchQueue::global().asyncAfter(platform::Seconds(kWatchdogInterval), [weak] {
            if (const auto state = weak.lock()) state->watchdogTick();
        });
    }

    // Verdict 0 means the query is over, 1 means look again later, 2 means the walk has stalled.
    // Progress is counted in items examined, not in hits, so a long walk that finds nothing goes
    // on. With looks exactly 2.5 seconds apart and the last progress seen at second 0, the look at
    // 60 still passes, since the limit must be exceeded, and the one at 62.5 gives up.
    void watchdogTick() {
        const auto now = platform::Clock::now();
        const auto verdict = fields.access([&](Fields& state) {
            if (state.isStopped || !state.walk) return 0;
            const auto examined = state.walk->itemsExamined();
            if (examined != state.lastItemsExamined) {
                state.lastItemsExamined = examined;
                state.lastProgress = now;
                return 1;
            }
            return platform::Seconds(now - state.lastProgress).count() > kStallLimit ? 2 : 1;
        });
        if (verdict == 1 && shouldStop && shouldStop()) {
            stop();
        } else if (verdict == 2) {
            LogFunc("metadata walk made no progress for a minute; stopped");
            stop();
        } else if (verdict == 1) {
            scheduleWatchdog();
        }
    }
};

SpotlightQuery::SpotlightQuery() : state_(std::make_shared<State>()) {}

SpotlightQuery::~SpotlightQuery() {
    state_->stop();
    LogFunc("");
}

bool SpotlightQuery::isStopped() const {
    return state_->fields.access([](const State::Fields& state) { return state.isStopped; });
}

void SpotlightQuery::stop() { state_->stop(); }

void SpotlightQuery::perform(const std::string& query, const std::vector<platform::URL>& scopes,
                             SearchResultSupplier supplier, SearchDataSourceDelegate* errorDelegate, Handler handler,
                             platform::MetadataQueryOptions options, std::function<bool()> shouldStop) {
    // Storing the handler and checking the flag under one lock means a stop() from another thread
    // either prevents the start or finds a handler to send the empty list to.
    const bool alreadyStopped = state_->fields.access([&](State::Fields& state) {
        if (state.isStopped) return true;
        state.handler = std::move(handler);
        state.supplier = supplier;
        return false;
    });
    if (alreadyStopped) return;

    platform::MetadataPredicate::ParseError error;
    auto predicate = platform::MetadataPredicate::parse(query, &error);
    if (!predicate) {
        LogFunc("metadata query refused: " + error.message + " at " + std::to_string(error.offset));
        if (errorDelegate) errorDelegate->searchInvalidQuery();
        // The refusal is reported first; this then sends the empty list, so the handler sees a
        // normal end too.
        state_->stop();
        return;
    }
    std::vector<std::string> paths;
    for (const auto& scope : scopes) paths.push_back(scope.path());
    if (paths.empty()) paths.push_back("/");
    state_->tagsIsVisible = Preferences::boolean(Preferences::Keys::tagsIsVisible);
    // Must be set before the watchdog and the walk start, because both read it without the lock.
    state_->shouldStop = std::move(shouldStop);
    auto walk = std::make_shared<platform::MetadataQuery>(std::move(*predicate), std::move(paths), options);

    // A stop() during parsing found no walk to end, so the flag is checked again here; otherwise a
    // walk would start for a query already closed.
    const bool stoppedMeanwhile = state_->fields.access([&](State::Fields& state) {
        if (state.isStopped) return true;
        state.walk = walk;
        // Without this the first look would measure the stall from the default time and could give
        // up a walk that has only just begun.
        state.lastProgress = platform::Clock::now();
        return false;
    });
    if (stoppedMeanwhile) return;
    state_->scheduleWatchdog();

    // The state owns the walk and the walk is given these callbacks, so a strong pointer in them
    // could keep both alive in a cycle.
    std::weak_ptr<State> weak = state_;
    walk->start(
        [weak](std::vector<platform::MetadataItem>&& items) {
            if (const auto state = weak.lock()) state->deliver(std::move(items));
        },
        [weak] {
            if (const auto state = weak.lock()) {
                LogFunc("metadata gathering finished");
                state->stop();
            }
        });
    state_->block.wait();
    LogFunc("");
}

}  // namespace corvix
