#pragma once
// The files a drag (or a paste) carries, as local paths. GUI thread.

#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace platform {

// The paths of the file URLs the data holds, in order; none when it holds no
// file URL (or no data).
std::optional<std::vector<std::string>> draggedFilePaths(const QMimeData* data);

// The first of them; none when there is none.
std::optional<std::string> draggedFilePath(const QMimeData* data);

}  // namespace platform
