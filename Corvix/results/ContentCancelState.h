#pragma once
// Whether the text-extraction channel holds a pending cancel request. A content
// search that found no lines while a cancel was pending may have been cut
// short, so a row keeps asking for its summary lines.

#include <functional>

namespace corvix {

// True when a cancel request (any message but none) is stored, whatever file it
// names. False until the extraction client installs its reader. Any thread.
bool isContentExtractionCancelPending();

// Installed once by the text-extraction client: reads the stored cancel
// request (a failed read counts as none, reported through the channel's
// error handler).
void setContentExtractionCancelReader(std::function<bool()> reader);

}  // namespace corvix
