// Runs the real quorvel-find binary.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvix/commands/ImageClassifier.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/contentindex/IndexFileCheck.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/PreferenceKeys.h"
#include "platform/foundation/BuildInfo.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/textextraction/Fixtures.h"
#include "tools/TerminalText.h"

#include <atomic>

#include <fcntl.h>
#include <pty.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using quorvel::tools::terminalEscaped;

struct ProgramRun {
    int exitCode = -1;
    std::string output;
    std::string errors;  // standard error
    // The largest resident size of the program and of the children it waited
    // for (the text-extraction service among them).
    long peakKilobytes = 0;
};

constexpr const char* kServiceVariable = "QUORVEL_WORDSIFT_PATH";

// This process's environment without the service override (the program must
// find its service by itself), with `service` as the override when given.
std::vector<std::string> programEnvironment(const std::optional<std::string>& service) {
    const std::string prefix = std::string(kServiceVariable) + "=";
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        if (!std::string_view(*entry).starts_with(prefix)) variables.emplace_back(*entry);
    }
    if (service) variables.push_back(prefix + *service);
    return variables;
}

// Where the program's standard output goes.
enum class Output {
    pipe,
    terminal,  // a pseudo-terminal without output processing: its bytes as written
};

// The program's exit status, standard output and standard error; the arguments
// go as they are, through no shell. The program runs in this process's
// environment without the service override (it must find its service by
// itself); `changes` ("NAME=value") are added, replacing the same variables.
// `through` goes before the program (a program that starts it, with its arguments).
ProgramRun run(const std::vector<std::string>& arguments, const std::vector<std::string>& changes = {},
               Output output = Output::pipe, const std::vector<std::string>& through = {},
               const std::string& program = QUORVEL_FIND_PATH) {
    std::vector<std::string> variables = changes;
    for (const auto& entry : programEnvironment(std::nullopt)) {
        const auto name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(changes.begin(), changes.end(), [&](const std::string& change) { return change.starts_with(name); })) {
            variables.push_back(entry);
        }
    }
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);

    std::vector<std::string> argv = through;
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    // [0] is read here, [1] becomes the program's standard output.
    int pipeEnds[2];
    if (output == Output::terminal) {
        struct termios settings {};
        ::cfmakeraw(&settings);  // no "\n" to "\r\n": the test sees what the program wrote
        if (::openpty(&pipeEnds[0], &pipeEnds[1], nullptr, &settings, nullptr) != 0) return {};
    } else if (::pipe(pipeEnds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    const quorvel::testing::TemporaryDirectory errorFolder;
    const std::string errorFile = (errorFolder.path() / "stderr").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, pointers[0], &actions, nullptr, pointers.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    ProgramRun result;
    char buffer[4096];
    // A terminal's reading end answers EIO, not 0, once the program's end is closed.
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) break;
        result.output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeEnds[0]);
    if (spawned != 0) return result;
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.peakKilobytes = usage.ru_maxrss;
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
    // A command line not understood gets its reason and where to read more, not the whole usage.
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    for (const auto& c : std::vector<Case>{{{}, "no query given"},
                                           {{"--explain"}, "no query given"},
                                           {{"--bogus", "--explain", "x"}, "unknown option --bogus"},
                                           {{"--now"}, "--now needs a value"}}) {
        const ProgramRun refused = run(c.arguments);
        EXPECT_EQ(refused.exitCode, 64) << c.reason;
        EXPECT_EQ(refused.errors, "quorvel-find: " + c.reason + "\nTry 'quorvel-find --help' for more information.\n");
        EXPECT_EQ(refused.output, "");
    }
    const ProgramRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--explain"), std::string::npos);
    const ProgramRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, std::string("quorvel-find ") + platform::buildinfo::kShortVersion + "\n");
    // Everything after "--" is query text, even words that look like options.
    EXPECT_EQ(nlohmann::json::parse(run({"--explain", "--", "--now"}).output)["query"], "--now");
}

TEST(QuorvelFindTest, ThePairedDeviceModeChecksItsOptionsAndFailsWhenNoComputerIsFound) {
    const std::string uuid = "6B0C3F6E-2D7A-4C55-9E1B-4F2A8D3C7E10";
    const std::vector<std::vector<std::string>> refused = {
        {"--peer", "report"},                                           // no identity, no token
        {"--peer", "--client-uuid", uuid, "report"},                    // no token
        {"--peer", "--client-uuid", uuid, "--token", "t", "--download", "a.txt", "report"},  // nowhere to keep it
        {"--peer", "--client-uuid", uuid, "--token", "t", "--expect", "none", "report"},
        {"--peer", "--client-uuid", uuid, "--token", "t", "--json", "report"},
        {"--peer", "--client-uuid", uuid, "--token", "t"},              // no query
    };
    for (const auto& arguments : refused) EXPECT_EQ(run(arguments).exitCode, 64) << arguments.back();
    // Nothing advertises remote search here: the mode says so and fails.
    const ProgramRun lonely = run({"--peer", "--client-uuid", uuid, "--token", "t", "--browse-timeout", "0.5", "report"});
    EXPECT_EQ(lonely.exitCode, 3) << lonely.errors;
    EXPECT_TRUE(lonely.output.empty()) << lonely.output;
    EXPECT_NE(lonely.errors.find("found 0 of 1 computers"), std::string::npos) << lonely.errors;
}

// The lines of a text, without their line ends.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) found.push_back(line);
    return found;
}

