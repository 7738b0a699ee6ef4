#pragma once
// One member folder of a group: the folder, the key of the disk it was on when
// added, and an identity of its own.

#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <optional>
#include <string>

namespace corvix {

struct URLID {
    platform::UUID id;                   // random at creation
    platform::URL url;                   // the folder or volume
    std::optional<std::string> diskKey;  // none when the folder's volume could not be read

    bool operator==(const URLID&) const = default;

    // The member's path as shown. (Disks are mounted where their file systems
    // are, so no mount-folder prefix is taken off.)
    std::string displayPath() const { return url.path(); }
};

// {"id": UUID text, "url": absolute URL text, "diskKey": text (left out when none)};
// "id" and "url" are required.
void to_json(platform::Json& json, const URLID& member);
void from_json(const platform::Json& json, URLID& member);

}  // namespace corvix
