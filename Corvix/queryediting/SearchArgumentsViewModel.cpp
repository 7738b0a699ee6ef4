#include "Corvix/queryediting/SearchArgumentsViewModel.h"

namespace corvix {

std::vector<SearchCriterion> SearchArgumentsViewModel::criteria() const {
    return SearchArgumentsCatalog::criteria(env_.context, env_.isAppStore, env_.imageRecognitionAvailable);
}

bool SearchArgumentsViewModel::isActive(const std::string& commandExample) const {
    return SearchArgumentsCatalog::isCommandActive(commandExample, env_.currentQuery());
}

bool SearchArgumentsViewModel::isOn(SearchOption option) const {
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
    if (!result) return;
    env_.setQuery(result->query, result->autoSelect);
    announce();
}

}  // namespace corvix
