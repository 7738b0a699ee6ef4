// What the query field needs of the live listing of a typed path.
#include "Corvix/querywindow/QueryWindowContentController.h"

namespace corvix {

std::optional<LivePathCompletion> QueryWindowContentController::liveDirectoryUpdate(const QueryContainer& query) {
    const auto result = processLiveDirectoryUpdate(query);
    if (!result) return std::nullopt;
    LivePathCompletion completion;
    completion.input = result->input;
    if (result->suggestion) completion.suggestionDisplayString = result->suggestion->displayString;
    completion.displaySuggestionMatchingInputCase = result->displaySuggestionMatchingInputCase();
    return completion;
}

}  // namespace corvix
