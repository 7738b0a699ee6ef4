#pragma once
// quorvel-find --explain: how the engine reads a query.

#include <ostream>
#include <string>

namespace quorvel::tools {

// Parses the query text and prints one JSON object on one line of `out`: "query",
// "nameWords", "minusWords", "orGroups", "commands" ({"command", "text"} in
// search order), "invalidWords", "expression" and "wordBased". Returns 0 when
// every command word was recognised, 2 when some were not.
int runExplain(const std::string& queryText, std::ostream& out);

}  // namespace quorvel::tools
