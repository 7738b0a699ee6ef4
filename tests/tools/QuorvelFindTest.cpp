// Runs the real quorvel-find binary.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/PreferenceKeys.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <atomic>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string output;
    std::string errors;  // standard error
};

// The program's exit status, standard output and standard error; the arguments
// go as they are, through no shell.
ProgramRun run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{QUORVEL_FIND_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const quorvel::testing::TemporaryDirectory errorFolder;
    const std::string errorFile = (errorFolder.path() / "stderr").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    ProgramRun result;
    char buffer[4096];
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, static_cast<std::size_t>(count));
    ::close(pipeEnds[0]);
    if (spawned != 0) return result;
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.errors = quorvel::testing::readFile(errorFile);
    return result;
}

TEST(QuorvelFindTest, ExplainPrintsTheParsedQueryAsOneJSONObject) {
    const ProgramRun result = run({"--explain", "invoice", "OR", "receipt", "-draft", "doc*"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1);
    const auto json = nlohmann::json::parse(result.output);
    EXPECT_EQ(json["query"], "invoice OR receipt -draft doc*");
    EXPECT_EQ(json["nameWords"], (nlohmann::json{"invoice", "receipt", "doc"}));
    EXPECT_EQ(json["minusWords"], (nlohmann::json{"-draft"}));
    EXPECT_EQ(json["orGroups"], (nlohmann::json{{"invoice"}, {"receipt", "doc"}}));
    EXPECT_EQ(json["expression"], "or(\"invoice\", and(and(\"receipt\", not(\"draft\")), \"doc\"*))");
    EXPECT_EQ(json["invalidWords"], nlohmann::json::array());
    EXPECT_EQ(json["wordBased"], true);
    ASSERT_EQ(json["commands"].size(), 2u);
    EXPECT_EQ(json["commands"][0], (nlohmann::json{{"command", "NotIncludingWords"}, {"text", "-draft"}}));
    EXPECT_EQ(json["commands"][1]["command"], "WildcardWords");
}

TEST(QuorvelFindTest, RecognisedCommandsInSearchOrder) {
    const ProgramRun result = run({"--now", "2024-06-15T12:00:00Z", "--tz", "UTC", "--explain", "invoice OR receipt : after 2023"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto json = nlohmann::json::parse(result.output);
    EXPECT_EQ(json["commands"], (nlohmann::json::array({{{"command", "DateCommand"}, {"text", "modified after 2023"}}})));
    EXPECT_EQ(json["expression"], "and(or(\"invoice\", \"receipt\"), command(0))");
}

TEST(QuorvelFindTest, UnrecognisedCommandWordsExitWithTwo) {
    const ProgramRun result = run({"--explain", "report : sizzle AND"});
    EXPECT_EQ(result.exitCode, 2);
    const auto json = nlohmann::json::parse(result.output);
    EXPECT_EQ(json["invalidWords"], (nlohmann::json{"sizzle"}));
    EXPECT_EQ(json["nameWords"], (nlohmann::json{"report"}));
}

// Sets the locale the program reads numbers and dates in (it inherits this
// process's environment) for the lifetime of the value.
class ScopedProgramLocale {
public:
    explicit ScopedProgramLocale(const char* locale) {
        if (const char* old = std::getenv("LC_ALL")) saved_ = old;
        ::setenv("LC_ALL", locale, 1);
    }
    ~ScopedProgramLocale() {
        if (saved_) ::setenv("LC_ALL", saved_->c_str(), 1);
        else ::unsetenv("LC_ALL");
    }
    ScopedProgramLocale(const ScopedProgramLocale&) = delete;
    ScopedProgramLocale& operator=(const ScopedProgramLocale&) = delete;

private:
    std::optional<std::string> saved_;
};

// A number or date that does not read whole is shown as not understood, with
// every word of its phrase and exit status 2: never read as another size or day.
TEST(QuorvelFindTest, NumbersAndDatesThatDoNotReadWholeAreUnrecognisedWords) {
    const ScopedProgramLocale english("en_US.UTF-8");
    for (const char* phrase : {"bigger than 1e5", "smaller than 1,5 mb", "bigger than 10m5b", "bigger than 5mb7",
                               "bigger than 0x10 mb", "bigger than twenty five mb", "modified 29 february 2023",
                               "after 32 january 2020", "modified 31 april", "modified 5/3/24abc", "last 1e5 days"}) {
        const ProgramRun result = run({"--now", "2024-06-15T12:00:00Z", "--tz", "UTC", "--explain", std::string("x : ") + phrase});
        EXPECT_EQ(result.exitCode, 2) << phrase << ": " << result.output;
        const auto json = nlohmann::json::parse(result.output);
        EXPECT_EQ(json["commands"], nlohmann::json::array()) << phrase;
        std::vector<std::string> words;
        for (std::istringstream in(phrase); in;) {
            std::string word;
            if (in >> word) words.push_back(word);
        }
        EXPECT_EQ(json["invalidWords"], nlohmann::json(words)) << phrase;
    }
}

// Beside them, the forms that keep their meaning.
TEST(QuorvelFindTest, NumbersAndDatesThatReadWholeKeepTheirMeaning) {
    struct Case {
        const char* locale;
        const char* phrase;
        const char* command;
    };
    for (const Case& c : {Case{"en_US.UTF-8", "bigger than 5mb", "larger than 5mb"},
                          Case{"en_US.UTF-8", "bigger than 5 mb", "larger than 5mb"},
                          Case{"en_US.UTF-8", "bigger than 1.5 gb", "larger than 1.5gb"},
                          Case{"en_US.UTF-8", "bigger than 10k", "larger than 10kb"},
                          Case{"en_US.UTF-8", "bigger than 1,000 kb", "larger than 1000kb"},
                          Case{"en_US.UTF-8", "bigger than ten mb", "larger than 10mb"},
                          Case{"C.UTF-8", "bigger than 1,000 kb", "larger than 1000kb"},
                          Case{"de_DE.UTF-8", "bigger than 1,5 mb", "larger than 1.5mb"},
                          Case{"en_US.UTF-8", "modified 28 february 2023", "modified 2/28/23 3/1/23"},
                          Case{"en_US.UTF-8", "since 2023", "modified after 2022"},
                          Case{"en_US.UTF-8", "max name length 20", "max name length 20"}}) {
        const ScopedProgramLocale locale(c.locale);
        const ProgramRun result = run({"--now", "2024-06-15T12:00:00Z", "--tz", "UTC", "--explain", std::string("x : ") + c.phrase});
        EXPECT_EQ(result.exitCode, 0) << c.locale << " " << c.phrase << ": " << result.output;
        const auto json = nlohmann::json::parse(result.output);
        ASSERT_EQ(json["commands"].size(), 1u) << c.locale << " " << c.phrase << ": " << result.output;
        EXPECT_EQ(json["commands"][0]["text"], c.command) << c.locale << " " << c.phrase;
    }
}

TEST(QuorvelFindTest, TheClockAndZoneOptions) {
    for (const char* now : {"2024-03-05", "2024-03-05T14:30:00Z", "2024-03-05T14:30:00.25+01:00", "2024-12-31T23:59"}) {
        EXPECT_EQ(run({"--now", now, "--tz", "Europe/Berlin", "--explain", "x"}).exitCode, 0) << now;
    }
    EXPECT_EQ(run({"--now", "2024-13-05", "--explain", "x"}).exitCode, 64);
    EXPECT_EQ(run({"--now", "yesterday", "--explain", "x"}).exitCode, 64);
    EXPECT_EQ(run({"--tz", "Mars/Olympus", "--explain", "x"}).exitCode, 64);
}

TEST(QuorvelFindTest, UsageErrorsAndHelp) {
    EXPECT_EQ(run({}).exitCode, 64);
    EXPECT_EQ(run({"--explain"}).exitCode, 64);
    EXPECT_EQ(run({"--bogus", "--explain", "x"}).exitCode, 64);
    EXPECT_EQ(run({"--now"}).exitCode, 64);
    const ProgramRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--explain"), std::string::npos);
    // Everything after "--" is query text, even words that look like options.
    EXPECT_EQ(nlohmann::json::parse(run({"--explain", "--", "--now"}).output)["query"], "--now");
}

// The lines of a text, without their line ends.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) found.push_back(line);
    return found;
}

TEST(QuorvelFindTest, SearchPrintsEachResultOnceAndTheCountOnStandardError) {
    // In the build folder: the system's temporary folder counts as a system location.
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    folder.write("report-2023.txt");
    folder.write("Reports/summary.txt");
    folder.write("notes.txt");
    const std::set<std::string> matching = {(folder.path() / "report-2023.txt").string(), (folder.path() / "Reports").string()};

    const ProgramRun plain = run({"--in", folder.path().string(), "report"});
    ASSERT_EQ(plain.exitCode, 0) << plain.errors;
    const auto printed = lines(plain.output);
    // Whatever the engines built so far find: matching items only, each once.
    EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()).size(), printed.size());
    for (const auto& path : printed) EXPECT_EQ(matching.count(path), 1u) << path;
    const auto summary = lines(plain.errors);
    ASSERT_FALSE(summary.empty());
    EXPECT_EQ(summary.back().rfind(std::to_string(printed.size()) + " results in ", 0), 0u) << summary.back();
    EXPECT_EQ(summary.back().substr(summary.back().size() - 2), " s");

    const ProgramRun json = run({"--json", "--limit", "1", "--in", folder.path().string(), "report"});
    ASSERT_EQ(json.exitCode, 0) << json.errors;
    const auto jsonLines = lines(json.output);
    EXPECT_LE(jsonLines.size(), 1u);
    for (const auto& line : jsonLines) {
        const auto result = nlohmann::json::parse(line);
        EXPECT_TRUE(result.contains("url") && result.contains("searchResultSuppliedBy")) << line;
    }
}

