// Two real quorvel programs serving paired devices, and quorvel-find playing
// the device: on loopback, inside a network namespace with a private D-Bus and
// avahi-daemon, each program with folders of its own and its own files at the
// same shared path.

#include "tests/support/MountNamespace.h"
#include "tests/support/TestSupport.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/SecretStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using quorvel::testing::readFile;
using quorvel::testing::TemporaryDirectory;

// One device is paired with both computers: makeInstance stores this id and token in each
// computer's secret file, and the script hands the same two to quorvel-find through the
// environment.
constexpr const char* kClientUUID = "6B0C3F6E-2D7A-4C55-9E1B-4F2A8D3C7E10";
constexpr const char* kToken = "c2VjcmV0LXRva2VuLWZvci10aGUtdGVzdC1kZXZpY2UhIQ==";

// Runs the two programs with the environment of "$folder/<instance>", each in a
// mount namespace of its own where "$folder/<instance>/files" is seen at
// /mnt/share, then quorvel-find --peer against both. Exits 77 when the machine
// cannot give what it needs.
std::string namespaceScript() {
    // The tmpfs over /mnt lets the script create /mnt/share without touching the machine's own
    // folder. Each program is started through `exec`, so the id kept in `pids` is the program's
    // own and the later kill reaches it. quorvel-find runs outside both inner mount namespaces,
    // where /mnt/share is empty, so what it receives must have come from a computer. Its status is
    // saved before the clean-up, whose commands would overwrite it. The bus id is used only if it
    // is all digits and not 0, because `kill 0` signals the whole process group.
    return "set -u\nfolder=\"$1\"\n" + quorvel::testing::privateSystemBusScript() + R"SCRIPT(
mount -t tmpfs tmpfs /mnt && mkdir /mnt/share || exit 77
unset DBUS_SESSION_BUS_ADDRESS
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$folder/avahi.conf" >"$folder/avahi.log" 2>&1 &
avahi=$!
pids=""
for instance in a b; do
  home="$folder/$instance"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
  XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
    unshare --mount --propagation private sh -c 'mount --bind "$1" /mnt/share && exec "$2"' sh \
      "$home/files" "$QUORVEL_PROGRAM_UNDER_TEST" >"$folder/$instance.log" 2>&1 &
  pids="$pids $!"
done
HOME="$folder/device" ASAN_OPTIONS=detect_leaks=0 "$QUORVEL_FIND_UNDER_TEST" --peer \
  --client-uuid "$CLIENT_UUID" --token "$CLIENT_TOKEN" --expect 2 --browse-timeout 120 \
  --in /mnt/share --download quorveltest-common.txt --out "$folder/received" quorveltest \
  >"$folder/peer.out" 2>"$folder/peer.err"
status=$?
# Only the processes this script started, by their ids.
for pid in $pids; do kill "$pid" 2>/dev/null; done
for pid in $pids; do wait "$pid" 2>/dev/null; done
kill "$avahi" 2>/dev/null; wait "$avahi" 2>/dev/null
bus=$(cat "$folder/bus.pid" 2>/dev/null)
case "$bus" in ''|0|*[!0-9]*) ;; *) kill "$bus" 2>/dev/null ;; esac
exit $status
)SCRIPT";
}

// The parent folders are made first, since opening a stream for writing does not create them.
void writeFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// A computer's folders: its settings with network searches on and its name,
// the device's token in its keychain file, and its files.
void makeInstance(const fs::path& home, const std::string& name, const std::string& uuid,
                  const std::map<std::string, std::string>& files) {
    // These are the places the script's HOME and XDG variables point to, and they must agree with
    // it. `run` becomes the runtime directory, which the XDG rules want open to its owner only,
    // hence its mode below.
    for (const char* sub : {".config", ".cache", ".local/share", "run", "files"}) fs::create_directories(home / sub);
    ::chmod((home / "run").c_str(), 0700);
    // The standard defaults find their file through XDG_CONFIG_HOME, so it points at this
    // computer's folder while its settings are written. A variable that was unset comes back as an
    // empty one, which the XDG rules treat alike.
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    const std::string kept = previous ? previous : "";
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    // The shared object is dropped after each change of the variable. Otherwise the settings of
    // one computer could go to the folder of another, or to the test's own.
    platform::UserDefaults::resetStandard();
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("allowNetworkSearches", true);
    const std::string peer = platform::Json{{"uuid", uuid}, {"displayName", name}}.dump();
    defaults.set("localPeerID.QV", platform::Data(peer.begin(), peer.end()));
    // The settings must be on disk before the object is dropped, because a separate process reads
    // them.
    EXPECT_TRUE(defaults.synchronize());
    ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    platform::UserDefaults::resetStandard();

    platform::keychain::FileSecretStore store(home / ".local/share/com.tavistrand.Quorvel/Paired Devices.json");
    EXPECT_TRUE(store.replace("Quorvel Paired Devices", kClientUUID, kToken).ok());
    for (const auto& [file, contents] : files) writeFile(home / "files" / file, contents);
}

