/*
 * Ties the criteria catalogue to the query text and switches that the environment's closures
 * reach. No copy of them is kept here, so each question is answered from their present state. A
 * toggle reads the query, lets the catalogue compute the new one, writes it back and only then
 * announces the change.
 */
#include "Corvix/queryediting/SearchArgumentsViewModel.h"

#include "Corvix/core/FSUtilities.h"

#include <algorithm>
#include <set>

namespace corvix {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which bytes above 127 can be as plain char.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::vector<SearchArgumentTag> searchArgumentTags(const std::vector<std::string>& knownTags) {
    std::vector<SearchArgumentTag> tags;
    std::set<std::string> labelNames;
    for (const auto& label : FSUtilities::fileLabelColors()) {
        // Red 0xFF, green 0x80 and blue 0x00 pack to 0xFF8000.
        tags.push_back({std::string(label.name), (std::uint32_t{label.red} << 16) | (std::uint32_t{label.green} << 8) | label.blue});
        labelNames.insert(lowered(std::string(label.name)));
    }
    for (const auto& tag : knownTags) {
        // Known tags are compared with the label names only, not with each other, so a name
        // repeated in `knownTags` appears repeatedly.
        if (labelNames.count(lowered(tag)) == 0) tags.push_back({tag, std::nullopt});
    }
    return tags;
}

std::vector<SearchCriterion> SearchArgumentsViewModel::criteria() const {
    return SearchArgumentsCatalog::criteria(env_.context, env_.isAppStore, env_.imageRecognitionAvailable);
}

bool SearchArgumentsViewModel::isActive(const std::string& commandExample) const {
    return SearchArgumentsCatalog::isCommandActive(commandExample, env_.currentQuery());
}

bool SearchArgumentsViewModel::isOn(SearchOption option) const {
    // Everything but showInvisibleItems counts as the sound-alike switch; a further option needs
    // its own branch here and in set().
    return option == SearchOption::showInvisibleItems ? env_.isShowInvisibleItemsOn() : env_.isSoundexOn();
}

void SearchArgumentsViewModel::set(SearchOption option, bool on) {
    if (option == SearchOption::showInvisibleItems) {
        env_.setShowInvisibleItems(on);
    } else {
        env_.setSoundexOn(on);
    }
    announce();
}

void SearchArgumentsViewModel::addTag(const std::string& name) {
    apply(SearchArgumentsCatalog::toggledTagQuery(env_.currentQuery(), name));
}

void SearchArgumentsViewModel::toggle(const std::string& commandExample) {
    apply(SearchArgumentsCatalog::toggledQuery(env_.currentQuery(), commandExample));
}

void SearchArgumentsViewModel::apply(const std::optional<ToggledQuery>& result) {
    // A phrase that is no command leaves the query unwritten and announces nothing.
    if (!result) return;
    env_.setQuery(result->query, result->autoSelect);
    announce();
}

}  // namespace corvix
