#pragma once
// What an index build gives way to. Between two folders the build waits while a
// search runs, while a result window still loads the details of rows that have
// just come into view, or while the text-extraction client has requests queued:
// the user's interactive work goes first.
//
// A running SearchManager counts by itself (SearchManager::anySearchesInProgress,
// seen at the next one-second check). Other interactive work reports through
// tokens: a UINodeModel holds a `Token(Reason::rowDetails)` while it has newly
// visible nodes whose details are still to be loaded, and any other search-like
// task (or a SearchManager that wants builds to resume at once when it ends) may
// hold a `Token(Reason::search)`. Releasing a token wakes a waiting build at
// once. All calls may come from any thread.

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

    // True while a SearchManager's search is in progress or a search token lives.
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