TEST(QuorvelFindTest, SearchPrintsEachResultOnceAndTheCountOnStandardError) {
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
    EXPECT_EQ(summary.back().rfind(std::to_string(printed.size()) + (printed.size() == 1 ? " result in " : " results in "), 0), 0u)
        << summary.back();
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

std::set<std::string> printedPaths(const ProgramRun& run) {
    const auto printed = lines(run.output);
    return {printed.begin(), printed.end()};
}

// A folder named with --in is searched wherever it lies: under the system's
// temporary folder, in the home folder, inside a hidden folder; what lies
// hidden inside it only with --hidden. Without --in the home folder is searched.
TEST(QuorvelFindTest, AChosenFolderIsSearchedWhereverItLies) {
    const auto searchesAsChosen = [](const quorvel::testing::TemporaryDirectory& folder) {
        const auto at = [&folder](const std::string& relative) { return (folder.path() / relative).string(); };
        folder.write("ledger-2023.txt");
        folder.write("sub/ledger-old.txt");
        folder.write(".hidden/ledger-hidden.txt");
        const std::set<std::string> visible = {at("ledger-2023.txt"), at("sub/ledger-old.txt")};
        auto withHidden = visible;
        withHidden.insert(at(".hidden/ledger-hidden.txt"));

        const ProgramRun plain = run({"--in", folder.path().string(), "ledger"});
        ASSERT_EQ(plain.exitCode, 0) << plain.errors;
        EXPECT_EQ(printedPaths(plain), visible) << folder.path();
        EXPECT_EQ(printedPaths(run({"--hidden", "--in", folder.path().string(), "ledger"})), withHidden) << folder.path();
        EXPECT_EQ(printedPaths(run({"--in", at(".hidden"), "ledger"})), std::set<std::string>{at(".hidden/ledger-hidden.txt")})
            << folder.path();
    };
    const quorvel::testing::TemporaryDirectory temporary;
    searchesAsChosen(temporary);

    std::unique_ptr<quorvel::testing::TemporaryDirectory> home;
    try {
        home = std::make_unique<quorvel::testing::TemporaryDirectory>(corvix::FSUtilities::userHomeDirectory());
    } catch (const std::exception& error) {
        GTEST_SKIP() << "no folder can be made in the home folder: " << error.what();
    }
    searchesAsChosen(*home);
    // The home folder may be large: the first find of a name only this fixture
    // holds ends the search.
    const std::string word = "ledger-home-" + home->path().filename().string().substr(std::string("quorvel-").size());
    const auto homeFile = home->write(word + ".txt").string();
    EXPECT_EQ(printedPaths(run({"--limit", "1", word})), std::set<std::string>{homeFile});
}

TEST(QuorvelFindTest, SearchReportsUnrecognisedWordsAndBadOptions) {
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    const ProgramRun unrecognised = run({"--in", folder.path().string(), "report : sizzle"});
    EXPECT_EQ(unrecognised.exitCode, 2);
    const auto reported = lines(unrecognised.errors);
    ASSERT_GE(reported.size(), 4u) << unrecognised.errors;
    EXPECT_EQ(reported[0], "quorvel-find: not understood after the colon, so left out of the search: sizzle");
    EXPECT_EQ(nlohmann::json::parse(reported[2])["invalidWords"], (nlohmann::json{"sizzle"}));
    EXPECT_EQ(reported.back().rfind("0 results in ", 0), 0u);

    EXPECT_EQ(run({"--in", (folder.path() / "missing").string(), "report"}).exitCode, 64);
    EXPECT_EQ(run({"--limit", "0", "report"}).exitCode, 64);
    EXPECT_EQ(run({"--limit", "many", "report"}).exitCode, 64);
    EXPECT_EQ(run({"--in"}).exitCode, 64);
    EXPECT_EQ(run({"--explain", "--json", "report"}).exitCode, 64);
}

// No image classifier is installed here: an image test cannot be decided, so
// the query is refused with the reason, never answered as if no picture (or
// every file) passed.
TEST(QuorvelFindTest, AnImageTestWithoutAClassifierIsRefusedWithItsReason) {
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    folder.write("dog.png");
    folder.write("notes.txt");
    for (const char* query : {": image is dog", ": image excludes dog", "dog : image includes \"dog,cat\"",
                              "notes OR : image is dog"}) {
        const ProgramRun refused = run({"--in", folder.path().string(), query});
        EXPECT_EQ(refused.exitCode, 2) << query;
        EXPECT_EQ(refused.output, "") << query;
        const auto reported = lines(refused.errors);
        ASSERT_EQ(reported.size(), 2u) << query << ": " << refused.errors;
        EXPECT_EQ(reported[0], std::string("quorvel-find: ") + corvix::kImageRecognitionUnavailable) << query;
    }
}

// Names a terminal would obey, and how the program shows them there.
struct HostileName {
    std::string name;
    std::string shown;  // on a terminal
};

const std::vector<HostileName>& hostileNames() {
    static const std::vector<HostileName> names = {
        {"marker-\x1b[2J\x1b]0;owned\x07.txt", "marker-\\e[2J\\e]0;owned\\a.txt"},  // clear screen, set the title
        {"marker-two\nlines.txt", "marker-two\\nlines.txt"},
        {"marker-cr\r.txt", "marker-cr\\r.txt"},
        {"marker-del\x7f.txt", "marker-del\\x7f.txt"},
        {"marker-soh-us\x01\x1f.txt", "marker-soh-us\\x01\\x1f.txt"},
        {"marker-csi\xc2\x9b" "31m.txt", "marker-csi\\xc2\\x9b" "31m.txt"},  // the one-character CSI (C1)
        {"marker-bad\xff\xfe.txt", "marker-bad\\xff\\xfe.txt"},          // no UTF-8 at all
        {"marker-overlong\xc0\xaf.txt", "marker-overlong\\xc0\\xaf.txt"},
        {"marker-back\\e.txt", "marker-back\\\\e.txt"},  // a typed backslash reads apart from an escape
        {"marker-\xc3\xbc" "n\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9.txt", "marker-\xc3\xbc" "n\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9.txt"},
        {"marker-plain.txt", "marker-plain.txt"},
    };
    return names;
}

// On a terminal every name is shown escaped, one line each; through a pipe the
// bytes are the names' own; JSON lines are exact wherever they go.
TEST(QuorvelFindTest, NamesAreShownEscapedOnATerminalAndExactElsewhere) {
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    const std::string prefix = folder.path().string() + "/";
    for (const char c : prefix) {
        ASSERT_TRUE(c >= 0x20 && c < 0x7f && c != '\\') << "the fixture needs a folder of plain characters: " << prefix;
    }
    std::set<std::string> exact;
    std::set<std::string> shown;
    for (const auto& each : hostileNames()) {
        folder.write(each.name);
        exact.insert(prefix + each.name);
        shown.insert(prefix + each.shown);
    }
    folder.write("unrelated.txt");

    const ProgramRun onTerminal = run({"--in", folder.path().string(), "marker"}, {}, Output::terminal);
    ASSERT_EQ(onTerminal.exitCode, 0) << onTerminal.errors;
    const auto terminalLines = lines(onTerminal.output);
    EXPECT_EQ(std::set<std::string>(terminalLines.begin(), terminalLines.end()), shown);
    EXPECT_EQ(terminalLines.size(), shown.size());
    for (const char c : onTerminal.output) {
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "a control character reached the terminal";
        EXPECT_NE(c, '\x7f');
    }

    // Through a pipe: each name's bytes and a line end, nothing else.
    const ProgramRun throughPipe = run({"--in", folder.path().string(), "marker"});
    ASSERT_EQ(throughPipe.exitCode, 0) << throughPipe.errors;
    std::size_t expectedSize = 0;
    for (const auto& path : exact) {
        expectedSize += path.size() + 1;
        EXPECT_NE(throughPipe.output.find(path + "\n"), std::string::npos) << terminalEscaped(path);
    }
    EXPECT_EQ(throughPipe.output.size(), expectedSize);

    // JSON, on a terminal too: the URL holds the exact bytes, percent-encoded.
    for (const Output output : {Output::pipe, Output::terminal}) {
        const ProgramRun json = run({"--json", "--in", folder.path().string(), "marker"}, {}, output);
        ASSERT_EQ(json.exitCode, 0) << json.errors;
        std::set<std::string> paths;
        for (const auto& line : lines(json.output)) {
            const auto result = nlohmann::json::parse(line, nullptr, false);
            ASSERT_FALSE(result.is_discarded()) << "not JSON: " << terminalEscaped(line);
            paths.insert(platform::URL::fromString(result["url"].get<std::string>())->path());
        }
        EXPECT_EQ(paths, exact);
    }
}

// The terminal form of texts that are no file names in the fixture.
TEST(QuorvelFindTest, TheTerminalFormOfControlCharactersAndBrokenUTF8) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"plain / text ~", "plain / text ~"},
        {std::string("\0\a\b\t\n\v\f\r\x1b", 9), "\\x00\\a\\b\\t\\n\\v\\f\\r\\e"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},      // C1 escaped, U+00A0 kept
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                                  // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},                       // above U+10FFFF
        {"cut \xe2\x82", "cut \\xe2\\x82"},                                     // a sequence cut short
        {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},  // the euro sign, an emoji
    };
    for (const auto& each : cases) EXPECT_EQ(terminalEscaped(each.text), each.shown) << each.shown;
}

