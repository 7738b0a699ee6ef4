#pragma once
// The program's own list of recently used documents and folders, for its Open
// Recent menu: newest first, at most ten, kept in the user defaults under
// "recentDocumentURLs". Nothing is written to the desktop's shared recent-file
// lists, which other programs read. Any thread.

#include "platform/foundation/URL.h"

#include <cstddef>
#include <vector>

namespace platform {

class RecentDocuments {
public:
    static constexpr std::size_t kMaximumRecentDocumentCount = 10;
    static constexpr const char* kDefaultsKey = "recentDocumentURLs";

    // Puts the URL first (moving it when already listed) and drops the oldest
    // beyond the maximum.
    static void noteNewRecentDocumentURL(const URL& url);
    // The list, newest first; unreadable stored entries are skipped.
    static std::vector<URL> recentDocumentURLs();
    static void clearRecentDocuments();
};

}  // namespace platform
