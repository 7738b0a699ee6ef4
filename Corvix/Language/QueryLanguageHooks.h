#pragma once
// The places where other subsystems ask the query language without linking to
// it. The program installs them once at start-up, before the first search.

namespace corvix {

// Installs the history's check: a query text is recorded only when every word
// after its colon belongs to a recognised command. Main thread; calling it
// again changes nothing.
void installQueryLanguageHooks();

}  // namespace corvix
