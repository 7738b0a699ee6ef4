#pragma once
// The model behind an "Add Criteria" menu. It never touches a window: the
// owner fills the environment's closures (read and write the query text, the
// sound-alike switch, the invisible-items setting, the tag list, opening a
// configuration window), and the menu reads its rows and check marks here each
// time it is shown. Main thread.

#include "Corvix/queryediting/SearchArgumentsCatalog.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

struct SearchArgumentTag {
    std::string name;
    std::optional<std::uint32_t> color;  // 0xRRGGBB; none for a tag without a label colour
    bool operator==(const SearchArgumentTag&) const = default;
};

// The tags the menu offers: the colour labels in label order, each with its
// colour, then every known tag whose name is no label name (ignoring letter
// case), without colour.
std::vector<SearchArgumentTag> searchArgumentTags(const std::vector<std::string>& knownTags);

class SearchArgumentsViewModel {
public:
    struct Environment {
        SearchArgumentsContext context = SearchArgumentsContext::searchWindow;
        bool isAppStore = false;
        bool imageRecognitionAvailable = true;
        std::function<std::string()> currentQuery = [] { return std::string(); };
        std::function<void(const std::string& query, const std::string& autoSelect)> setQuery =
            [](const std::string&, const std::string&) {};
        std::function<bool()> isSoundexOn = [] { return false; };
        std::function<void(bool)> setSoundexOn = [](bool) {};
        std::function<bool()> isShowInvisibleItemsOn = [] { return false; };
        std::function<void(bool)> setShowInvisibleItems = [](bool) {};
        std::function<std::vector<SearchArgumentTag>()> tags = [] { return std::vector<SearchArgumentTag>(); };
        std::function<void(ConfigAction)> openConfig = [](ConfigAction) {};
    };

    explicit SearchArgumentsViewModel(Environment env) : env_(std::move(env)) {}

    const Environment& env() const { return env_; }
    std::vector<SearchCriterion> criteria() const;
    bool isActive(const std::string& commandExample) const;
    bool isOn(SearchOption option) const;
    void set(SearchOption option, bool on);
    void open(ConfigAction action) { env_.openConfig(action); }
    std::vector<SearchArgumentTag> tags() const { return env_.tags(); }
    // Toggles a tag condition for the name, written as one quoted token.
    void addTag(const std::string& name);
    // Chooses the command row of `example`: its command goes in or out of the query.
    void toggle(const std::string& commandExample);

    // Called after every change the model makes, so that a shown menu reads
    // its check marks again.
    std::function<void()> didChange;

private:
    void apply(const std::optional<ToggledQuery>& result);
    void announce() {
        if (didChange) didChange();
    }
    Environment env_;
};

}  // namespace corvix
