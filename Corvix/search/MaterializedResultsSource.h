#pragma once
// A source that searches nothing: it stands for results that were found before
// (by a run whose finds were collected) when they are handed to the filters
// under the supplier they came from.

#include "Corvix/search/SearchDataSource.h"

namespace corvix {

class MaterializedResultsSource final : public SearchDataSource {
public:
    explicit MaterializedResultsSource(SearchResultSupplier type) : type_(type) {}

    SearchResultSupplier type() const override { return type_; }
    void search(const QueryContainer&, SearchDataSourceDelegate&) override {}
    void searchShouldStop() override {}
    // "MaterializedResultsSource(" + the supplier's case name + ")".
    std::string debugDescription() const override;

private:
    const SearchResultSupplier type_;
};

}  // namespace corvix
