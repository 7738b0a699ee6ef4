#pragma once
// The model of the query editor sheet: the query being edited, always the
// parse of a text (no location, sound-alike off), and the excluded words as
// the user types them. Every change of the name or excluded words goes through
// QueryEditor and is parsed again. Observers are told of each change of either
// field. Main thread.

#include "Corvix/Language/QueryContainer.h"

#include <functional>
#include <string>
#include <string_view>

namespace corvix {

class QueryViewModel {
public:
    explicit QueryViewModel(QueryContainer query);

    const QueryContainer& query() const { return query_; }
    void setQuery(QueryContainer query);
    const std::string& excludeText() const { return excludeText_; }
    void setExcludeText(std::string text);

    // The name words before the colon become `text`; minus words and commands stay.
    void changedSearchText(std::string_view text);
    // The minus words become the words of `text`; the rest stays.
    void changedExcludeText(std::string_view text);

    // Told after each change of the query or of the excluded words.
    std::function<void()> didChange;

private:
    void announce() {
        if (didChange) didChange();
    }
    QueryContainer query_;
    std::string excludeText_;
};

}  // namespace corvix