// A regular expression that hits its limits cannot say whether a name
// matches: the program says how many items it left undecided, and fails.
TEST(QuorvelFindTest, ARegularExpressionAtItsLimitsLeavesTheAnswerIncomplete) {
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    constexpr std::size_t kHostile = 20;
    for (std::size_t i = 0; i < kHostile; ++i) folder.write(std::string(48, 'a') + std::to_string(i) + "!");
    folder.write("aaaa");
    folder.write("notes.txt");
    const std::size_t items = kHostile + 2;

    const ProgramRun hostile = run({"--in", folder.path().string(), ": regex \"(a+)+$\""});
    EXPECT_EQ(hostile.exitCode, 1) << hostile.errors;
    std::string line;
    for (const auto& each : lines(hostile.errors)) {
        if (each.find("could not be decided") != std::string::npos) line = each;
    }
    ASSERT_EQ(line.rfind("quorvel-find: ", 0), 0u) << hostile.errors;
    EXPECT_NE(line.find(" could not be decided: the regular expression took too long"), std::string::npos) << line;
    // Every hostile name is left undecided, at its limit or after the pattern was given up.
    const std::size_t count = std::strtoul(line.c_str() + std::string_view("quorvel-find: ").size(), nullptr, 10);
    EXPECT_GE(count, kHostile) << line;
    EXPECT_LE(count, items) << line;
    for (const auto& path : lines(hostile.output)) EXPECT_EQ(path, (folder.path() / "aaaa").string());

    // A pattern that decides every name at once leaves nothing to tell.
    const ProgramRun sane = run({"--in", folder.path().string(), ": regex \"^a+1!$\""});
    EXPECT_EQ(sane.exitCode, 0) << sane.errors;
    EXPECT_EQ(sane.errors.find("could not be decided"), std::string::npos) << sane.errors;
    EXPECT_EQ(printedPaths(sane), (std::set<std::string>{(folder.path() / (std::string(48, 'a') + "1!")).string()}));
}

// Phrasings a user types, searched in a small folder: a pattern with stars and
// parentheses read whole, two days written out, the locked state after "is",
// and kind words matched as whole words of a type's description.
TEST(QuorvelFindTest, EverydayPhrasingsFindWhatTheySay) {
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    const auto at = [&folder](const std::string& name) { return (folder.path() / name).string(); };
    folder.write("IMG_0001.jpg");
    folder.write("IMG_0002.jpg.png");
    folder.write("notes(1).txt");
    // Noon UTC on 5 and 12 March 2024.
    for (const auto& [name, seconds] : {std::pair<std::string, long>{"trip-early.txt", 1709640000L}, {"trip-late.txt", 1710244800L}}) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.write(name).c_str(), times, 0), 0) << name;
    }
    folder.write("letter.txt", "Dear reader\n");
    folder.write("letter.odt", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    folder.write("scene.res", "RSRC");
    folder.write("scene.cpp", "int main() {}\n");

    struct Case {
        std::string query;
        int exitCode;
        std::set<std::string> found;
    };
    const Case cases[] = {
        {": regex ^IMG.*jpg$", 0, {at("IMG_0001.jpg")}},
        {": regex notes\\(1\\)", 0, {at("notes(1).txt")}},
        {"trip : between 1 march 2024 and 10 march 2024", 0, {at("trip-early.txt")}},
        {"trip : from 1 march to 15 march", 0, {at("trip-early.txt"), at("trip-late.txt")}},
        {"letter : is text", 0, {at("letter.txt")}},
        {"scene : is source", 0, {at("scene.cpp")}},
        {"letter : is locked", 0, {}},
        {"letter : is not locked", 0, {at("letter.txt"), at("letter.odt")}},
    };
    for (const auto& c : cases) {
        const ProgramRun found = run({"--now", "2024-06-15T12:00:00Z", "--tz", "UTC", "--in", folder.path().string(), c.query});
        EXPECT_EQ(found.exitCode, c.exitCode) << c.query << "\n" << found.errors;
        EXPECT_EQ(printedPaths(found), c.found) << c.query;
    }

    // A pattern that does not compile is not taken, and says so.
    const ProgramRun invalid = run({"--in", folder.path().string(), "notes : regex notes("});
    EXPECT_EQ(invalid.exitCode, 2) << invalid.errors;
    EXPECT_EQ(lines(invalid.errors).at(0), "quorvel-find: not understood after the colon, so left out of the search: regex notes");
}

