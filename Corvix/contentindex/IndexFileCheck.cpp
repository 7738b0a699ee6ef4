/*
 * Tells whether an index file can be used, either by having a child process read its pages or by
 * comparing its stat values with a mark left beside it. The child reports through its exit status;
 * the parent limits its time and turns the status into a verdict, taking an unknown ending as
 * damage. The mark is read back strictly, so an incomplete one matches nothing and leads to a
 * fresh check.
 */
#include "Corvix/contentindex/IndexFileCheck.h"

#include "Corvix/contentindex/SimpleLMDB.h"
#include "Corvix/contentindex/lmdb/PageWalk.h"
#include "Corvix/textextraction/WordsiftLocation.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/xpc/ServiceProcess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace corvix {

namespace {

// Expects the wait status of a process that has ended. A death by SIGBUS reads "the check died of
// SIGBUS"; a signal without a known abbreviation is given by number.
std::string statusText(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = ::sigabbrev_np(signal);
        return "the check died of " + (name ? "SIG" + std::string(name) : "signal " + std::to_string(signal));
    }
    return "the check ended with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

// ---- The check

int runIndexFileCheckMode(const std::string& file) {
    // A damaged file is expected to crash this process; one core file per
    // check would fill the disk of a user whose index keeps being damaged.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    bool unreadable = false;
    const auto problem = lmdb::problemInPages(file, SimpleLMDB::kMaxDBs, unreadable);
    if (!problem) return IndexFileCheck::kExitSound;
    std::fprintf(stderr, "index check of %s: %s\n", file.c_str(), problem->c_str());
    // Both cases come with a problem text, so the flag has to keep them apart: the parent reports
    // an unreadable file as not checked, not as damaged.
    return unreadable ? IndexFileCheck::kExitUnreadable : IndexFileCheck::kExitDamaged;
}

IndexFileCheck checkIndexFileInChild(const std::filesystem::path& file, const std::string& checker) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    platform::xpc::ServiceProcess::Launch launch;
    launch.executable = checker;
    launch.arguments = {IndexFileCheck::kOption, file.string()};
    std::string whyNot;
    auto child = platform::xpc::ServiceProcess::launch(launch, &whyNot);
    if (!child) return {IndexFileCheck::Verdict::notChecked, whyNot};

    // A file whose size cannot be read counts as 0 bytes and gets the base 30 seconds; one of 80
    // MiB gets 30 + 10 = 40.
    const double limit = IndexFileCheck::timeLimitSeconds(error ? 0 : size);
    if (!child->waitForExit(platform::Seconds(limit))) {
        // The status is dropped here: that of a killed child would read like a crash caused by the
        // file.
        child->end(platform::Seconds(0));
        return {IndexFileCheck::Verdict::timedOut, "the check was still reading after " +
                                                       std::to_string(static_cast<long>(limit)) + " seconds"};
    }
    const int status = child->end(platform::Seconds(0));
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
        case IndexFileCheck::kExitSound: return {IndexFileCheck::Verdict::sound, {}};
        // A checker that does not know the option has learned nothing about the file, so this must
        // not count as damage.
        case IndexFileCheck::kExitUsage: return {IndexFileCheck::Verdict::notChecked, checker + " has no check mode"};
        case IndexFileCheck::kExitUnreadable: return {IndexFileCheck::Verdict::notChecked, "the file cannot be opened"};
        // Status 1 and statuses not listed leave the switch and end as damaged, together with
        // deaths by signal.
        default: break;
        }
    }
    return {IndexFileCheck::Verdict::damaged, statusText(status)};
}

IndexFileCheck checkIndexFileInChild(const std::filesystem::path& file) {
    const auto service = WordsiftLocation::forThisProgram();
    if (!service.executable) return {IndexFileCheck::Verdict::notChecked, service.notFoundDescription()};
    return checkIndexFileInChild(file, *service.executable);
}

// ---- The mark of a clean close

std::optional<IndexFileState> IndexFileState::of(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    auto nanoseconds = [](const timespec& time) {
        // The cast comes before the multiplication to keep it in 64 bits: 1 second and 500
        // nanoseconds give 1'000'000'500.
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(time.tv_nsec);
    };
    return IndexFileState{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                          static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                          nanoseconds(info.st_ctim)};
}

std::string IndexFileState::text() const {
    return std::to_string(device) + ' ' + std::to_string(inode) + ' ' + std::to_string(size) + ' ' +
           std::to_string(modifiedNanoseconds) + ' ' + std::to_string(changedNanoseconds) + '\n';
}

std::optional<IndexFileState> IndexFileState::fromText(std::string_view text) {
    IndexFileState state;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    // Reads one number and the separator right after it, then moves `at` past both. The end is
    // tested before the separator is looked at, so a text cut off after a number fails without
    // reading beyond the view.
    auto number = [&](auto& field, char separator) {
        const auto [last, failure] = std::from_chars(at, end, field);
        if (failure != std::errc() || last == end || *last != separator) return false;
        at = last + 1;
        return true;
    };
    // The order must match text(), and && stops at the first field that fails. "1 2 3 4 5" without
    // the line end gives none, so a mark cut short is not taken for a whole one.
    const bool read = number(state.device, ' ') && number(state.inode, ' ') && number(state.size, ' ') &&
                      number(state.modifiedNanoseconds, ' ') && number(state.changedNanoseconds, '\n');
    // Anything after the line end is refused as well.
    if (!read || at != end) return std::nullopt;
    return state;
}

std::filesystem::path cleanMarkPath(const std::filesystem::path& file) { return file.string() + ".clean"; }

bool cleanMarkMatches(const std::filesystem::path& file, const IndexFileState& state) {
    std::string text;
    if (!platform::readWholeFile(cleanMarkPath(file), text)) return false;
    // A mark that does not parse is an empty optional, which never equals a state.
    return IndexFileState::fromText(text) == state;
}

void writeCleanMark(const std::filesystem::path& file, const IndexFileState& state) {
    // O_TRUNC keeps the tail of a longer old mark from surviving behind the new text; O_NOFOLLOW
    // makes the open fail on a symbolic link, so its target is not overwritten.
    const platform::FileDescriptor mark(
        ::open(cleanMarkPath(file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!mark.isOpen()) return;
    const std::string text = state.text();
    [[maybe_unused]] const ssize_t written = ::write(mark.get(), text.data(), text.size());
}

void removeCleanMark(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(cleanMarkPath(file), ignored);
}

}  // namespace corvix
