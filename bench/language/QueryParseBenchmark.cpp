// How long the query language takes to read a query once its phrase templates
// are loaded: tokenising the text and recognising the phrases of its command
// part (every template from every command token, overlap resolution, command
// building), and completing a half-typed phrase. The target is well under a
// millisecond per query, and a time in proportion to the number of commands
// for very long command parts.
//
// "program tables" runs with the parser's default tables; "full tables" passes
// the program's table of variable parsers in explicitly (now the same table).

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/QueryContainer.h"
#include "Corvix/Language/QueryLanguageHooks.h"
#include "Corvix/Language/ScriptResource.h"
#include "Corvix/queryediting/ExampleQueries.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace corvix;

const std::vector<std::string>& typicalQueries() { return exampleQueries(); }

SentenceComponents commandPart(const std::string& query) {
    SentenceComponents tokens = SentenceComponent::parseWords(query, std::nullopt, true);
    std::erase_if(tokens, [](const SentenceComponent& token) { return !token.isAfterAColon; });
    return tokens;
}

LanguageParse parserWith(bool fullTables) {
    if (!fullTables) return LanguageParse();
    return LanguageParse(LanguageParseCache::shared(), LanguageParse::factories(), &LanguageParse::variableParsers());
}

// One iteration reads all 21 example queries; the per-query time is reported.
void parseExampleQueries(benchmark::State& state, bool fullTables) {
    const LanguageParse parse = parserWith(fullTables);
    const auto& queries = typicalQueries();
    for (auto _ : state) {
        for (const auto& query : queries) benchmark::DoNotOptimize(parse.makeCommands(commandPart(query)));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * queries.size()));
    state.counters["per_query_us"] = benchmark::Counter(
        static_cast<double>(state.iterations() * queries.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["templates"] = static_cast<double>(LanguageParseCache::shared().allTemplates.size());
}

void longQuery(benchmark::State& state, bool fullTables) {
    const LanguageParse parse = parserWith(fullTables);
    const SentenceComponents command = commandPart(
        "report OR summary : modified in the last 3 days AND larger than 1.5 mb is pdf inside Documents "
        "not tag draft excluding folder archive max depth 4 case sensitive");
    for (auto _ : state) benchmark::DoNotOptimize(parse.makeCommands(command));
}

void completion(benchmark::State& state, bool fullTables) {
    const LanguageParse parse = parserWith(fullTables);
    const SentenceComponents typed = SentenceWords("modified this month larger th");
    for (auto _ : state) benchmark::DoNotOptimize(parse.completionsFor(typed));
}

// A query whose command part holds state.range(0) different commands of five
// kinds (sizes, tags, name lengths, dates, content phrases), read as the query
// window reads it: recognition and the whole parsed query. The time must grow
// in proportion to the number of commands (the BigO row).
std::string manyCommandsQuery(std::int64_t count) {
    std::string query = "report :";
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
        case 0: query += " larger than " + n + "kb"; break;
        case 1: query += " tag t" + n; break;
        case 2: query += " max name length " + n; break;
        case 3:
            query += " modified after " + std::to_string(i % 12 + 1) + "/" + std::to_string(i % 28 + 1) + "/" +
                     std::to_string(1970 + i / 336);
            break;
        default: query += " content \"w" + n + "\""; break;
        }
    }
    return query;
}

void manyCommands(benchmark::State& state) {
    installQueryLanguageHooks();
    const std::string text = manyCommandsQuery(state.range(0));
    std::size_t commands = 0;
    for (auto _ : state) {
        const QueryContainer query(text);
        commands = query.commandsFoundInQuery.size();
        benchmark::DoNotOptimize(commands);
    }
    state.counters["commands"] = static_cast<double>(commands);
    state.counters["per_command_us"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.SetComplexityN(state.range(0));
}

// Loading happens once per run of the program; shown for scale. The program
// loads the tables the build made of the lines (prebuilt); parsing the lines
// themselves is what it did before.
void loadTemplates(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LanguageParseCache::fromResource(scriptResourceBytes()));
}

void loadPrebuiltTemplates(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LanguageParseCache::fromPrebuilt(prebuiltTemplates()));
}

}  // namespace

BENCHMARK(loadTemplates)->Unit(benchmark::kMillisecond);
BENCHMARK(loadPrebuiltTemplates)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseExampleQueries, program_tables, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parseExampleQueries, full_tables, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(longQuery, program_tables, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(longQuery, full_tables, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(completion, program_tables, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(completion, full_tables, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(manyCommands)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
