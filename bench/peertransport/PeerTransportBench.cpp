// One large file sent through the peer transport (TLS-PSK WebSocket, 64 KiB
// chunks, one in flight) over loopback, beside the same file copied through a
// plain TCP socket on loopback. Both receivers write what they get to a file
// in the same folder, so the difference is the transport's own cost.

#include "platform/foundation/MainRunLoop.h"
#include "platform/net/QVServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace {

namespace net = platform::net;

// 256 MiB: 256 shifted left by 20 bits is 268,435,456 bytes. Both throughput figures are computed
// from this constant, so the file written below must have exactly this length.
constexpr std::size_t kFileBytes = std::size_t(256) << 20;
const std::string kIdentity = "BENCH-DEVICE";

// Both benchmarks read the same source file and write below the same "incoming" folder. The
// process id in the folder name keeps two runs at the same time apart.
struct Fixture {
    std::filesystem::path folder;
    std::filesystem::path file;

    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
                 ("quorvel-bench-peertransport-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "incoming");
        file = folder / "large.bin";
        // The fixed seed gives the same bytes in every run.
        std::mt19937_64 random(1);
        std::ofstream out(file, std::ios::binary);
        std::vector<std::uint64_t> block(1 << 16);
        // A block is 65,536 words of 8 bytes, 512 KiB, so 512 passes end exactly at kFileBytes. A
        // block size that does not divide it would make the file longer than the figure reported.
        for (std::size_t written = 0; written < kFileBytes; written += block.size() * 8) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    ~Fixture() {
        // The error_code overload reports failure without a filesystem exception, which must not
        // leave a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    static Fixture& shared() {
        // Built on the first call, which both benchmarks make before their timed loop, and removed
        // at normal program exit.
        static Fixture fixture;
        return fixture;
    }
};

// Used at both ends of the connection. The callbacks only record state, which the benchmark polls
// through runUntil.
struct Receiver : net::QVConnectionDelegate {
    bool connected = false;
    int finished = 0;
    std::optional<std::string> path;
    void connectionDidChange(net::QVConnection&, net::QVSessionState state) override {
        connected = state == net::QVSessionState::connected;
    }
    void connectionDidReceive(net::QVConnection&, const net::Bytes&) override {}
    void connectionDidStartReceivingResource(net::QVConnection&, const std::string&,
                                             const std::shared_ptr<net::TransferProgress>&) override {}
    void connectionDidFinishReceivingResource(net::QVConnection&, const std::string&,
                                              const std::optional<std::string>& received,
                                              const std::optional<net::TransportError>&) override {
        // Counts failed transfers too, since the error is not looked at; path is then whatever the
        // transport passed, possibly empty.
        ++finished;
        path = received;
    }
};

struct Acceptor : net::QVServerDelegate {
    std::shared_ptr<net::QVConnection> accepted;
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
    void serverDidAccept(net::QVServer&, const std::shared_ptr<net::QVConnection>& connection) override {
        accepted = connection;
        // The delegate is set before start so that no state change is missed; the benchmark waits
        // for this receiver to become connected.
        connection->setDelegate(receiver);
        connection->start();
    }
    void serverDidNotStartListening(net::QVServer&, const net::TransportError&) override {}
};

void BM_SendResourceOverPeerTransport(benchmark::State& state) {
    auto& fixture = Fixture::shared();
    auto& loop = platform::MainRunLoop::shared();
    const net::Bytes key(net::kPskKeyBytes, 7);
    auto keys = std::make_shared<net::PskKeys>();
    // The key is captured by value, so the lookup does not depend on this function's local
    // variable.
    keys->setDeviceKeyLookup([key](const std::string& identity) -> std::optional<net::Bytes> {
        if (identity != kIdentity) return std::nullopt;
        return key;
    });
    net::ServerOptions options;
    options.bindAddress = "127.0.0.1";
    auto acceptor = std::make_shared<Acceptor>();
    auto server = net::QVServer::make(net::QVPeerID::withDisplayName("Bench"), net::QVServer::kServiceType, keys,
                                      options);
    server->setDelegate(acceptor);
    server->startListening();
    net::TransportLimits receiving;
    // Twice the file size, 512 MiB, so the limit does not stop the transfer.
    receiving.maxIncomingResourceBytes = std::int64_t(kFileBytes) * 2;
    receiving.incomingResourceFolder = (fixture.folder / "incoming").string();
    auto receiver = std::make_shared<Receiver>();
    // The port is read after startListening. The dialling side is the one that receives: the file
    // goes from the accepted connection to this client.
    auto client = net::QVConnection::dialling({"127.0.0.1", server->port()}, net::QVPeerID::withDisplayName("Phone"),
                                              {kIdentity, key}, net::TransportTls::client(), receiving);
    client->setDelegate(receiver);
    client->start();
    // Waiting for both ends keeps the handshake out of the timing and ensures that accepted is set
    // before the loop uses it.
    loop.runUntil([&] { return receiver->connected && acceptor->receiver->connected; });
    for (auto _ : state) {
        const int before = receiver->finished;
        bool sent = false;
        acceptor->accepted->sendResource(fixture.file.string(), "large.bin",
                                         [&](const std::optional<net::TransportError>&) { sent = true; });
        // Sender and receiver report separately, so both are awaited. Comparing with the count
        // taken before the send keeps an earlier iteration's finish from ending this wait.
        loop.runUntil([&] { return sent && receiver->finished > before; }, platform::Seconds(600));
        state.PauseTiming();
        // Removes the received copy with its enclosing folder, untimed, so that copies of 256 MiB
        // do not pile up.
        if (receiver->path) std::filesystem::remove_all(std::filesystem::path(*receiver->path).parent_path());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
    client->disconnect();
    server->stopListening();
    // Lets work queued by the disconnect and the stop run while the local objects still exist.
    loop.runFor(platform::Seconds(0.1));
}

void BM_CopyOverPlainTcpSocket(benchmark::State& state) {
    auto& fixture = Fixture::shared();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so bind picks a free one; getsockname then writes it back here for the
    // sender to connect to.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    for (auto _ : state) {
        // Sending needs its own thread: the socket buffers hold far less than the file, so writing
        // it all before reading would block.
        std::thread sender([&] {
            const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
            const int file = ::open(fixture.file.c_str(), O_RDONLY | O_CLOEXEC);
            std::vector<char> buffer(1 << 16);
            for (ssize_t count; (count = ::read(file, buffer.data(), buffer.size())) > 0;) {
                // A write may take only part of the buffer. If 40,000 of 65,536 bytes go out, the
                // next write starts at offset 40,000 with 25,536 left.
                for (ssize_t done = 0; done < count;) {
                    const ssize_t wrote = ::write(socket, buffer.data() + done, static_cast<std::size_t>(count - done));
                    if (wrote <= 0) break;
                    done += wrote;
                }
            }
            ::close(file);
            ::close(socket);
        });
        const int connection = ::accept(listener, nullptr, nullptr);
        const auto target = fixture.folder / "incoming" / "plain.bin";
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<char> buffer(1 << 16);
        // No length is sent; read returns 0 once the sender has closed its socket, and that ends
        // the copy.
        for (ssize_t count; (count = ::read(connection, buffer.data(), buffer.size())) > 0;) {
            if (::write(out, buffer.data(), static_cast<std::size_t>(count)) != count) break;
        }
        ::close(out);
        ::close(connection);
        // Joined before the next iteration because destroying a joinable std::thread terminates
        // the program.
        sender.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
    ::close(listener);
}

// Real time is measured because much of the work happens off the benchmark's thread or is spent
// waiting, which its CPU time would not show.
BENCHMARK(BM_SendResourceOverPeerTransport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_CopyOverPlainTcpSocket)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
    // Comes before the benchmarks because the transport one drives the shared loop from this
    // thread.
    platform::MainRunLoop::adoptCurrentThreadAsMain();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
