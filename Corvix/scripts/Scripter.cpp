#include "Corvix/scripts/Scripter.h"

#include "Corvix/core/AppFolders.h"
#include "Corvix/core/Logger.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace corvix {
namespace {

constexpr int kConcurrentRuns = 4;

bool isAppleScript(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    return extension == ".scpt" || extension == ".scptd" || extension == ".applescript";
}

// Why a folder may not hold scripts: not a folder of ours, or writable by others.
std::optional<std::string> folderRefusal(const std::filesystem::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return "the scripts folder " + folder.string() + " cannot be read";
    }
    if (status.st_uid != ::geteuid()) return "the scripts folder " + folder.string() + " belongs to another user";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "the scripts folder " + folder.string() + " is writable by other users; run chmod go-w on it";
    }
    return std::nullopt;
}

// Why `file` may not run as a script of `folder`.
std::optional<std::string> fileRefusal(const std::filesystem::path& folder, const std::filesystem::path& file) {
    if (auto refused = folderRefusal(folder)) return refused;
    std::error_code error;
    const auto realFolder = std::filesystem::canonical(folder, error);
    if (error) return "the scripts folder cannot be resolved";
    const auto realFile = std::filesystem::canonical(file, error);
    if (error || realFile.parent_path() != realFolder) return file.filename().string() + " is not a script of the scripts folder";
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return file.filename().string() + " is not a regular file";
    }
    if (status.st_uid != ::geteuid()) return file.filename().string() + " belongs to another user";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return file.filename().string() + " is writable by other users; run chmod go-w on it";
    }
    if ((status.st_mode & S_IXUSR) == 0) {
        return file.filename().string() + " is not executable; run chmod u+x on it to allow it to run";
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> listScripts(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    if (folderRefusal(folder)) return found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(".") || isAppleScript(entry.path())) continue;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;
        found.push_back(entry.path());
    }
    return found;
}

QStringList toQStrings(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const auto& text : texts) list.push_back(QString::fromStdString(text));
    return list;
}

ScriptRunResult runProgram(const std::filesystem::path& program, const QStringList& arguments,
                           const std::filesystem::path& workingFolder) {
    ScriptRunResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(QString::fromStdString(workingFolder.string()));
    process.setInputChannelMode(QProcess::ManagedInputChannel);
    // The program itself, with the argument vector: no shell reads any of it.
    process.start(QString::fromStdString(program.string()), arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        result.error = program.filename().string() + " could not be started: " + process.errorString().toStdString();
        return result;
    }
    result.started = true;
    // Read while it runs: a pipe holds only so much before the script blocks.
    while (process.waitForReadyRead(-1)) {
        const QByteArray chunk = process.readAll();
        result.output.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    }
    process.waitForFinished(-1);
    const QByteArray rest = process.readAll();
    result.output.append(rest.constData(), static_cast<std::size_t>(rest.size()));
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    if (result.crashed) result.error = program.filename().string() + " ended abnormally";
    return result;
}

}  // namespace

std::string scriptDisplayName(const std::filesystem::path& script) { return script.stem().string(); }

