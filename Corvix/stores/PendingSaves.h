#pragma once
// What the shell calls when the program terminates, after its own last saves:
// blocks until every store write still queued (the groups' and the query
// statistics' saves run on their own queues) is written and the settings file is
// on disk. Main thread.

namespace corvix {

void waitForPendingStoreSaves();

}  // namespace corvix