std::vector<platform::Json> jsonLines(const std::string& text) {
    std::vector<platform::Json> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        // Each line is a JSON document of its own, and a blank one holds none to parse.
        if (!line.empty()) lines.push_back(platform::parseJson(line));
    }
    return lines;
}

TEST(RemoteSearchEndToEndTest, ADeviceFindsEachComputersOwnFilesAndDownloadsThemWithMatchingDigests) {
    TemporaryDirectory folder;
    const fs::path root = folder.path();
    // Both computers have a file of the same name at the same shared path but with different
    // contents, 25 bytes on A and 8 on B. A download taken from the wrong computer therefore shows
    // in its size and its contents.
    makeInstance(root / "a", "Computer A", "3F1E2D4C-0000-4000-8000-00000000000A",
                 {{"quorveltest-alpha.txt", "only on A"}, {"quorveltest-common.txt", "A's copy, longer than B's"}});
    makeInstance(root / "b", "Computer B", "3F1E2D4C-0000-4000-8000-00000000000B",
                 {{"quorveltest-bravo.txt", "only on B"}, {"quorveltest-common.txt", "B's copy"}});
    ::setenv("QUORVEL_PROGRAM_UNDER_TEST", QUORVEL_PROGRAM, 1);
    ::setenv("QUORVEL_FIND_UNDER_TEST", QUORVEL_FIND_PROGRAM, 1);
    ::setenv("CLIENT_UUID", kClientUUID, 1);
    ::setenv("CLIENT_TOKEN", kToken, 1);
    const auto script = folder.write("namespace.sh", namespaceScript());
    const auto run = quorvel::testing::runScriptInNetworkNamespace(script, root);
    // Called only in failure messages, after the run, when the log files have been written.
    auto logs = [&] {
        std::string text = run.output + "\n--- device\n" + readFile(root / "peer.err");
        for (const char* instance : {"a", "b"}) text += std::string("\n--- ") + instance + "\n" + readFile(root / (std::string(instance) + ".log"));
        return text;
    };
    // A run that did not end by itself is a failure, and is ruled out before the skip below can
    // hide it.
    ASSERT_TRUE(run.exited) << logs();
    // Status 77 is the script's own sign that the machine lacks something it needs; any other
    // status but 0 fails the test.
    if (run.cannotRun || run.status == 77) {
        GTEST_SKIP() << "A private network namespace with its own avahi-daemon cannot be made here: " << run.output;
    }
    ASSERT_EQ(run.status, 0) << logs();

    // A set takes a path reported twice as one. Comparing whole sets also fails if a computer
    // reports a file that only the other one has.
    std::map<std::string, std::set<std::string>> found;  // service -> paths
    std::map<std::string, platform::Json> downloads;
    for (const auto& line : jsonLines(readFile(root / "peer.out"))) {
        const std::string service = line.at("service");
        // The output mixes two kinds of line: one with "downloaded" reports a finished download,
        // and the others are hits that carry a path.
        if (line.contains("downloaded")) {
            downloads[service] = line;
        } else {
            found[service].insert(line.at("path").get<std::string>());
        }
    }
    EXPECT_EQ(found["Computer A"], (std::set<std::string>{"/mnt/share/quorveltest-alpha.txt",
                                                           "/mnt/share/quorveltest-common.txt"}));
    EXPECT_EQ(found["Computer B"], (std::set<std::string>{"/mnt/share/quorveltest-bravo.txt",
                                                           "/mnt/share/quorveltest-common.txt"}));
    const std::map<std::string, std::string> expected = {{"Computer A", "A's copy, longer than B's"},
                                                         {"Computer B", "B's copy"}};
    for (const auto& [service, contents] : expected) {
        // Asserted before the look-up, because operator[] would add an empty entry for a computer
        // that sent nothing.
        ASSERT_EQ(downloads.count(service), 1u) << service << "\n" << logs();
        const auto& download = downloads[service];
        EXPECT_TRUE(download.at("digestsMatch").get<bool>()) << service;
        EXPECT_EQ(download.at("bytes").get<std::uintmax_t>(), contents.size()) << service;
        // "downloaded" holds the path of the received copy, so the bytes on disk are compared as
        // well as the digests the device reported.
        EXPECT_EQ(readFile(download.at("downloaded").get<std::string>()), contents) << service;
    }
}

}  // namespace
