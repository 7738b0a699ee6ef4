/*
 * Pumps Qt events and the main run loop together for widget tests, runs one test again under a
 * virtual X server, and keeps a private D-Bus daemon for as long as an object lives. The parts
 * hand on their choices through environment variables: the Qt platform, the picture-run marker and
 * the bus address, so each is set before the code that reads it. For pictures, the parent's test
 * starts a child with the marker set, and in that child isPictureRun() is true for the same test.
 */
#include "tests/support/UiTestSupport.h"

#include "platform/foundation/MainRunLoop.h"
#include "platform/ui/MainRunLoopDriver.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

namespace quorvel::testing {

QApplication& uiApplication() {
    // QApplication keeps a reference to argc and to the argv strings, so they must live as long as
    // it does.
    static int argc = 1;
    static char name[] = "quorvel-test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        // Qt picks its platform plugin inside the constructor; setting the variable later would
        // have no effect.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt insists on a private runtime folder.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) ::chmod(runtime, 0700);
        return new QApplication(argc, argv);
    }();
    // Comes after the application, which is never deleted and so still exists when this static is
    // destroyed at exit.
    static platform::MainRunLoopDriver driver;
    return *application;
}

// Stops silently after 1000 rounds, so events that keep posting new ones cannot hang a test.
void processUiEvents() {
    uiApplication();
    auto* dispatcher = QCoreApplication::instance()->eventDispatcher();
    for (int round = 0; round < 1000; ++round) {
        // processEvents() may leave deferred deletions waiting when no event loop is running, so
        // they are sent by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bool handledSomething = dispatcher->processEvents(QEventLoop::AllEvents);
        // `|=` does not short-circuit: the run loop gets its turn even in rounds where Qt had
        // work.
        handledSomething |= platform::MainRunLoop::shared().runPending() > 0;
        if (!handledSomething) return;
    }
}

// The condition is tested after the events and before the deadline, so even a zero timeout gets
// one full pass and one check.
bool runUiUntil(const std::function<bool()>& done, platform::Seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
    while (true) {
        processUiEvents();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace {
constexpr const char* kPictureRunMarker = "QUORVEL_RENDER_UNDER_XVFB";
}  // namespace

bool isPictureRun() { return !qEnvironmentVariableIsEmpty(kPictureRunMarker); }

bool startPictureRun(const char* testName) {
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    if (xvfbRun.isEmpty()) return false;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kPictureRunMarker, "1");
    // Replaces the "offscreen" that uiApplication() may have put into this process's environment;
    // the child's uiApplication() then leaves "xcb" alone.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // The X, font and keyboard libraries keep caches until exit and read atom
    // names by length, not to a NUL: the leak checker and the strict string
    // checks would fail the picture run for the system's code, not ours.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0:strict_string_checks=0");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // `-a` lets xvfb-run choose a free display number, so parallel runs do not collide.
    // /proc/self/exe leads to this very test binary, and the filter limits the child to the one
    // test.
    child.start(xvfbRun, {"-a", "-s", "-screen 0 1280x1024x24",
                          QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                          QStringLiteral("--gtest_filter=") + QString::fromUtf8(testName)});
    // True here means only that the run was tried; the failure is already recorded. Leaving the
    // scope kills the child if it is still running.
    if (!child.waitForFinished(120'000)) {
        ADD_FAILURE() << "the picture run did not end";
        return true;
    }
    const auto output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    return true;
}

bool makePicturesInPictureRun(const char* testName, const std::vector<std::filesystem::path>& pictures) {
    // A picture left from an earlier run would otherwise pass the check below.
    for (const auto& picture : pictures) std::filesystem::remove(picture);
    if (!startPictureRun(testName)) return false;
    if (::testing::Test::HasFailure()) return true;
    for (const auto& picture : pictures) {
        // A null image covers both a missing file and one that cannot be decoded.
        EXPECT_FALSE(QImage(QString::fromStdString(picture.string())).isNull()) << picture;
        std::cout << "picture: " << picture.string() << "\n";
    }
    return true;
}

// Members are destroyed in reverse order, so the process goes before the folder that holds its
// configuration.
struct PrivateSessionBus::Daemon {
    TemporaryDirectory folder;
    QProcess process;
};

PrivateSessionBus::PrivateSessionBus() : daemon_(std::make_unique<Daemon>()) {
    const auto config = daemon_->folder.write("bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    // Without forking, the daemon stays the direct child that terminate() reaches. It prints its
    // address because the socket name under /tmp is chosen only at start.
    daemon_->process.start(QStringLiteral("dbus-daemon"),
                           {QStringLiteral("--config-file=") + QString::fromStdString(config.string()),
                            QStringLiteral("--print-address=1"), QStringLiteral("--nofork")});
    // An early return leaves address_ empty, which is how isRunning() learns of the failure.
    if (!daemon_->process.waitForStarted(5000) || !daemon_->process.waitForReadyRead(5000)) return;
    address_ = QString::fromUtf8(daemon_->process.readLine()).trimmed().toStdString();
    if (!address_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    // After a failed start the variable was never touched, so an inherited value stays.
    if (isRunning()) unsetenv("DBUS_SESSION_BUS_ADDRESS");
    daemon_->process.terminate();
    daemon_->process.waitForFinished(5000);
}

}  // namespace quorvel::testing

// Fontconfig keeps its configuration caches until the process ends, where the
// leak checker reports them; they are not ours to free. Qt Multimedia's
// PulseAudio back end leaves its context behind when no sound server answers.
extern "C" const char* __lsan_default_suppressions();
// The leak sanitizer looks this function up by its exact C name and reads one pattern per line.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libpulse.so\n"; }
