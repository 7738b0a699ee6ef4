/*
 * Expands the attribute list into a constant table indexed by enum value, and builds from that
 * table a map from name to enum value, so both lookups rest on the same rows.
 */
#include "platform/metadata/MetadataAttribute.h"

#include <array>
#include <string>
#include <unordered_map>

namespace platform {
namespace {

constexpr std::array<MetadataAttributeInfo, kMetadataAttributeCount> kAttributeTable{{
#define QUORVEL_METADATA_INFO(name, text, kind, source) {text, MetadataValueKind::kind, MetadataSource::source},
    QUORVEL_METADATA_ATTRIBUTES(QUORVEL_METADATA_INFO)
#undef QUORVEL_METADATA_INFO
}};

const std::unordered_map<std::string_view, MetadataAttribute>& attributesByName() {
    // Built on the first call, with concurrent first callers waiting for it. The keys view string
    // literals, so they stay valid.
    static const auto table = [] {
        std::unordered_map<std::string_view, MetadataAttribute> byName;
        for (std::size_t index = 0; index < kAttributeTable.size(); ++index)
            byName.emplace(kAttributeTable[index].name, static_cast<MetadataAttribute>(index));
        return byName;
    }();
    return table;
}

}  // namespace

const MetadataAttributeInfo& metadataAttributeInfo(MetadataAttribute attribute) {
    // A value outside the table throws std::out_of_range.
    return kAttributeTable.at(static_cast<std::size_t>(attribute));
}

std::optional<MetadataAttribute> metadataAttributeNamed(std::string_view name) {
    const auto& table = attributesByName();
    const auto found = table.find(name);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

}  // namespace platform
