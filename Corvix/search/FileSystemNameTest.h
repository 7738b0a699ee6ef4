#pragma once
// The file-system engine's own test of a found item: whether its name can
// satisfy the query's words. It looks at the item's name only, never at the
// folders above it: a folder whose name holds a word must not bring along every
// item below it (the search manager adds such folders itself).
//
// Listing a folder asks mayPass() of every raw entry name first. That quick test
// is built from the words every matching name must hold, compared on the bytes
// of the name and allocating nothing for ASCII names, so most entries of a large
// tree cost no more than reading their names; passes() then gives the verdict.

#include "platform/catalog/NameMatcher.h"

#include <string_view>
#include <vector>

namespace corvix {

class QueryContainer;

class FileSystemNameTest {
public:
    // Reads the query now; `query` must outlive the test. Any thread.
    explicit FileSystemNameTest(const QueryContainer& query);

    // The verdict on an item's name: with no commands, the query's words must be
    // found in it (nothing passes a query without words); with commands, every
    // name passes when a command stands under an or (the command may admit the
    // item whatever its name), else the words decide. Any thread.
    bool passes(std::string_view name) const;

    // False only for names that passes() refuses. Any thread.
    bool mayPass(std::string_view name) const;

    // Whether no name can pass.
    bool passesNothing() const { return verdict_ == Verdict::none; }

private:
    enum class Verdict { none, all, byWords };

    const QueryContainer& query_;
    Verdict verdict_ = Verdict::none;
    // Word groups, any one of which a passing name holds all of; empty when the
    // words give no such groups (a NOT, sound-alike matching), and then every
    // name may pass.
    std::vector<std::vector<platform::NameMatcher>> groups_;
};

}  // namespace corvix
