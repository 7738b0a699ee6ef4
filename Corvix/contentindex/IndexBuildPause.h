#pragma once
// What an index build gives way to. Between two folders the build waits while a
// search runs, while a result window still loads the details of rows that have
// just come into view, or while the text-extraction client has requests queued:
// the user's interactive work goes first.
//
// The search side and the result model report through tokens: a SearchManager
// holds a `Token(Reason::search)` for as long as its search is in progress, a
// UINodeModel holds a `Token(Reason::rowDetails)` while it has newly visible
// nodes whose details are still to be loaded. Releasing a token wakes a waiting
// build at once, so a build resumes as soon as the last search ends instead of at
// its next one-second check. All calls may come from any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvix {

class IndexBuildPause {
public:
    enum class Reason { search, rowDetails };

    static constexpr const char* kSearchNote = "Paused \u2014 waiting for a search to finish";
    static constexpr const char* kTextImportNote = "Paused \u2014 waiting for text import to finish";
    static constexpr const char* kPausedNote = "Paused";

    // Counts one running search (or one window loading row details) for its
    // lifetime. Movable; a moved-from token counts nothing.
    class Token {
    public:
        explicit Token(Reason reason);
        ~Token();
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;

    private:
        void release();
        std::optional<Reason> reason_;
    };

    // True while any search holds a token (SearchManager.anySearchesInProgress).
    static bool anySearchesInProgress();
    // True while any result window holds a token (UINodeModel.anyNewlyVisibleNodes).
    static bool anyNewlyVisibleNodes();
    // The status note a build shows while it waits: the search note while a search
    // runs, else the text-import note while the extraction client is busy, else
    // "Paused" while rows load; none when nothing asks the build to wait.
    static std::optional<std::string> pauseNote();

    // Blocks the calling thread for at most `timeout`, returning early when a token
    // is released or wake() is called. For the build thread; never the main thread.
    static void waitForChange(std::chrono::milliseconds timeout);
    // Ends every waitForChange() now (a cancel request, so that it is seen at once).
    static void wake();
};

}  // namespace corvix
