#include "Corvix/network/RemoteQueryPolicy.h"

#include "Corvix/commands/MailSearchCommand.h"
#include "Corvix/commands/ScriptCommand.h"
#include "Corvix/scripts/Scripter.h"
#include "Corvix/search/SpotlightUserQueryCommand.h"

namespace corvix {

namespace {

bool namesRemoteScript(std::string_view name) { return Scripter::isRemoteScript(name); }

// Whether the command's effect stays within a search of the shared folders.
bool isRefusedToPeers(const Command& command) {
    if (const auto* script = dynamic_cast<const ScriptCommand*>(&command)) {
        const auto& target = script->type();
        if (target.kind == TargetType::Kind::shortcut) return !namesRemoteScript(target.shortcutName);
        return !namesRemoteScript(target.script.filename().string());
    }
    // Mail searches read this computer's mailboxes, which it never offered.
    if (isKindOf<MailSearchCommand>(command)) return true;
    // A raw metadata query reaches attributes the offered folders do not limit.
    if (isKindOf<SpotlightUserQueryCommand>(command)) return true;
    return false;
}

}  // namespace

bool holdsCommandRefusedToPeers(const QueryContainer& query) {
    if (query.wantsInvisibleItems()) return true;
    // "shortcut" names a Shortcut even when no such Shortcut exists here.
    if (query.mentionsShortcutKeyword() && !namesRemoteScript(query.shortcutKeywordName.value_or(""))) return true;
    for (const auto& command : query.commandsFoundInQuery) {
        if (command && isRefusedToPeers(*command)) return true;
    }
    return false;
}

std::optional<QueryContainer> remoteQuery(std::string_view text, const std::vector<std::string>& folders,
                                          const SharedFolders& shared) {
    std::vector<platform::URL> urls;
    for (const auto& folder : folders) urls.push_back(platform::URL::fileURL(folder, true));
    QueryContainer::Settings settings;
    settings.allowedRoots = shared.roots();
    settings.origin = QueryOrigin::peer;
    QueryContainer query(text, SearchLocation(urls), false, settings);
    if (holdsCommandRefusedToPeers(query)) return std::nullopt;
    // A test that cannot be made here (image recognition) is refused as the
    // window and the command line refuse it, not searched into an empty answer.
    if (!query.unavailableCommandReasons().empty()) return std::nullopt;
    return query;
}

}  // namespace corvix
