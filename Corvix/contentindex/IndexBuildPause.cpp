/*
 * Keeps counts of live tokens and a generation number behind one mutex, and lets a build thread
 * sleep on them. Taking a token raises a count; releasing one lowers it and moves the generation,
 * as wake() does, so a waiter is woken when work ends or a cancel comes, not when work starts. The
 * search manager and the extraction client are polled by pauseNote().
 */
#include "Corvix/contentindex/IndexBuildPause.h"

#include "Corvix/search/SearchManager.h"
#include "Corvix/textextraction/WordsiftXPC.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace corvix {

namespace {

struct PauseState {
    std::mutex mutex;
    std::condition_variable changed;
    int searches = 0;
    int rowDetails = 0;
    std::uint64_t generation = 0;  // bumped by every release and wake
};

PauseState& state() {
    static PauseState* const shared = new PauseState;  // outlives every thread that may still hold a token
    return *shared;
}

}  // namespace

IndexBuildPause::Token::Token(Reason reason) : reason_(reason) {
    auto& shared = state();
    std::lock_guard hold(shared.mutex);
    ++(reason == Reason::search ? shared.searches : shared.rowDetails);
}

IndexBuildPause::Token::~Token() { release(); }

// Emptying the source makes its own release() do nothing, so the count is lowered once for each
// token taken.
IndexBuildPause::Token::Token(Token&& other) noexcept : reason_(std::exchange(other.reason_, std::nullopt)) {}

IndexBuildPause::Token& IndexBuildPause::Token::operator=(Token&& other) noexcept {
    if (this != &other) {
        // The count held so far must be given back before the reason is overwritten, or builds
        // would stay paused.
        release();
        reason_ = std::exchange(other.reason_, std::nullopt);
    }
    return *this;
}

void IndexBuildPause::Token::release() {
    if (!reason_) return;
    auto& shared = state();
    {
        std::lock_guard hold(shared.mutex);
        --(*reason_ == Reason::search ? shared.searches : shared.rowDetails);
        ++shared.generation;
    }
    shared.changed.notify_all();
    reason_.reset();
}

bool IndexBuildPause::anySearchesInProgress() {
    // Asked before the mutex is taken, so no lock is held during the call.
    if (SearchManager::anySearchesInProgress()) return true;
    auto& shared = state();
    std::lock_guard hold(shared.mutex);
    return shared.searches > 0;
}

bool IndexBuildPause::anyNewlyVisibleNodes() {
    auto& shared = state();
    std::lock_guard hold(shared.mutex);
    return shared.rowDetails > 0;
}

std::optional<std::string> IndexBuildPause::pauseNote() {
    const bool searching = anySearchesInProgress();
    const bool rowsLoading = anyNewlyVisibleNodes();
    const bool importing = WordsiftXPC::isBusy();
    if (searching) return std::string(kSearchNote);
    if (importing) return std::string(kTextImportNote);
    if (rowsLoading) return std::string(kPausedNote);
    return std::nullopt;
}

void IndexBuildPause::waitForChange(std::chrono::milliseconds timeout) {
    auto& shared = state();
    std::unique_lock hold(shared.mutex);
    const std::uint64_t seen = shared.generation;
    // Compares generations, not counts: if one search ends and another starts before this thread
    // runs, the count is 1 again, but the generation has moved on. The predicate also filters out
    // spurious wakeups.
    shared.changed.wait_for(hold, timeout, [&] { return shared.generation != seen; });
}

void IndexBuildPause::wake() {
    auto& shared = state();
    {
        std::lock_guard hold(shared.mutex);
        ++shared.generation;
    }
    shared.changed.notify_all();
}

}  // namespace corvix
