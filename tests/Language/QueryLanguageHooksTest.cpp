/*
 * Checks which query texts the installed hook lets the history record.
 */
#include "Corvix/Language/QueryLanguageHooks.h"
#include "Corvix/stores/History.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

TEST(QueryLanguageHooksTest, TheHistoryRecordsOnlyQueriesWhoseCommandWordsWereAllRecognised) {
    // The predicate is shared by the whole process, so the old one is put back at the end.
    const auto previous = HistoryController::isRecordableQuery;
    installQueryLanguageHooks();
    // Installing twice must work like installing once.
    installQueryLanguageHooks();
    EXPECT_TRUE(HistoryController::isRecordableQuery("invoice OR receipt"));
    EXPECT_TRUE(HistoryController::isRecordableQuery("invoice : ( AND )"));
    EXPECT_FALSE(HistoryController::isRecordableQuery("invoice : sizzle"));
    HistoryController::isRecordableQuery = previous;
}

}  // namespace
}  // namespace corvix
