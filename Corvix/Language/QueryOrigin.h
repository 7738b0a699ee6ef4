#pragma once
// Where a query text comes from. Only the user's own typing may run a script
// or Shortcut without asking: a query from another program (a link, the
// command line) asks first, and a paired device's query never runs one.

namespace corvix {

enum class QueryOrigin {
    user,     // typed or chosen in a search window
    outside,  // a link or a command-line request
    peer,     // a paired device's request
};

}  // namespace corvix