// A folder of documents of every kind the service reads, and plain text read
// in process; some hold the word "total", some do not.
class ContentSearchFixture {
public:
    ContentSearchFixture() : folder_(quorvel::testing::buildDirectory()) {
        holding_ = {folder_.write("notes.txt", "The yearly total is 42."),
                    folder_.write("readme.md", "# Sums\nA running total.\n"),
                    folder_.write("page.html", "<html><body><p>Grand <b>total</b>: 7</p></body></html>"),
                    folder_.write("letter.rtf", "{\\rtf1\\ansi Dear reader, the total is due.\\par}")};
        const auto pdf = folder_.path() / "invoice.pdf";
        textextraction::testing::writePDF(pdf, {textextraction::testing::PDFPage{{"Invoice total 99"}, {}}});
        holding_.push_back(pdf);
        folder_.write("other.txt", "nothing here");
        folder_.write("other.html", "<p>nothing here either</p>");
        textextraction::testing::writePDF(folder_.path() / "other.pdf",
                                          {textextraction::testing::PDFPage{{"Nothing to add"}, {}}});
    }
    std::string folder() const { return folder_.path().string(); }
    std::set<std::string> holding() const {
        std::set<std::string> paths;
        for (const auto& path : holding_) paths.insert(path.string());
        return paths;
    }
    // The files that need the service: all but the plain text.
    static constexpr std::size_t kReadByTheService = 5;

private:
    quorvel::testing::TemporaryDirectory folder_;
    std::vector<std::filesystem::path> holding_;
};

// The line of standard error that counts the files that could not be read, or "".
std::string notReadLine(const std::string& errors) {
    for (const auto& line : lines(errors)) {
        if (line.find("could not be read") != std::string::npos) return line;
    }
    return {};
}