TEST(QuorvelFindTest, SearchReportsUnrecognisedWordsAndBadOptions) {
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    const ProgramRun unrecognised = run({"--in", folder.path().string(), "report : sizzle"});
    EXPECT_EQ(unrecognised.exitCode, 2);
    const auto reported = lines(unrecognised.errors);
    ASSERT_GE(reported.size(), 2u) << unrecognised.errors;
    EXPECT_EQ(nlohmann::json::parse(reported.front())["invalidWords"], (nlohmann::json{"sizzle"}));
    EXPECT_EQ(reported.back().rfind("0 results in ", 0), 0u);

    EXPECT_EQ(run({"--in", (folder.path() / "missing").string(), "report"}).exitCode, 64);
    EXPECT_EQ(run({"--limit", "0", "report"}).exitCode, 64);
    EXPECT_EQ(run({"--limit", "many", "report"}).exitCode, 64);
    EXPECT_EQ(run({"--in"}).exitCode, 64);
    EXPECT_EQ(run({"--explain", "--json", "report"}).exitCode, 64);
}

}  // namespace

// "report : content total" finds the files whose text holds the word and whose
// name holds "report": from the content index in the folder one covers, by
// reading the files in the folder none covers.
TEST(QuorvelFindTest, ContentSearchUsesTheIndexWhereOneCoversTheFolderAndReadsElsewhere) {
    const quorvel::testing::TemporaryDirectory indexed(quorvel::testing::buildDirectory());
    const quorvel::testing::TemporaryDirectory plain(quorvel::testing::buildDirectory());
    indexed.write("report-a.txt", "The yearly total is 42.");
    indexed.write("report-b.txt", "No sum at all.");
    indexed.write("totals.txt", "total without the name");
    plain.write("report-c.txt", "Grand Total: 7");
    plain.write("report-d.txt", "nothing");

    // The index lives in this process's settings, which the program reads too.
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("diskCatalogCaching", true);
    const auto target = platform::URL::fileURL(indexed.path().string(), true);
    auto& manager = corvix::ContentIndexManager::shared();
    const auto index = manager.newIndex(target, corvix::ContentIndexManager::newLocalIndex(target, false).path(), std::nullopt);
    index->changeMode(corvix::ContentIndexMode::textDocuments);
    std::atomic<bool> built{false};
    corvix::ContentIndex::indexBuildQueue().addOperation([&] {
        index->build(index->targetFolders(), false, corvix::ContentIndexMode::textDocuments);
        built = true;
    });
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return built.load(); }, platform::Seconds(120)));
    platform::MainRunLoop::shared().runPending();
    manager.save();
    ASSERT_TRUE(defaults.synchronize());

    const ProgramRun found = run({"--in", indexed.path().string(), "--in", plain.path().string(), "report : content total"});
    ASSERT_EQ(found.exitCode, 0) << found.errors;
    const auto printed = lines(found.output);
    EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()),
              (std::set<std::string>{(indexed.path() / "report-a.txt").string(), (plain.path() / "report-c.txt").string()}))
        << found.output;
    EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()).size(), printed.size());

    manager.remove(index);
    platform::MainRunLoop::shared().runPending();
    defaults.removeObject("diskCatalogCaching");
    defaults.synchronize();
}
