#pragma once
// How a paired device's query text is read. It reaches only the folders this
// computer offers (the parsed query's allowed roots) and never shows hidden
// items, and it may use no command whose effect reaches beyond a search of
// those folders: scripts and Shortcuts other than those meant for devices
// (their names hold ".remote."), mail searches and raw metadata queries are
// refused, and so is the switch that shows invisible items. Main thread.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/network/SharedFolders.h"

#include <optional>
#include <string_view>
#include <vector>

namespace corvix {

// The query of `text` searching `folders` (admitted folders), limited to
// `shared`; none when it holds a refused command or one that cannot be decided here.
std::optional<QueryContainer> remoteQuery(std::string_view text, const std::vector<std::string>& folders,
                                          const SharedFolders& shared);

// Whether a parsed query holds a command a paired device may not use.
bool holdsCommandRefusedToPeers(const QueryContainer& query);

}  // namespace corvix