// Every file or folder a content search needs and cannot open or list, and
// every document the service cannot read, counts among the files not read,
// with why, and the answer is incomplete (exit 1); a file its type passes over
// unread is not counted. Root reads everything, so
// the program runs as nobody.
TEST(QuorvelFindContentSearch, FilesAndFoldersThatCannotBeReadLeaveTheAnswerIncomplete) {
    std::vector<std::string> asNobody;
    if (::geteuid() == 0) asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    if (!asNobody.empty() && ::access(asNobody.front().c_str(), X_OK) != 0) {
        GTEST_SKIP() << "no setpriv to run the program as an unprivileged user";
    }
    if (!asNobody.empty() && run({"--version"}, {}, Output::pipe, asNobody).exitCode != 0) {
        GTEST_SKIP() << "an unprivileged user cannot run the program where it lies: " << QUORVEL_FIND_PATH;
    }
    namespace fs = std::filesystem;
    const quorvel::testing::TemporaryDirectory scratch;
    ::chmod(scratch.path().c_str(), 0755);
    const auto home = scratch.makeFolder("home");
    // The user ignores every "node_modules": nothing inside one is needed.
    const auto defaults = scratch.write("home/.config/com.tavistrand.Quorvel/defaults.json", R"({"ignoreFolders": ["node_modules"]})");
    for (const auto& owned : {home, home / ".config", defaults.parent_path(), defaults}) {
        if (::geteuid() == 0 && ::chown(owned.c_str(), 65534, 65534) != 0) FAIL() << "chown: " << std::strerror(errno);
    }
    struct Case {
        const char* name;
        // Makes the case in `folder` (beside a readable notes.txt that matches);
        // answers the folder to search.
        std::function<fs::path(const quorvel::testing::TemporaryDirectory&, const fs::path& folder)> make;
        int exitCode;
        std::string notRead;  // the line on standard error; "" for none
        // Searched as a second location inside the first, the whole fixture.
        bool insideAnother = false;
    };
    const auto locked = [](const fs::path& path, mode_t mode) {
        if (::chmod(path.c_str(), mode) != 0) ADD_FAILURE() << path << ": " << std::strerror(errno);
        return path;
    };
    const std::vector<Case> cases = {
        {"a text file no one may read",
         [&](const auto& top, const fs::path& folder) {
             locked(top.write(folder / "secret.txt", "the total"), 0);
             return folder;
         },
         1, "quorvel-find: 1 file could not be read: Permission denied"},
        {"a picture no one may read, which its type passes over unread",
         [&](const auto& top, const fs::path& folder) {
             locked(top.write(folder / "photo.jpg", "not read"), 0);
             return folder;
         },
         0, ""},
        {"a folder no one may list",
         [&](const auto& top, const fs::path& folder) {
             top.write(folder / "locked" / "inside.txt", "the total");
             locked(folder / "locked", 0);
             return folder;
         },
         1, "quorvel-find: 1 file could not be read: Permission denied"},
        {"a folder no one may list inside an ignored folder",
         [&](const auto& top, const fs::path& folder) {
             top.write(folder / "node_modules" / "locked" / "inside.txt", "the total");
             locked(folder / "node_modules" / "locked", 0);
             return folder;
         },
         0, ""},
        {"a folder that may be listed but not entered",
         [&](const auto& top, const fs::path& folder) {
             top.write(folder / "listed" / "one.txt", "the total");
             top.write(folder / "listed" / "two.txt", "the total");
             locked(folder / "listed", 0444);
             return folder;
         },
         1, "quorvel-find: 2 files could not be read: Permission denied"},
        {"two damaged PDFs",
         [&](const auto& top, const fs::path& folder) {
             top.write(folder / "cut.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog");
             top.write(folder / "noise.pdf", std::string(3000, '\x7f'));
             return folder;
         },
         1, "quorvel-find: 2 files could not be read: the PDF is damaged or is no PDF"},
        {"the searched folder itself",
         [&](const auto& top, const fs::path& folder) {
             top.write(folder / "locked" / "inside.txt", "the total");
             return locked(folder / "locked", 0);
         },
         1, "quorvel-find: 1 file could not be read: Permission denied"},
        {"a folder no one may list, in two overlapping locations",
         [&](const auto& top, const fs::path& folder) {
             top.write(folder / "inner" / "locked" / "inside.txt", "the total");
             locked(folder / "inner" / "locked", 0);
             return folder / "inner";
         },
         1, "quorvel-find: 1 file could not be read: Permission denied", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const quorvel::testing::TemporaryDirectory top(scratch.path());
        ::chmod(top.path().c_str(), 0755);
        const auto notes = top.write("notes.txt", "The yearly total is 42.");
        const auto searched = c.make(top, top.path());
        std::vector<std::string> arguments = {"--in", searched.string(), ": content total"};
        if (c.insideAnother) arguments.insert(arguments.begin(), {"--in", top.path().string()});
        const ProgramRun found = run(arguments,
                                     {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                      "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                      "XDG_DATA_HOME=" + (home / ".local/share").string()},
                                     Output::pipe, asNobody);
        EXPECT_EQ(found.exitCode, c.exitCode) << found.errors;
        EXPECT_EQ(notReadLine(found.errors), c.notRead) << found.errors;
        if (searched == top.path() || c.insideAnother) {
            EXPECT_EQ(lines(found.output), std::vector<std::string>{notes.string()});
        }
        // Open again, so that the folder can be removed.
        for (const auto& name : {"secret.txt", "photo.jpg", "locked", "listed", "node_modules/locked", "inner/locked"}) {
            if (fs::exists(fs::symlink_status(top.path() / name))) ::chmod((top.path() / name).c_str(), 0755);
        }
    }
}

// 3,000 levels of folders called "d" with a file at the bottom: past PATH_MAX
// from about level 2,000, where paths can no longer be handed to the kernel
// whole. Every folder and the file are found; a content search cannot open the
// file by its path and says so once.
TEST(QuorvelFindTest, ATreeDeeperThanPathMaxIsSearchedToItsBottom) {
    const quorvel::testing::TemporaryDirectory folder;
    const std::string deepest = quorvel::testing::makeFolderChain(folder.path(), "d", 2999, "bottom-d.txt", "grand total");
    std::set<std::string> expected{deepest + "/bottom-d.txt"};
    std::string path = folder.path().string();
    for (int level = 0; level < 2999; ++level) expected.insert(path += "/d");
    ASSERT_GT(expected.rbegin()->size(), static_cast<std::size_t>(PATH_MAX));

    const ProgramRun found = run({"--hidden", "--in", folder.path().string(), "d"});
    ASSERT_EQ(found.exitCode, 0) << found.errors.substr(0, 2000);
    std::set<std::string> inside;
    for (const auto& printed : printedPaths(found)) {
        // The temporary folder's own name may hold a "d" as well.
        if (printed.starts_with(folder.path().string() + "/")) inside.insert(printed);
    }
    EXPECT_EQ(inside.size(), 3000u);
    EXPECT_EQ(inside, expected);

    const ProgramRun content = run({"--hidden", "--in", folder.path().string(), ": content total"});
    EXPECT_EQ(content.exitCode, 1);
    EXPECT_EQ(printedPaths(content), std::set<std::string>{});
    EXPECT_EQ(notReadLine(content.errors), "quorvel-find: 1 file could not be read: its path is too long to be opened");
}

// The program reads the attributes and the text of PDFs through a module it
// loads on first use: a metadata query over PDFs finds by page count and by the
// text of the pages, as the metadata engine does in the application.
TEST(QuorvelFindTest, MetadataQueriesReadPDFsThroughTheReadersLoadedOnDemand) {
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    const auto twoPages = folder.path() / "two-pages.pdf";
    textextraction::testing::writePDF(twoPages, {textextraction::testing::PDFPage{{"Quarterly figures"}, {}},
                                                 textextraction::testing::PDFPage{{"Annual outlook"}, {}}});
    const auto onePage = folder.path() / "one-page.pdf";
    textextraction::testing::writePDF(onePage, {textextraction::testing::PDFPage{{"Annual outlook"}, {}}});
    folder.write("outlook.txt", "Annual outlook");
    const struct {
        const char* query;
        std::set<std::string> found;
    } cases[] = {
        {R"(: spotlight "numberofpages > 1")", {twoPages.string()}},
        {R"(: spotlight "numberofpages == 1")", {onePage.string()}},
        {R"(: spotlight "kMDItemTextContent == '*quarterly*'cd")", {twoPages.string()}},
    };
    for (const auto& c : cases) {
        const ProgramRun found = run({"--in", folder.path().string(), c.query});
        EXPECT_EQ(found.exitCode, 0) << c.query << "\n" << found.errors;
        EXPECT_EQ(printedPaths(found), c.found) << c.query;
        EXPECT_EQ(found.errors.find("cannot be read"), std::string::npos) << found.errors;
    }
}

// The program parses mail through a module it loads on first use: the mail
// command finds by the decoded text of a message's parts, an HTML part by its
// document text (the words of "zebra<b>crossing</b>" run together), a
// quoted-printable part by its decoded characters, and a header by its field.
TEST(QuorvelFindTest, MailSearchesParseMessagesThroughTheReaderLoadedOnDemand) {
    const quorvel::testing::TemporaryDirectory mail(quorvel::testing::buildDirectory());
    const auto html = mail.write("cur/html.eml",
                                 "From: ann@example.org\r\nSubject: Crossings\r\nMIME-Version: 1.0\r\n"
                                 "Content-Type: text/html; charset=utf-8\r\n\r\n"
                                 "<html><body><p>zebra<b>crossing</b></p><script>hiddenword</script></body></html>\r\n");
    const auto quoted = mail.write("new/quoted.eml",
                                   "From: bob@example.org\r\nSubject: Menu\r\nMIME-Version: 1.0\r\n"
                                   "Content-Type: text/plain; charset=iso-8859-1\r\n"
                                   "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                                   "Caf=E9 cr=E8me for two\r\n");
    const quorvel::testing::TemporaryDirectory config;
    config.write("com.tavistrand.Quorvel/defaults.json", nlohmann::json{{"mailFolder", mail.path().string()}}.dump());
    const quorvel::testing::TemporaryDirectory empty(quorvel::testing::buildDirectory());
    const struct {
        const char* query;
        std::set<std::string> found;
    } cases[] = {
        {": mailsearch zebracrossing", {html.string()}},
        {": mailsearch hiddenword", {}},
        {": mailsearch \"café crème\"", {quoted.string()}},
        {": mailsearch bob@example", {quoted.string()}},
    };
    for (const auto& c : cases) {
        const ProgramRun found = run({"--in", empty.path().string(), c.query}, {"XDG_CONFIG_HOME=" + config.path().string()});
        EXPECT_EQ(found.exitCode, 0) << c.query << "\n" << found.errors;
        EXPECT_EQ(printedPaths(found), c.found) << c.query << "\n" << found.errors;
        EXPECT_EQ(found.errors.find("cannot be read"), std::string::npos) << found.errors;
    }
}

// The program types files through a module it loads on first use, as it
// does its other calls into QtCore: kinds decided by a file's name or its
// content find what the shared MIME database says. Without the module, the
// program says once that it cannot read it and ends normally.
TEST(QuorvelFindTest, KindsComeFromTheMIMEDatabaseLoadedOnDemand) {
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    const auto plain = folder.write("notes", "plain words\n");
    const auto text = folder.write("notes.txt", "plain words\n");
    const auto pdf = folder.write("notes.pdf", "%PDF-1.4\n");
    const auto html = folder.write("notes.html", "<!DOCTYPE html><html></html>\n");
    const auto png = folder.write("notes.png", "\x89PNG\r\n\x1a\n");
    const struct {
        const char* query;
        std::set<std::string> found;
    } cases[] = {
        {"notes : kind text", {plain.string(), text.string(), html.string()}},
        {"notes : kind pdf", {pdf.string()}},
        {"notes : kind image", {png.string()}},
        {"notes : kind document", {plain.string(), text.string(), html.string(), pdf.string()}},
    };
    for (const auto& c : cases) {
        const ProgramRun found = run({"--in", folder.path().string(), c.query});
        EXPECT_EQ(found.exitCode, 0) << c.query << "\n" << found.errors;
        EXPECT_EQ(printedPaths(found), c.found) << c.query;
        EXPECT_EQ(found.errors.find("cannot be read"), std::string::npos) << found.errors;
    }

    const quorvel::testing::TemporaryDirectory alone(quorvel::testing::buildDirectory());
    const auto copy = alone.path() / "quorvel-find";
    std::filesystem::copy_file(QUORVEL_FIND_PATH, copy);
    for (const auto& c : cases) {
        const ProgramRun found = run({"--in", folder.path().string(), c.query}, {}, Output::pipe, {}, copy.string());
        EXPECT_EQ(found.exitCode, 0) << c.query << "\n" << found.errors;
        const std::string said = "quorvel-find: file types, scripts and translations cannot be read: " +
                                 (alone.path() / "libquorvel-qt-core-services.so").string();
        EXPECT_TRUE(found.errors.starts_with(said)) << found.errors;
        EXPECT_EQ(found.errors.find("cannot be read", said.size()), std::string::npos) << found.errors;
    }
}

// The module is looked for beside the program itself, wherever it is started
// from: through a link in another folder, from another working folder. A copy
// beside a damaged or foreign module says what the loader found, once, and ends
// normally with the answer of a system without the database.
TEST(QuorvelFindTest, TheMIMEModuleIsFoundBesideTheProgramOrWhatIsWrongWithItIsSaid) {
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    const auto plain = folder.write("notes", "plain words\n");
    const auto html = folder.write("notes.page", "<!DOCTYPE html><html></html>\n");
    const std::filesystem::path built = QUORVEL_FIND_PATH;
    const std::string moduleName = "libquorvel-qt-core-services.so";
    const std::string said = "quorvel-find: file types, scripts and translations cannot be read: ";

    const auto linked = folder.path() / "bin/quorvel-find";
    std::filesystem::create_directories(linked.parent_path());
    std::filesystem::create_symlink(built, linked);
    const auto elsewhere = folder.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    for (const auto& program : {built, linked}) {
        const ProgramRun found = run({"--in", folder.path().string(), "notes : kind text"}, {}, Output::pipe,
                                     {"/usr/bin/env", "-C", elsewhere.string()}, program.string());
        EXPECT_EQ(found.exitCode, 0) << program << "\n" << found.errors;
        EXPECT_EQ(printedPaths(found), (std::set<std::string>{plain.string(), html.string()})) << program;
        EXPECT_EQ(found.errors.find(said), std::string::npos) << program << "\n" << found.errors;
    }

    const struct {
        const char* what;
        std::function<void(const std::filesystem::path& module)> make;
        const char* reason;  // a part of what the loader says
    } broken[] = {
        {"an empty file", [](const auto& module) { std::ofstream{module}; }, "file too short"},
        {"not a library", [](const auto& module) { std::ofstream{module} << std::string(4096, 'x'); },
         "invalid ELF header"},
        {"another module", [&](const auto& module) { std::filesystem::copy_file(built.parent_path() / "libquorvel-mail-reader.so", module); },
         "undefined symbol: quorvelQtCoreServices"},
        {"a folder", [](const auto& module) { std::filesystem::create_directory(module); }, "Is a directory"},
        {"a dangling link", [](const auto& module) { std::filesystem::create_symlink("gone.so", module); },
         "No such file or directory"},
    };
    for (const auto& c : broken) {
        const quorvel::testing::TemporaryDirectory alone(quorvel::testing::buildDirectory());
        const auto copy = alone.path() / "quorvel-find";
        std::filesystem::copy_file(built, copy);
        const auto module = alone.path() / moduleName;
        c.make(module);
        const ProgramRun found = run({"--in", folder.path().string(), "notes : kind text"}, {}, Output::pipe, {},
                                     copy.string());
        EXPECT_EQ(found.exitCode, 0) << c.what << "\n" << found.errors;
        EXPECT_TRUE(printedPaths(found).empty()) << c.what;
        EXPECT_TRUE(found.errors.starts_with(said + module.string())) << c.what << "\n" << found.errors;
        EXPECT_NE(found.errors.find(c.reason), std::string::npos) << c.what << "\n" << found.errors;
        EXPECT_EQ(found.errors.find("cannot be read", said.size()), std::string::npos) << c.what << "\n" << found.errors;
    }
}

// Files typed by what they hold on every walking thread at once: the first
// lookups race to load the module, which loads once, and every run gives the
// whole answer.
TEST(QuorvelFindTest, ManyFilesTypedAtOnceLoadTheMIMEModuleOnceAndFindThemAll) {
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    std::set<std::string> texts;
    for (int shelf = 0; shelf < 16; ++shelf) {
        for (int item = 0; item < 40; ++item) {
            const std::string base = "shelf" + std::to_string(shelf) + "/item" + std::to_string(item);
            texts.insert(folder.write(base, "plain words " + std::to_string(item) + "\n").string());
            folder.write(base + "-picture", "\x89PNG\r\n\x1a\n");
        }
    }
    for (int round = 0; round < 3; ++round) {
        const ProgramRun found = run({"--in", folder.path().string(), "item : kind text"});
        EXPECT_EQ(found.exitCode, 0) << found.errors;
        EXPECT_EQ(printedPaths(found), texts) << "round " << round;
        EXPECT_EQ(found.errors.find("cannot be read"), std::string::npos) << found.errors;
    }
}

// Run from the build folder as built, without any override: the program finds
// its service there, and the same search gives the same whole answer each time.
TEST(QuorvelFindContentSearch, GivesItsWholeAnswerEveryTime) {
    const ContentSearchFixture fixture;
    for (int run_ = 0; run_ < 20; ++run_) {
        const ProgramRun found = run({"--in", fixture.folder(), ": content total"});
        ASSERT_EQ(found.exitCode, 0) << "run " << run_ << ": " << found.errors;
        const auto printed = lines(found.output);
        EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()), fixture.holding()) << "run " << run_;
        EXPECT_EQ(printed.size(), fixture.holding().size()) << "run " << run_;
        EXPECT_EQ(notReadLine(found.errors), "") << "run " << run_;
    }
}

// With the log on, its lines and the service's go to standard error: standard
// output holds only results, one JSON object a line.
TEST(QuorvelFindContentSearch, JSONLinesStayJSONWithTheLogOn) {
    const ContentSearchFixture fixture;
    const ProgramRun found = run({"--log", "--json", "--in", fixture.folder(), ": content total"});
    ASSERT_EQ(found.exitCode, 0) << found.errors;
    EXPECT_NE(found.errors.find("SearchManager"), std::string::npos) << "the log was not on:\n" << found.errors;
    std::set<std::string> paths;
    for (const auto& line : lines(found.output)) {
        const auto result = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(result.is_discarded()) << "not JSON: " << line;
        ASSERT_TRUE(result.contains("url")) << line;
        paths.insert(platform::URL::fromString(result["url"].get<std::string>())->path());
    }
    EXPECT_EQ(paths, fixture.holding());
}

// A service that cannot be started: the files it would have read are counted
// and the reason told, the program fails, and one start is tried, not one a file.
TEST(QuorvelFindContentSearch, AServiceThatCannotStartIsToldAndTriedOnce) {
    const ContentSearchFixture fixture;
    const quorvel::testing::TemporaryDirectory scratch;
    const auto starts = scratch.path() / "starts";
    const auto dying = scratch.write("wordsift", "#!/bin/sh\necho started >> '" + starts.string() + "'\nexit 1\n");
    std::filesystem::permissions(dying, std::filesystem::perms::owner_all);
    struct Case {
        const char* name;
        std::string service;
        std::string reason;
    };
    for (const auto& c : {Case{"missing", (scratch.path() / "missing" / "wordsift").string(), "No such file or directory"},
                          Case{"ends at once", dying.string(), "ended before it answered"}}) {
        const ProgramRun found = run({"--in", fixture.folder(), ": content total"}, {std::string(kServiceVariable) + "=" + c.service});
        EXPECT_EQ(found.exitCode, 1) << c.name << ": " << found.errors;
        const std::string line = notReadLine(found.errors);
        EXPECT_EQ(line.rfind("quorvel-find: ", 0), 0u) << c.name << ": " << found.errors;
        EXPECT_NE(line.find("cannot be started"), std::string::npos) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        // The metadata engine reads some documents itself, so not every one of
        // them needs the service; the plain text is always found.
        const std::size_t count = std::strtoul(line.c_str() + std::string_view("quorvel-find: ").size(), nullptr, 10);
        EXPECT_GE(count, 1u) << line;
        EXPECT_LE(count, ContentSearchFixture::kReadByTheService) << line;
        const auto printed = lines(found.output);
        const std::set<std::string> results(printed.begin(), printed.end());
        for (const char* name : {"notes.txt", "readme.md"}) {
            EXPECT_EQ(results.count(fixture.folder() + "/" + name), 1u) << c.name << ": " << name;
        }
        for (const auto& path : results) EXPECT_EQ(fixture.holding().count(path), 1u) << c.name << ": " << path;
    }
    EXPECT_EQ(quorvel::testing::readFile(starts), "started\n");
}

TEST(QuorvelFindTest, ASettingsFileNestedFarTooDeeplyIsKeptAsideAndTheSearchRuns) {
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    folder.write("report.txt");
    const quorvel::testing::TemporaryDirectory config;
    const std::string damaged = "{\"diskCatalogCaching\": " + quorvel::testing::nestedJsonArrays(20000) + "}";
    config.write("com.tavistrand.Quorvel/defaults.json", damaged);

    const ProgramRun result = run({"--in", folder.path().string(), "report"}, {"XDG_CONFIG_HOME=" + config.path().string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    for (const auto& path : lines(result.output)) EXPECT_EQ(path, (folder.path() / "report.txt").string());
    const auto aside = quorvel::testing::filesNamedLike(config.path() / "com.tavistrand.Quorvel", "defaults.json.unreadable-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside.begin()->second, damaged);
}

// A content index of `folder` keeping document words, built through the real
// service and listed in this process's settings, which the program reads too;
// the use of indexes is switched on. Null when it could not be built.
std::shared_ptr<corvix::ContentIndex> listedIndexOf(const quorvel::testing::TemporaryDirectory& folder) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("diskCatalogCaching", true);
    const auto target = platform::URL::fileURL(folder.path().string(), true);
    auto& manager = corvix::ContentIndexManager::shared();
    const auto index = manager.newIndex(target, corvix::ContentIndexManager::newLocalIndex(target, false).path(), std::nullopt);
    index->changeMode(corvix::ContentIndexMode::textDocuments);
    std::atomic<bool> built{false};
    corvix::ContentIndex::indexBuildQueue().addOperation([&] {
        index->build(index->targetFolders(), false, corvix::ContentIndexMode::textDocuments);
        built = true;
    });
    if (!quorvel::testing::runMainUntil([&] { return built.load(); }, platform::Seconds(600))) return nullptr;
    platform::MainRunLoop::shared().runPending();
    manager.save();
    return defaults.synchronize() ? index : nullptr;
}

// Takes the index and the switch out of the settings again.
void forget(const std::shared_ptr<corvix::ContentIndex>& index) {
    corvix::ContentIndexManager::shared().remove(index);
    platform::MainRunLoop::shared().runPending();
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObject("diskCatalogCaching");
    defaults.synchronize();
}

// `size` bytes from a seeded generator (xorshift64*): the same bytes every run.
void writeRandomBytes(const std::filesystem::path& path, std::size_t size, std::uint64_t seed) {
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(std::size_t(1) << 17);  // 1 MiB
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL | 1;
    for (std::size_t written = 0; written < size;) {
        std::uint64_t* words = block.data();
        for (std::size_t i = 0; i < block.size(); ++i) {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            words[i] = state * 0x2545F4914F6CDD1DULL;
        }
        const std::size_t count = std::min(size - written, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char*>(words), static_cast<std::streamsize>(count));
        written += count;
    }
}

// Random bytes named .txt: text of no encoding, read as Mac OS Roman, full of
// characters that fold and of distinct "words". However large the file, the
// search holds a bounded window of it: the peak memory of the program and of
// the service it started grows by less than 16 MB from a 9 MB file to a 48 MB
// one (reading it whole took some 27 times the file's size, 1.3 GB for the
// larger one; even the decoded text alone would add some 60 MB). Both files are
// larger than the 8 MiB the metadata engine reads of a text. Larger files take
// too long under the sanitizer: the 200 MB case is in bench/contentsearch.
TEST(QuorvelFindContentSearch, BinaryGarbageNamedTextCostsABoundedWindow) {
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    // AddressSanitizer keeps freed blocks for a while to catch late uses (256 MB
    // of them by default): measured, they would hide what the program holds.
    // Leaks are looked for by the other runs; here the search at exit would
    // only add seconds.
    std::string sanitizer = "ASAN_OPTIONS=";
    if (const char* options = std::getenv("ASAN_OPTIONS")) sanitizer += std::string(options) + ":";
    sanitizer += "quarantine_size_mb=16:detect_leaks=0";
    const auto peakOver = [&](std::size_t megabytes) -> long {
        const auto sub = folder.path() / (std::to_string(megabytes) + "MB");
        std::filesystem::create_directories(sub);
        writeRandomBytes(sub / "garbage.txt", megabytes << 20, 29);
        const ProgramRun found =
            run({"--in", sub.string(), ": content quorvelprobe"}, {sanitizer});
        EXPECT_EQ(found.exitCode, 0) << found.errors;
        EXPECT_EQ(found.output, "");
        std::filesystem::remove(sub / "garbage.txt");
        return found.peakKilobytes;
    };
    const long small = peakOver(9);
    const long large = peakOver(48);
    EXPECT_GT(small, 0);
    EXPECT_LT(large - small, 16 * 1024) << small << " KB at most for 9 MB, " << large << " KB for 48 MB";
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

    const auto index = listedIndexOf(indexed);
    ASSERT_TRUE(index);

    const ProgramRun found = run({"--in", indexed.path().string(), "--in", plain.path().string(), "report : content total"});
    ASSERT_EQ(found.exitCode, 0) << found.errors;
    const auto printed = lines(found.output);
    EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()),
              (std::set<std::string>{(indexed.path() / "report-a.txt").string(), (plain.path() / "report-c.txt").string()}))
        << found.output;
    EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()).size(), printed.size());

    forget(index);
}

