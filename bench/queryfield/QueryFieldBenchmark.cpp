// The work of one keystroke in the query field on a long query: parsing the
// text, the colour spans, the invalid-word ranges and the completion, first as
// plain calls and then through the real field (tidying, restyling the line
// edit, rescheduling the delayed start, the red words and the undo step),
// beside the parse alone. Everything here runs on the main thread while the
// user types, so the target is far below one frame (16 ms).

#include "bench/UiBenchmarkMain.h"
#include "Corvix/Language/QueryContainer.h"
#include "Corvix/Language/QueryLanguageHooks.h"
#include "Corvix/Language/SearchAutoComplete.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/QueryTextFields.h"
#include "Corvix/stores/History.h"
#include "platform/foundation/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace corvix;

// 40 name words and operators, then 12 phrases; the user is finishing the last word.
const std::string& longQuery() {
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 10; ++i) t += "caf\u00e9" + std::to_string(i) + " OR report" + std::to_string(i) + " ";
        t += "-draft (2023 OR 2024) : modified this month AND bigger than 5mb is pdf inside Documents "
             "excluding folder Backups max depth 4 min name length 3 smaller than 2gb tag \"red\" "
             "not .tmp created before 2024 case sensitive zzqx whole words modified th";
        return t;
    }();
    return text;
}

const AutoCompleteCandidates& candidates() {
    static const AutoCompleteCandidates list = [] {
        AutoCompleteCandidates c;
        for (int i = 0; i < 200; ++i) c.historyQueries.push_back("report " + std::to_string(i) + " : modified this month");
        return c;
    }();
    return list;
}

void parseAlone(benchmark::State& state) {
    const std::string& text = longQuery();
    for (auto _ : state) benchmark::DoNotOptimize(QueryContainer(text, std::nullopt, false));
}
BENCHMARK(parseAlone)->Unit(benchmark::kMicrosecond);

// What the field computes for one keystroke, without the widget.
void keystrokeWork(benchmark::State& state) {
    const std::string& text = longQuery();
    for (auto _ : state) {
        const QueryContainer query(text, std::nullopt, false);
        benchmark::DoNotOptimize(query.styleQueryString(false));
        benchmark::DoNotOptimize(query.wordRangesInvalidCommandAreaWords());
        benchmark::DoNotOptimize(SearchAutoComplete::suggestCompletion(query, text.size(), candidates()));
    }
}
BENCHMARK(keystrokeWork)->Unit(benchmark::kMicrosecond);

// The real field: the text changes by one character and the edit path runs.
void fieldKeystroke(benchmark::State& state) {
    QueryTextFieldsVC field;
    field.resize(4000, 40);
    const QString base = QString::fromStdString(longQuery());
    bool odd = false;
    for (auto _ : state) {
        field.lineEdit()->setText(odd ? base : base + "a");
        odd = !odd;
        field.controlTextDidChange(false);
    }
    // The delayed work piled up on the timer thread goes with the field.
    field.commitUndoState();
}
BENCHMARK(fieldKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Settings and history of the run's own, never the user's.
    const auto home = std::filesystem::temp_directory_path() / ("bench_queryfield." + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    platform::UserDefaults::resetStandard();
    Preferences::startup();
    installQueryLanguageHooks();
    const int status = benchmarks::runUiBenchmarks(argc, argv);
    std::error_code ignored;
    platform::UserDefaults::synchronizeStandard();  // before its folder goes
    std::filesystem::remove_all(home, ignored);
    return status;
}
