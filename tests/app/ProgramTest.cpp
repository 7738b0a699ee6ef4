// The quorvel program itself, started as child processes.

#include <nlohmann/json.hpp>
#include "platform/foundation/BuildInfo.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>
#include <thread>

using quorvel::testing::TemporaryDirectory;

namespace {

// A home of its own for the programs of one test: the first start there is the
// running instance.
QProcessEnvironment environmentIn(const std::filesystem::path& home) {
    auto environment = QProcessEnvironment::systemEnvironment();
    const auto set = [&](const char* name, const std::filesystem::path& path) {
        std::filesystem::create_directories(path);
        environment.insert(QString::fromUtf8(name), QString::fromStdString(path.string()));
    };
    set("HOME", home);
    set("XDG_CONFIG_HOME", home / ".config");
    set("XDG_CACHE_HOME", home / ".cache");
    set("XDG_DATA_HOME", home / ".local/share");
    set("XDG_RUNTIME_DIR", home / "run");
    ::chmod((home / "run").c_str(), 0700);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Qt and fontconfig keep their caches to the end; this is not about leaks.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    return environment;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Finished {
    int exitCode;
    std::string output;
};

Finished run(const QProcessEnvironment& environment, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(QUORVEL_PROGRAM), arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {-1, "did not finish"};
    }
    return {process.exitCode(), process.readAll().toStdString()};
}

std::filesystem::path instanceSocketIn(const std::filesystem::path& home) {
    return home / "run/com.tavistrand.Quorvel/instance.socket";
}

// Starts the program that becomes the running instance in `home`, and waits
// until its socket is there; answers whether it is.
::testing::AssertionResult startRunningInstance(QProcess& process, const QProcessEnvironment& environment,
                                                const std::filesystem::path& socket) {
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(QUORVEL_PROGRAM), QStringList{});
    if (!process.waitForStarted(10000)) return ::testing::AssertionFailure() << "did not start";
    if (!waitFor([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(60))) {
        return ::testing::AssertionFailure() << "no socket: " << process.readAll().toStdString();
    }
    return ::testing::AssertionSuccess();
}

// Ends it as the session does (SIGTERM); answers whether it went through its
// termination steps: a normal exit with status 0 and its socket removed.
::testing::AssertionResult endsInOrder(QProcess& process, const std::filesystem::path& socket) {
    process.terminate();
    if (!process.waitForFinished(60000)) return ::testing::AssertionFailure() << "did not end";
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const bool exited = process.exitStatus() == QProcess::NormalExit;
        return ::testing::AssertionFailure() << (exited ? "exited with " : "killed, code ") << process.exitCode()
                                             << ": " << process.readAll().toStdString();
    }
    if (std::filesystem::exists(socket)) return ::testing::AssertionFailure() << "the socket is left";
    return ::testing::AssertionSuccess();
}

// Whether the process has ended; state() alone learns it only from an event loop.
bool hasEnded(QProcess& process) { return process.state() == QProcess::NotRunning || process.waitForFinished(10); }

// Tells when some process opens a folder (as a walk does to list it).
class FolderOpenWatch {
public:
    explicit FolderOpenWatch(const std::filesystem::path& folder) : descriptor_(::inotify_init1(IN_CLOEXEC)) {
        if (descriptor_ >= 0) ::inotify_add_watch(descriptor_, folder.c_str(), IN_OPEN | IN_ONLYDIR);
    }
    ~FolderOpenWatch() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    FolderOpenWatch(const FolderOpenWatch&) = delete;
    FolderOpenWatch& operator=(const FolderOpenWatch&) = delete;