// A garbled or cut index made every content search over its folder crash, on
// every run. Now the program sets the file aside before it maps it, and the
// search finds its answer by reading the files, on this run and the next.
// The program ends without tearing down what it no longer needs, but not before
// the index it searched is closed: its clean mark is there again afterwards, so
// that the next search opens the file without first reading it through.
TEST(QuorvelFindTest, AContentSearchLeavesTheIndexItUsedClosedCleanly) {
    const quorvel::testing::TemporaryDirectory indexed(quorvel::testing::buildDirectory());
    indexed.write("report-a.txt", "The yearly total is 42.");
    indexed.write("report-b.txt", "No sum at all.");
    const auto index = listedIndexOf(indexed);
    ASSERT_TRUE(index);
    const auto file = index->localDBFile();
    corvix::removeCleanMark(file);

    const ProgramRun found = run({"--in", indexed.path().string(), ": content total"});
    ASSERT_EQ(found.exitCode, 0) << found.errors;
    EXPECT_EQ(lines(found.output), std::vector<std::string>{(indexed.path() / "report-a.txt").string()});
    const auto state = corvix::IndexFileState::of(file);
    ASSERT_TRUE(state);
    EXPECT_TRUE(corvix::cleanMarkMatches(file, *state)) << "no clean mark beside " << file;
    std::error_code error;
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".opening", error));

    forget(index);
}

