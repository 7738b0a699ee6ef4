// The engines every search manager gets, new for each manager. An engine joins
// the program's searches by being added here, in its place in the order.

#include "Corvix/search/SearchManager.h"

namespace corvix {

SearchManager::Engines SearchManager::defaultEngines() {
    Engines engines;
    // Run by every search outside an or of command sources, in this order: the
    // shared applications listing, then a Spotlight-style content search.
    // Neither is built yet.

    // The word-based engines, in this order: the content-index search, the
    // file-system search (catalogue scan or directory walk), the metadata
    // name search. None is built yet.
    return engines;
}

}  // namespace corvix
