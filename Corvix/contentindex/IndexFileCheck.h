#pragma once
// The check an index file gets before the program first maps it in a run, and
// again whenever it may have changed behind the program's back. LMDB checks
// none of the pages it maps, so a file damaged by anything else (a stray
// write, a truncation, a failing disk) crashes every reader, every time. The
// whole file is therefore read by a child process first, the check mode of the
// text-extraction service, where a crash costs nothing; the parent only reads
// the outcome.
//
// A file need not be checked again while it is as the program left it: a
// clean close writes its state (device, inode, size, modification and change
// time) to the beside-file "<file>.clean", and the first open of the next use
// removes it, so a run that ends while the file is open leaves no mark. Any
// write by any program changes the change time, which no program can set back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvix {

// ---- The check

struct IndexFileCheck {
    enum class Verdict {
        sound,
        damaged,     // the check found a problem, or died (a signal, any exit status but those below)
        timedOut,    // the check was still reading when its time ran out; it was killed
        notChecked,  // the checker could not be started, or could not open the file
    };
    Verdict verdict = Verdict::notChecked;
    std::string description;  // why, as a sentence part; empty when sound

    // The option of the check mode: "<checker> --check-index-file FILE".
    static constexpr const char* kOption = "--check-index-file";
    // Exit statuses of the check mode.
    static constexpr int kExitSound = 0;
    static constexpr int kExitDamaged = 1;
    static constexpr int kExitUsage = 2;
    static constexpr int kExitUnreadable = 3;  // the file cannot be opened: nothing was checked

    // The time the check may take: 30 seconds, and one more for every 8 MiB of
    // the file, a slow disk's pace (an 8 GiB file gets about 17 minutes).
    static constexpr double kBaseSeconds = 30;
    static constexpr double kBytesPerSecond = 8.0 * 1024 * 1024;
    static double timeLimitSeconds(std::uint64_t fileBytes) { return kBaseSeconds + double(fileBytes) / kBytesPerSecond; }
};

// The check mode itself, run by the checker's main() in the child: reads the
// whole file (lmdb::problemInPages), prints a problem to standard error and
// answers the exit status. Leaves no core dump when the file crashes it.
int runIndexFileCheckMode(const std::string& file);

// Runs `checker` in its check mode on `file` in a child process (standard
// input /dev/null, output and error ours) and waits for it, at most
// IndexFileCheck::timeLimitSeconds() of the file's size. Any thread; blocks.
IndexFileCheck checkIndexFileInChild(const std::filesystem::path& file, const std::string& checker);
// The same with the text-extraction service as the checker, found as the
// program finds it (WordsiftLocation); notChecked when it is not found.
IndexFileCheck checkIndexFileInChild(const std::filesystem::path& file);

// ---- The mark of a clean close

// What tells one state of a file from another without reading it.
struct IndexFileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;

    // None when nothing is at the path.
    static std::optional<IndexFileState> of(const std::filesystem::path& file);
    // Five decimal numbers with single blanks and a line end; fromText reads
    // exactly that form back (none otherwise).
    std::string text() const;
    static std::optional<IndexFileState> fromText(std::string_view text);

    bool operator==(const IndexFileState&) const = default;
};

// "<file>.clean".
std::filesystem::path cleanMarkPath(const std::filesystem::path& file);
// Whether the mark beside `file` names `state`.
bool cleanMarkMatches(const std::filesystem::path& file, const IndexFileState& state);
// Writes the mark (mode 0600; not synced: a lost or torn mark only means one
// more check). A failure is ignored for the same reason.
void writeCleanMark(const std::filesystem::path& file, const IndexFileState& state);
// Removes the mark; an absent one is no failure.
void removeCleanMark(const std::filesystem::path& file);

}  // namespace corvix