std::string scriptCommandName(const std::filesystem::path& script) {
    std::string name = scriptDisplayName(script);
    std::erase(name, ' ');
    // Names are lower-cased as query words are; script names are mostly ASCII.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

struct Scripter::Worker {
    platform::OperationQueue queue{"com.tavistrand.Quorvel.scripts", kConcurrentRuns};
};

Scripter& Scripter::shared() {
    static Scripter scripter([]() -> std::optional<std::filesystem::path> {
        const auto& folder = FileManager::applicationScriptsDirectory();
        if (!folder) return std::nullopt;
        return std::filesystem::path(folder->path());
    }());
    return scripter;
}

Scripter::Scripter(std::optional<std::filesystem::path> folder)
    : folder_(std::move(folder)), worker_(std::make_unique<Worker>()) {
    reloadScripts();
}

Scripter::~Scripter() { worker_->queue.waitUntilAllOperationsAreFinished(); }

std::optional<std::string> Scripter::folderRefusal() const {
    if (!folder_) return std::string("there is no scripts folder");
    return corvix::folderRefusal(*folder_);
}

std::vector<std::filesystem::path> Scripter::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

void Scripter::reloadScripts() {
    auto listed = folder_ ? listScripts(*folder_) : std::vector<std::filesystem::path>{};
    std::lock_guard lock(mutex_);
    scripts_ = std::move(listed);
}

void Scripter::reloadInBackground(ShortcutsEventsHelper* shortcuts) {
    worker_->queue.addOperation([this, shortcuts] {
        reloadScripts();
        if (shortcuts) shortcuts->reloadShortcuts();
        platform::DispatchQueue::main().async(
            [] { platform::NotificationCenter::defaultCenter().post(kScriptsDidChangeNotification); });
    });
}

std::optional<std::string> Scripter::refusalFor(const std::filesystem::path& script) const {
    if (!folder_) return std::string("there is no scripts folder");
    return fileRefusal(script.parent_path() == *folder_ / ShortcutsEventsHelper::kShortcutsFolderName
                           ? *folder_ / ShortcutsEventsHelper::kShortcutsFolderName
                           : *folder_,
                       script);
}

ScriptRunResult Scripter::runScriptAndWait(const std::filesystem::path& script, const std::vector<std::string>& files,
                                           const std::vector<std::string>& args) const {
    if (auto refused = refusalFor(script)) {
        ScriptRunResult result;
        result.error = *refused;
        return result;
    }
    QStringList arguments = toQStrings(files);
    arguments.append(toQStrings(args));
    return runProgram(script, arguments, script.parent_path());
}

void Scripter::runScript(const std::filesystem::path& script, const std::vector<std::string>& files,
                         const std::vector<std::string>& args, std::function<void(const ScriptRunResult&)> completion) {
    worker_->queue.addOperation([this, script, files, args, completion = std::move(completion)] {
        auto result = runScriptAndWait(script, files, args);
        if (!result.output.empty()) LogFunc(scriptDisplayName(script) + ": " + result.output);
        std::function<void(const std::string&, const std::string&)> presenter;
        {
            std::lock_guard lock(mutex_);
            presenter = failurePresenter_;
        }
        const bool failed = !result.started || result.crashed;
        if (failed) LogFunc(scriptDisplayName(script) + ": " + result.error);
        platform::DispatchQueue::main().async([result = std::move(result), completion, presenter, failed,
                                               name = scriptDisplayName(script)] {
            if (failed && presenter) presenter(name, result.error);
            if (completion) completion(result);
        });
    });
}

void Scripter::setFailurePresenter(std::function<void(const std::string&, const std::string&)> presenter) {
    std::lock_guard lock(mutex_);
    failurePresenter_ = std::move(presenter);
}

ShortcutsEventsHelper& ShortcutsEventsHelper::shared() {
    static ShortcutsEventsHelper helper(Scripter::shared());
    return helper;
}

ShortcutsEventsHelper::ShortcutsEventsHelper(Scripter& scripter) : scripter_(scripter) {}

std::vector<std::string> ShortcutsEventsHelper::shortcutNames() const {
    std::lock_guard lock(mutex_);
    return names_;
}

bool ShortcutsEventsHelper::reloadShortcuts() {
    std::vector<std::string> names;
    if (scripter_.folder()) {
        for (const auto& file : listScripts(*scripter_.folder() / kShortcutsFolderName)) {
            names.push_back(file.filename().string());
        }
    }
    std::lock_guard lock(mutex_);
    const bool changed = !engaged_ || names != names_;
    names_ = std::move(names);
    engaged_ = true;
    return changed;
}

bool ShortcutsEventsHelper::engageShortcuts() {
    {
        std::lock_guard lock(mutex_);
        if (engaged_) return false;
    }
    reloadShortcuts();
    return true;
}

void ShortcutsEventsHelper::run(const std::string& shortcutName, std::function<void(const std::string&)> notFound) {
    reloadShortcuts();
    const auto names = shortcutNames();
    if (!scripter_.folder() || std::find(names.begin(), names.end(), shortcutName) == names.end()) {
        if (notFound) platform::DispatchQueue::main().async([notFound, shortcutName] { notFound(shortcutName); });
        return;
    }
    scripter_.runScript(*scripter_.folder() / kShortcutsFolderName / shortcutName, {}, {});
}

}  // namespace corvix