// The text-extraction service the program started ends by itself once the
// program is gone (its connection closes), whether or not the program waited
// for it: this process takes in the orphans and waits for them. Over an empty
// folder the program is gone before the service has taken its connections:
// they are still the program's, not a stranger's to refuse.
TEST(QuorvelFindContentSearch, TheServiceEndsWithTheProgram) {
    const ContentSearchFixture fixture;
    const quorvel::testing::TemporaryDirectory empty;
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0) << std::strerror(errno);
    const ProgramRun found = run({"--in", fixture.folder(), ": content total"});
    EXPECT_EQ(found.exitCode, 0) << found.errors;
    EXPECT_EQ(printedPaths(found), fixture.holding()) << found.errors;
    for (int round = 0; round < 5; ++round) {
        const ProgramRun none = run({"--in", empty.path().string(), ": content total"});
        EXPECT_EQ(none.exitCode, 0) << none.errors;
        EXPECT_TRUE(none.output.empty()) << none.output;
    }
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended < 0 && errno == EINTR) continue;
        if (ended < 0) {
            EXPECT_EQ(errno, ECHILD);  // none left: the program reaped its service itself
            break;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an orphan ended with status " << status;
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(QuorvelFindTest, ContentSearchOverADamagedIndexReadsTheFilesAndSetsTheIndexAside) {
    const quorvel::testing::TemporaryDirectory indexed(quorvel::testing::buildDirectory());
    indexed.write("report-a.txt", "The yearly total is 42.");
    indexed.write("report-b.txt", "No sum at all.");
    indexed.write("totals.txt", "total without the name");
    // Enough words for an index that reaches past the damage at 4 MiB.
    quorvel::testing::writeWordyFiles(indexed.path() / "bulk", 32, 4000, 7);

    const auto index = listedIndexOf(indexed);
    ASSERT_TRUE(index);

    const std::filesystem::path local = index->localDBFile();
    const quorvel::testing::TemporaryDirectory kept;
    const auto pristine = kept.path() / "pristine.qvcache";
    std::filesystem::copy_file(local, pristine);
    ASSERT_GT(std::filesystem::file_size(pristine), (std::uint64_t(4) << 20) + 400 * 1024);

    const std::vector<std::pair<const char*, std::function<void()>>> damages = {
        {"400 KB of seeded bytes at 4 MiB",
         [&] { quorvel::testing::overwriteWithSeededBytes(local, std::uint64_t(4) << 20, 400 * 1024, 29); }},
        {"cut to half its size", [&] { quorvel::testing::truncateToHalf(local); }},
    };
    const std::set<std::string> answer{(indexed.path() / "report-a.txt").string()};
    const std::filesystem::path aside = local.string() + ".corrupt";
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        std::filesystem::remove(aside);
        std::filesystem::copy_file(pristine, local, std::filesystem::copy_options::overwrite_existing);
        damage();
        const std::string damaged = quorvel::testing::readFile(local);
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt == 0 ? "the first run" : "the next run");
            const ProgramRun found = run({"--in", indexed.path().string(), "report : content total"});
            ASSERT_EQ(found.exitCode, 0) << found.errors;
            const auto printed = lines(found.output);
            EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()), answer) << found.output;
        }
        EXPECT_EQ(quorvel::testing::readFile(aside), damaged);
        std::size_t setAside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(local.parent_path())) {
            setAside += entry.path().filename().string().find(".corrupt") != std::string::npos;
        }
        EXPECT_EQ(setAside, 1u);  // the next run found a sound file
    }

    forget(index);
}
