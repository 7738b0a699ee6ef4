#include "Corvix/scripts/ScriptProcess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace corvix {
namespace {

// How long one wait for output lasts before the other stream and the time
// limit are looked at again.
constexpr int kReadSliceMilliseconds = 100;

QStringList toQStrings(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const auto& text : texts) list.push_back(QString::fromStdString(text));
    return list;
}

using OutputWatcher = std::function<void(std::string_view bytes, bool standardError)>;

// Appends what can be read from one stream, keeping at most kMaxKeptOutput
// bytes; `watcher` sees all of it.
void keepOutput(QProcess& process, QProcess::ProcessChannel channel, std::string& kept, bool& truncated,
                const OutputWatcher& watcher) {
    process.setReadChannel(channel);
    const QByteArray chunk = process.readAll();
    const std::size_t room = Scripter::kMaxKeptOutput - std::min(kept.size(), Scripter::kMaxKeptOutput);
    const auto size = static_cast<std::size_t>(chunk.size());
    kept.append(chunk.constData(), std::min(room, size));
    if (size > room) truncated = true;
    if (size > 0 && watcher) watcher(std::string_view(chunk.constData(), size), channel == QProcess::StandardError);
}

// Why the program could not be started, as the system said it, with a hint
// where the usual cause of that answer is known.
std::string startFailure(const std::filesystem::path& program, const QProcess& process) {
    std::string reason = process.errorString().toStdString();
    std::ifstream file(program, std::ios::binary);
    std::string firstLine;
    std::getline(file, firstLine);
    if (firstLine.starts_with("#!")) {
        std::istringstream words(firstLine.substr(2));
        std::string interpreter;
        words >> interpreter;
        if (!interpreter.empty() && ::access(interpreter.c_str(), X_OK) != 0) {
            return program.filename().string() + " could not be started: the program named on its first line, " +
                   interpreter + ", " + std::strerror(errno);
        }
    } else if (reason.find("format") != std::string::npos) {
        reason += " (a script needs a first line such as #!/bin/sh)";
    }
    return program.filename().string() + " could not be started: " + reason;
}

}  // namespace

ScriptRunResult runScriptProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& workingFolder,
                                 std::optional<std::chrono::milliseconds> timeLimit, const OutputWatcher& watcher) {
    ScriptRunResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setWorkingDirectory(QString::fromStdString(workingFolder.string()));
    process.setInputChannelMode(QProcess::ManagedInputChannel);
    // A group of its own, so that the time limit also ends what it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    // The program itself, with the argument vector: no shell reads any of it.
    process.start(QString::fromStdString(program.string()), toQStrings(arguments), QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) return ScriptRunResult::refused(startFailure(program, process));
    result.started = true;
    const qint64 group = process.processId();
    const QDeadlineTimer deadline = timeLimit ? QDeadlineTimer(timeLimit->count()) : QDeadlineTimer(QDeadlineTimer::Forever);
    bool errorTruncated = false;
    bool outputTruncated = false;
    // Both streams are read while it runs: a pipe holds only so much before
    // the script blocks.
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            ::kill(static_cast<pid_t>(-group), SIGKILL);
            // Should it have stayed out of its own group, it still goes.
            process.kill();
            result.timedOut = true;
            break;
        }
        process.waitForReadyRead(kReadSliceMilliseconds);
        keepOutput(process, QProcess::StandardError, result.standardError, errorTruncated, watcher);
        keepOutput(process, QProcess::StandardOutput, result.standardOutput, outputTruncated, watcher);
    }
    process.waitForFinished(-1);
    keepOutput(process, QProcess::StandardError, result.standardError, errorTruncated, watcher);
    keepOutput(process, QProcess::StandardOutput, result.standardOutput, outputTruncated, watcher);
    const std::string note = "\n(output truncated after " + std::to_string(Scripter::kMaxKeptOutput / 1024) + " KiB)\n";
    if (errorTruncated) result.standardError += note;
    if (outputTruncated) result.standardOutput += note;
    result.output = result.standardError + result.standardOutput;
    result.crashed = process.exitStatus() == QProcess::CrashExit || result.timedOut;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    if (result.timedOut) {
        result.error = program.filename().string() + " was stopped: it ran longer than " +
                       std::to_string((timeLimit->count() + 999) / 1000) + " seconds";
        result.errorDomain = kScripterErrorDomain;
        result.errorCode = kScriptTimedOut;
    } else if (result.crashed) {
        result.error = program.filename().string() + " ended abnormally";
        result.errorDomain = kScripterErrorDomain;
        result.errorCode = kScriptEndedAbnormally;
    }
    return result;
}


}  // namespace corvix
