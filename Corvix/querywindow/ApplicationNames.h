#pragma once
// What name words of the query field complete to: the names the desktop shows
// for the installed applications (a desktop entry's Name, not its file name).
//
// The entries are read off the main thread, and the sorted list is kept: the
// field asks on every keystroke and gets what was read last (nothing before
// the first reading has ended). Asked again after kRereadAfter, it reads
// again, so entries the listing has learnt of meanwhile join (its folders are
// listed once a run; a search for applications finds newly installed ones);
// an entry file is read once per run.

#include "platform/foundation/Clock.h"
#include "platform/foundation/OperationQueue.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

class ShowAppsCommandDataSource;

class ApplicationNames {
public:
    static constexpr platform::Seconds kRereadAfter{60};
    // The Name of each entry file read so far by path; empty for an entry hidden from menus.
    using EntryNames = std::map<std::string, std::string>;

    // The names of the program's application listing. Main thread.
    static ApplicationNames& shared();

    explicit ApplicationNames(std::shared_ptr<ShowAppsCommandDataSource> source);
    ~ApplicationNames();
    ApplicationNames(const ApplicationNames&) = delete;
    ApplicationNames& operator=(const ApplicationNames&) = delete;

    // The names read last, each once, sorted; starts a reading when none has
    // started yet or the last one started kRereadAfter ago or more. Main thread.
    const std::vector<std::string>& names();
    // A reading has started and its names have not arrived yet. Main thread.
    bool isReading() const;

    // The names of every application entry `source` has gathered (once the
    // start-up gathering has ended), each once, sorted; entries hidden from
    // menus (NoDisplay) are left out. Reads only the entries `known` lacks.
    // Not the main thread.
    static std::vector<std::string> read(ShowAppsCommandDataSource& source, EntryNames& known);

private:
    struct State;
    std::shared_ptr<ShowAppsCommandDataSource> source_;
    // The names and the reading flag belong to the main thread, the entry
    // names to the reading, which runs on queue_, one at a time.
    std::shared_ptr<State> state_;
    std::optional<platform::MonotonicTime> lastReading_;
    std::unique_ptr<platform::OperationQueue> queue_;
};

}  // namespace corvix
