#pragma once
// The walk of a remembered folder, the search engine that a
// KnownDirectoriesCommand brings along. It lists the folder breadth-first, one
// batch per folder, and descends only when the query asks for more than a look
// at the folder (a search word, or a second command) and the command is not
// shallow. Names beginning with "." are never listed nor entered, and symbolic
// links are never followed, so the walk stays inside the folder; a folder
// outside the query's allowed roots is not walked at all.

#include "Corvix/search/SearchDataSource.h"

#include <string>
#include <vector>

namespace corvix {

class KnownDirectoriesSearch final : public SearchDataSource {
public:
    SearchResultSupplier type() const override { return SearchResultSupplier::KnownDirectoriesSearch; }
    // The folder of the query's first remembered-folders command, when it has
    // one and the query may reach it; else nothing.
    std::vector<platform::URL> dataSourceLocations(const QueryContainer& query) override;
    // The walk; returns when it is done or the handler says stop (checked
    // before each folder). Keeps no state between searches.
    void search(const QueryContainer& query, SearchDataSourceDelegate& handler) override;
    // Nothing to do: the walk asks the handler.
    void searchShouldStop() override {}
    std::string debugDescription() const override { return "KnownDirectoriesSearch"; }
};

}  // namespace corvix
