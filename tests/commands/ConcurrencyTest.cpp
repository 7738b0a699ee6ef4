// A search applies its own copies of a query's commands on several filter
// queues at once: copies on many threads give the answers one thread gives.

#include "Corvix/commands/DateCommand.h"
#include "tests/commands/CommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

namespace corvix {
namespace {

// One thread's verdicts from the original commands are the reference; six threads then judge the
// same items with their own copies, and each result list must equal it entry by entry.
TEST(CommandsConcurrencyTest, CopiesOnManyThreadsAgreeWithOneThread) {
    quorvel::testing::TemporaryDirectory folder;
    std::vector<SearchResult> items;
    for (const char* name : {"a.pdf", "b.png", "notes.txt", "archive.tar.gz", "README"}) {
        items.push_back(testing::resultFor(folder.write(name, std::string(1500, 'x'))));
    }
    items.push_back(testing::resultFor(folder.makeFolder("docs")));
    const std::pair<const char*, std::size_t> queries[] = {
        {"modified today is text larger than 1kb not .gz max name length 9 not locked not tag red is file", 8},
        {"regex \"\\.(pdf|txt)$\" regex ^a not max depth 40 inside docs excluding folder tmp case sensitive", 6},
    };
    for (const auto& [commandPart, count] : queries) {
        const auto commands = testing::commandsFor(commandPart);
        // A phrase the parser did not turn into a command would go untested unnoticed, so the
        // count is checked first.
        ASSERT_EQ(commands.size(), count) << commandPart;

        // Results go item by item, then command by command, so equal positions compare: 6 items
        // and 8 commands give 48 entries.
        auto verdicts = [&](const std::vector<std::shared_ptr<Command>>& own) {
            std::vector<CommandApplyResult> all;
            for (const auto& item : items) {
                for (const auto& command : own) all.push_back(testing::apply(*command, item));
            }
            return all;
        };
        const auto expected = verdicts(commands);

        // Sized before any thread starts, since the threads keep references to its elements.
        std::vector<std::vector<CommandApplyResult>> found(6);
        std::vector<std::thread> threads;
        for (auto& answer : found) {
            std::vector<std::shared_ptr<Command>> copies;
            for (const auto& command : commands) copies.push_back(command->copy());
            threads.emplace_back([&answer, &verdicts, copies = std::move(copies)] {
                // Each round overwrites the one before, so the twentieth is what gets compared.
                for (int round = 0; round < 20; ++round) answer = verdicts(copies);
            });
        }
        // Joining comes before the answers are read and before the captured locals go away.
        for (auto& thread : threads) thread.join();
        for (const auto& answer : found) EXPECT_EQ(answer, expected);
    }
}

}  // namespace
}  // namespace corvix
