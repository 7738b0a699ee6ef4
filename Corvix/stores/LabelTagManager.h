#pragma once
// The tag names the program has seen on files, most recently seen first, so that
// the query editor, the criteria menus and completion can offer them without a
// disk scan. Loaded from the user default "tags" when first used and written back
// by save() at termination. Any thread.

#include "Corvix/core/Locks.h"
#include "platform/foundation/URL.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class LabelTagManager {
public:
    static constexpr const char* kDefaultsKey = "tags";
    // Carried-over names kept behind the names of the file just read.
    static constexpr std::size_t kMaximumKnownTags = 50;

    static LabelTagManager& shared();
    // A manager loaded from the current user defaults (tests; the program uses shared()).
    LabelTagManager();

    // The file's tags (empty when it has none); they move to the front of the known
    // list. A file whose tags cannot be read gives the empty list and a log line,
    // and the known list stays as it was.
    std::vector<std::string> labels(const platform::URL& url);
    std::vector<std::string> labels(std::string_view path);

    // A copy of the known list, in its order.
    std::vector<std::string> knownTags() const { return tags_.value(); }
    // The known list sorted by code point (capitals before lower case).
    std::vector<std::string> tagsForDisplay() const;

    void save();
    void clearCache();

private:
    static std::vector<std::string> load();
    static std::vector<std::string> merge(const std::vector<std::string>& newTags, const std::vector<std::string>& old);

    Locked<std::vector<std::string>> tags_;
};

}  // namespace corvix