    // Answers whether the folder itself was opened within `limit`.
    bool wait(std::chrono::seconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        alignas(inotify_event) char buffer[4096];
        while (descriptor_ >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd readable{descriptor_, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
            const auto length = ::read(descriptor_, buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                // An event without a name is about the watched folder, not something in it.
                if ((event->mask & IN_OPEN) != 0 && event->len == 0) return true;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

private:
    int descriptor_;
};

}  // namespace

TEST(Program, ALaterStartHandsItsRequestToTheRunningInstanceAndEnds) {
    TemporaryDirectory home;
    const auto environment = environmentIn(home.path());
    const auto socket = instanceSocketIn(home.path());

    QProcess first;
    ASSERT_TRUE(startRunningInstance(first, environment, socket));

    for (const QStringList& request : {QStringList{"--search-text", "invoice"},
                                       QStringList{"quorvel:?q=report&location=in%20home"},
                                       QStringList{"--search-inside", "."}, QStringList{}}) {
        const auto answer = run(environment, request);
        EXPECT_EQ(answer.exitCode, 0) << request.join(' ').toStdString() << ": " << answer.output;
    }
    const auto bad = run(environment, {"--no-such-option"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.output.find("unknown option: --no-such-option"), std::string::npos) << bad.output;
    // Refused here, not handed to the running copy, which could only drop it.
    const auto missing = run(environment, {"--search-inside", "/no/such/folder"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output, "quorvel: /no/such/folder: No such file or directory\n");
    EXPECT_EQ(first.state(), QProcess::Running) << "the running instance goes on";

    // The session ends: the termination steps run and the socket goes.
    ASSERT_TRUE(endsInOrder(first, socket));
    const auto settings = nlohmann::json::parse(
        quorvel::testing::readFile(home.path() / ".config/com.tavistrand.Quorvel/defaults.json"));
    EXPECT_EQ(settings.value("hasLaunchedBefore", false), true);
    EXPECT_EQ(settings.value("showInMenuBar", true), false);
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".config/autostart/com.tavistrand.QuorvelHelper.desktop"));
}

// What the program says about its command line, before any copy runs: each
// request explained, its version, and a refusal, with why, of what it cannot do.
TEST(Program, TheCommandLineSaysWhatEachRequestDoesAndWhatIsWrong) {
    TemporaryDirectory home;
    const auto environment = environmentIn(home.path());
    const auto file = home.write("notes.txt", "x");
    const std::string tryHelp = "Try 'quorvel --help' for more information.\n";
    struct Case {
        QStringList arguments;
        int exitCode;
        std::string output;  // the whole output, or (when it ends in "...") its start
    };
    const std::vector<Case> cases = {
        {{"--version"}, 0, std::string("quorvel ") + platform::buildinfo::kShortVersion + "\n"},
        {{"--no-such-option"}, 2, "quorvel: unknown option: --no-such-option\n" + tryHelp},
        {{"--search-text"}, 2, "quorvel: --search-text needs the text to search for\n" + tryHelp},
        {{"quorvel:garbage"}, 2, "quorvel: quorvel:garbage: not a search link (a link reads quorvel:?q=TEXT)\n" + tryHelp},
        {{"quorvel:?q=a b"}, 2, "quorvel: quorvel:?q=a b: not a valid link (blanks and some signs must be %-encoded)\n" + tryHelp},
        {{"--search-inside", "/no/such/folder"}, 1, "quorvel: /no/such/folder: No such file or directory\n"},
        {{"--search-inside", QString::fromStdString(file.string())}, 1,
         "quorvel: " + file.string() + ": not a folder (--search-inside searches inside folders)\n"},
        {{"--advanced-info", "/no/such/file.pdf"}, 1, "quorvel: /no/such/file.pdf: No such file or directory\n"},
        {{"/no/such/file.txt"}, 1, "quorvel: /no/such/file.txt: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const auto answer = run(environment, c.arguments);
        EXPECT_EQ(answer.exitCode, c.exitCode) << c.arguments.join(' ').toStdString() << ": " << answer.output;
        EXPECT_EQ(answer.output, c.output) << c.arguments.join(' ').toStdString();
    }
    const auto help = run(environment, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* told : {"open a search window", "open each file with its default application",
                             "search for TEXT in a search window", "search inside the folders",
                             "show the advanced information of the files", "--version"}) {
        EXPECT_NE(help.output.find(told), std::string::npos) << told << " in:\n" << help.output;
    }
    EXPECT_FALSE(std::filesystem::exists(instanceSocketIn(home.path()))) << "no copy was started";
}

TEST(Program, ASignalAsSoonAsTheSocketIsThereEndsTheRunInOrder) {
    TemporaryDirectory home;
    const auto environment = environmentIn(home.path());
    const auto socket = instanceSocketIn(home.path());

    // Others take the socket for a running instance, so the session may end it
    // from then on, while it is still starting.
    QProcess first;
    ASSERT_TRUE(startRunningInstance(first, environment, socket));
    EXPECT_TRUE(endsInOrder(first, socket));
}

TEST(Program, ASignalWhileAHandedOverSearchWalksTheHomeFolderEndsTheRunInOrder) {
    TemporaryDirectory home;
    const auto environment = environmentIn(home.path());
    const auto socket = instanceSocketIn(home.path());
    // One folder big enough that listing it takes a while: a listing, once
    // begun, runs to its end after the search is stopped. Every name holds the
    // query's words, so the search also delivers while it walks.
    const auto big = home.makeFolder("many/big");
    for (int file = 0; file < 40000; ++file) home.write(big / ("report-x-" + std::to_string(file) + ".txt"));

    // The signal once the walk has opened that folder, and a little later.
    for (const int delayMilliseconds : {0, 0, 0, 20, 100}) {
        SCOPED_TRACE("the signal " + std::to_string(delayMilliseconds) + " ms into the listing");
        QProcess first;
        ASSERT_TRUE(startRunningInstance(first, environment, socket));
        FolderOpenWatch walkReached(big);
        const auto handedOver = run(environment, {"quorvel:?q=report-x&location=in%20home"});
        ASSERT_EQ(handedOver.exitCode, 0) << handedOver.output;
        ASSERT_TRUE(walkReached.wait(std::chrono::seconds(60))) << "the search did not walk " << big;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMilliseconds));
        EXPECT_TRUE(endsInOrder(first, socket));
    }
}

TEST(Program, AnUnusableRuntimeFolderIsRefusedWithWhatIsWrong) {
    struct Case {
        const char* what;
        bool needsRoot;  // to give a folder away
        std::function<void(const std::filesystem::path& folder)> spoil;
        std::string message;  // after the folder's path
    };
    const std::vector<Case> cases = {
        {"a folder at the socket's place", false,
         [](const std::filesystem::path& folder) { std::filesystem::create_directory(folder / "instance.socket"); },
         "/instance.socket; remove it"},
        {"a folder open to others", false, [](const std::filesystem::path& folder) { ::chmod(folder.c_str(), 0755); },
         " is open to other users (mode 0755); it must be 0700"},
        {"another user's folder", true,
         [](const std::filesystem::path& folder) {
             if (::chown(folder.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
         },
         " belongs to another user"},
    };
    for (const auto& testCase : cases) {
        if (testCase.needsRoot && ::geteuid() != 0) continue;
        TemporaryDirectory home;
        const auto environment = environmentIn(home.path());
        const auto folder = instanceSocketIn(home.path()).parent_path();
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        testCase.spoil(folder);
        const auto answer = run(environment, {"--search-text", "invoice"});
        EXPECT_EQ(answer.exitCode, 1) << testCase.what << ": " << answer.output;
        EXPECT_NE(answer.output.find("quorvel: Quorvel cannot start: "), std::string::npos)
            << testCase.what << ": " << answer.output;
        EXPECT_NE(answer.output.find(folder.string() + testCase.message), std::string::npos)
            << testCase.what << ": " << answer.output;
    }
}

TEST(Program, StartsFreshWithASettingsFileNestedFarTooDeeplyAndKeepsItAside) {
    TemporaryDirectory home;
    const auto settingsFolder = home.path() / ".config/com.tavistrand.Quorvel";
    const std::string damaged = "{\"hasLaunchedBefore\": " + quorvel::testing::nestedJsonArrays(20000) + "}";
    home.write(".config/com.tavistrand.Quorvel/defaults.json", damaged);
    const auto keptAside = [&] { return quorvel::testing::filesNamedLike(settingsFolder, "defaults.json.unreadable-"); };

    QProcess program;
    program.setProcessEnvironment(environmentIn(home.path()));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QUORVEL_PROGRAM), QStringList{});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Moved aside as the settings are first read; the start writes fresh ones.
    ASSERT_TRUE(waitFor([&] { return (!keptAside().empty() && std::filesystem::exists(settingsFolder / "defaults.json")) ||
                                     hasEnded(program); },
                        std::chrono::seconds(60)));
    ASSERT_FALSE(hasEnded(program)) << program.readAll().toStdString();
    // A later start reads the fresh settings and hands its request over.
    EXPECT_EQ(run(environmentIn(home.path()), {"--search-text", "invoice"}).exitCode, 0);
    EXPECT_FALSE(hasEnded(program)) << program.readAll().toStdString();

    const auto aside = keptAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside.begin()->second, damaged);
    EXPECT_TRUE(nlohmann::json::parse(quorvel::testing::readFile(settingsFolder / "defaults.json")).is_object());
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(60000));
}

