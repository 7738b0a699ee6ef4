/*
 * Gives the history a check that parses a query text and accepts it when no invalid command-area
 * words remain.
 */
#include "Corvix/Language/QueryLanguageHooks.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/stores/History.h"

#include <string>

namespace corvix {

void installQueryLanguageHooks() {
    HistoryController::isRecordableQuery = [](const std::string& queryText) {
        return QueryContainer(queryText).invalidCommandAreaWords.empty();
    };
}

}  // namespace corvix
