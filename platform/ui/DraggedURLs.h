#pragma once
// The files a drag (or a paste) carries, as local paths. GUI thread.

#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace platform {

// The paths of the local file URLs the data holds, in order, each cleaned of
// "." and ".." parts and doubled slashes; URLs of other schemes are left out.
// None when it holds no local file URL (or no data).
std::optional<std::vector<std::string>> draggedFilePaths(const QMimeData* data);

// The first of them; none when there is none.
std::optional<std::string> draggedFilePath(const QMimeData* data);

}  // namespace platform