TEST(Program, InstallingPutsItInTheDesktopsMenusAsTheHandlerOfItsLinks) {
    TemporaryDirectory temporary;
    // A prefix with a blank, as a user's own folder may have: the menu entry must
    // still name the program as one word.
    const auto prefix = temporary.path() / "Quorvel Apps";
    for (const char reserved : {'"', '\\', '$', '`', '%'}) {
        ASSERT_EQ(prefix.string().find(reserved), std::string::npos) << "the test expects no " << reserved;
    }
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"), {"--install", QStringLiteral(QUORVEL_BUILD_ROOT), "--prefix",
                                            QString::fromStdString(prefix.string())});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    const auto program = prefix / "bin/quorvel";
    EXPECT_EQ(::access(program.c_str(), X_OK), 0) << program;
    EXPECT_TRUE(std::filesystem::exists(prefix / "libexec/quorvel/wordsift"));
    EXPECT_TRUE(std::filesystem::exists(prefix / "share/icons/hicolor/scalable/apps/com.tavistrand.Quorvel.svg"));
    // The search driver beside it runs from there and finds the service and its modules.
    const auto driver = prefix / "bin/quorvel-find";
    EXPECT_EQ(::access(driver.c_str(), X_OK), 0) << driver;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QUORVEL_WORDSIFT_PATH");
    environment.insert("HOME", QString::fromStdString(temporary.path().string()));
    struct Found {
        int exitCode = -1;
        std::string output;
        std::string errors;
    };
    const auto driverSearch = [&](const std::filesystem::path& folder, const char* query) {
        QProcess search;
        search.setProcessEnvironment(environment);
        search.start(QString::fromStdString(driver.string()),
                     {"--in", QString::fromStdString(folder.string()), QString::fromUtf8(query)});
        Found found;
        if (!search.waitForFinished(120000)) return found;
        found.exitCode = search.exitCode();
        found.output = search.readAllStandardOutput().toStdString();
        found.errors = search.readAllStandardError().toStdString();
        return found;
    };
    const auto contentSearch = [&](const std::filesystem::path& folder) { return driverSearch(folder, ": content total"); };
    // Files typed by what they hold, through the QtCore module installed beside the driver.
    const auto note = temporary.write("typed/note", "plain words\n");
    temporary.write("typed/picture", "\x89PNG\r\n\x1a\n");
    const auto typed = driverSearch(note.parent_path(), ": kind text");
    EXPECT_EQ(typed.exitCode, 0) << typed.errors;
    EXPECT_EQ(typed.output, note.string() + "\n") << typed.errors;
    EXPECT_EQ(typed.errors.find("cannot be read"), std::string::npos) << typed.errors;
    const auto page = temporary.write("search/page.html", "<html><body><p>Grand <b>total</b>: 7</p></body></html>");
    const auto html = contentSearch(page.parent_path());
    EXPECT_EQ(html.exitCode, 0) << html.errors;
    EXPECT_EQ(html.output, page.string() + "\n") << html.errors;
    // The service reads PDFs through its module beside it: a damaged one is told as such, not as unreadable here.
    const auto damaged = temporary.write("documents/damaged.pdf", "%PDF-1.4\nnothing else");
    const auto pdf = contentSearch(damaged.parent_path());
    EXPECT_EQ(pdf.exitCode, 1) << pdf.errors;
    EXPECT_NE(pdf.errors.find("the PDF is damaged or is no PDF"), std::string::npos) << pdf.errors;
    // With its module gone, the installation reads no PDF, even with a build
    // folder's look-alike holding one planted above it: only a program of the
    // build folder it was built in looks there.
    ASSERT_TRUE(std::filesystem::remove(prefix / "libexec/quorvel/libquorvel-pdf-text.so"));
    temporary.write("CMakeCache.txt", "# planted\n");
    std::filesystem::create_directories(temporary.path() / "Wordsift");
    std::filesystem::copy_file(std::filesystem::path(QUORVEL_BUILD_ROOT) / "Wordsift/libquorvel-pdf-text.so",
                               temporary.path() / "Wordsift/libquorvel-pdf-text.so");
    const auto withoutModule = contentSearch(damaged.parent_path());
    EXPECT_EQ(withoutModule.exitCode, 1) << withoutModule.errors;
    EXPECT_EQ(withoutModule.errors.find("the PDF is damaged"), std::string::npos) << withoutModule.errors;
    EXPECT_NE(withoutModule.errors.find("the PDF reader is not available"), std::string::npos) << withoutModule.errors;

    const auto entryPath = prefix / "share/applications/com.tavistrand.Quorvel.desktop";
    const auto entry = quorvel::testing::readFile(entryPath);
    // The program by its absolute path: the menu starts it where the prefix is not on PATH.
    const std::string exec = "\nExec=\"" + program.string() + "\" %u\n";
    const std::string tryExec = "\nTryExec=" + program.string() + "\n";
    for (const std::string& line : {std::string("[Desktop Entry]\n"), std::string("\nType=Application\n"), exec,
                                    tryExec, std::string("\nIcon=com.tavistrand.Quorvel\n"),
                                    std::string("\nMimeType=x-scheme-handler/quorvel;\n")}) {
        EXPECT_NE(entry.find(line), std::string::npos) << line << "in:\n" << entry;
    }

    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {QString::fromStdString(entryPath.string())});
    ASSERT_TRUE(validate.waitForStarted(10000)) << "desktop-file-validate is missing (scripts/deps installs it)";
    ASSERT_TRUE(validate.waitForFinished(60000));
    const auto report = validate.readAll().toStdString();
    EXPECT_EQ(validate.exitCode(), 0) << report;
    EXPECT_EQ(report.find("error:"), std::string::npos) << report;
}
