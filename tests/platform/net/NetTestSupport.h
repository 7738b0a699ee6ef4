#pragma once
// Both ends of the peer transport on 127.0.0.1 in one process: a listener whose
// accepted connections record what they are told, a dialling connection that
// records the same, and a bare WebSocket peer on the same TLS stack that sends
// whatever frames a test wants.

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/net/QVServer.h"
#include "tests/support/TestSupport.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::net::testing {

inline const std::string kDeviceIdentity = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
inline const std::string kDeviceToken = "c2VjcmV0LXRva2VuLW9mLXRoZS10ZXN0LWRldmljZSE=";
inline const std::string kPairingIdentity = "QVPAIR1";

inline Bytes pairingKey() { return Bytes(kPskKeyBytes, 0x5a); }
inline Bytes deviceKey() { return *deriveDeviceKey(kDeviceToken, kDeviceIdentity); }

inline std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// What one connection told its delegate, in order. Main thread.
class Recorder : public QVConnectionDelegate {
public:
    struct Finished {
        std::string name;
        std::optional<std::string> path;
        std::optional<TransportError> error;
    };
    std::vector<QVSessionState> states;
    std::vector<std::string> messages;
    std::vector<std::string> started;
    std::vector<Finished> finished;

    void connectionDidChange(QVConnection&, QVSessionState state) override { states.push_back(state); }
    void connectionDidReceive(QVConnection&, const Bytes& message) override { messages.push_back(text(message)); }
    void connectionDidStartReceivingResource(QVConnection&, const std::string& name,
                                             const std::shared_ptr<TransferProgress>&) override {
        started.push_back(name);
    }
    void connectionDidFinishReceivingResource(QVConnection&, const std::string& name,
                                              const std::optional<std::string>& path,
                                              const std::optional<TransportError>& error) override {
        finished.push_back({name, path, error});
    }

    bool is(QVSessionState state) const { return !states.empty() && states.back() == state; }
    bool ended() const { return is(QVSessionState::notConnected) && states.size() > 1; }
    bool everConnected() const {
        for (auto state : states) {
            if (state == QVSessionState::connected) return true;
        }
        return false;
    }
};

// Starts every accepted connection with a Recorder of its own.
class Acceptor : public QVServerDelegate {
public:
    struct Accepted {
        std::shared_ptr<QVConnection> connection;
        std::shared_ptr<Recorder> recorder;
    };
    std::vector<Accepted> accepted;
    std::vector<TransportError> failures;

    void serverDidAccept(QVServer&, const std::shared_ptr<QVConnection>& connection) override {
        auto recorder = std::make_shared<Recorder>();
        connection->setDelegate(recorder);
        connection->start();
        accepted.push_back({connection, recorder});
    }
    void serverDidNotStartListening(QVServer&, const TransportError& error) override { failures.push_back(error); }
};

// Collects system-log lines while it lives.
class LogCapture {
public:
    LogCapture() {
        setSystemLogSink([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { setSystemLogSink(nullptr); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(std::string_view part) const {
        for (const auto& line : lines()) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A listener on 127.0.0.1 that knows the pairing key and one paired device.
struct ServerFixture {
    std::shared_ptr<PskKeys> keys = std::make_shared<PskKeys>();
    std::shared_ptr<Acceptor> acceptor = std::make_shared<Acceptor>();
    std::shared_ptr<QVServer> server;

    explicit ServerFixture(TransportLimits limits = {}, std::size_t maxConnections = 32) {
        keys->setPairingKey(kPairingIdentity, pairingKey());
        keys->setDeviceKeyLookup([](const std::string& identity) -> std::optional<Bytes> {
            if (identity != kDeviceIdentity) return std::nullopt;
            return deviceKey();
        });
        ServerOptions options;
        options.bindAddress = "127.0.0.1";
        options.limits = limits;
        options.maxConnections = maxConnections;
        server = QVServer::make(QVPeerID::withDisplayName("Test Computer"), QVServer::kServiceType, keys, options);
        server->setDelegate(acceptor);
        server->startListening();
    }
    ~ServerFixture() { server->stopListening(); }

    Acceptor::Accepted& waitForAccepted(std::size_t count = 1) {
        quorvel::testing::runMainUntil([&] { return acceptor->accepted.size() >= count; });
        return acceptor->accepted.at(count - 1);
    }
};

// A dialling connection on the transport's own stack.
struct Client {
    std::shared_ptr<QVConnection> connection;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    Client(std::uint16_t port, ClientKey key, ClientTlsOptions tls = {}, TransportLimits limits = {}) {
        connection = QVConnection::dialling({"127.0.0.1", port}, QVPeerID::withDisplayName("Test Phone"),
                                            std::move(key), TransportTls::client(tls), limits);
        connection->setDelegate(recorder);
        connection->start();
    }
    ~Client() { connection->disconnect(); }
};

// A bare WebSocket peer over the same TLS stack, driven synchronously from the
// test thread, for frames the transport itself never sends.
class RawPeer {
public:
    using Stream = boost::beast::websocket::stream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>>;

    RawPeer(std::uint16_t port, ClientKey key, ClientTlsOptions options = {})
        : tls_(TransportTls::client(options)), stream_(io_, tls_->context()), port_(port) {
        facts_.clientKey = std::move(key);
        TransportTls::attach(stream_.next_layer().native_handle(), &facts_);
    }

    // TCP, TLS and WebSocket handshakes; false when any fails. The handshakes
    // run on a thread of their own while the main queue is pumped, as the
    // accepting side starts its connection there.
    bool connect() {
        auto handshakes = std::async(std::launch::async, [this] {
            boost::beast::error_code error = connectTcp();
            if (!error) stream_.next_layer().handshake(boost::asio::ssl::stream_base::client, error);
            if (!error) stream_.handshake("127.0.0.1", "/", error);
            return !error;
        });
        quorvel::testing::runMainUntil(
            [&] { return handshakes.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return handshakes.get();
    }
    // Only the TCP connection, nothing on it.
    bool connectTcpOnly() { return !connectTcp(); }
    // Connections made after this come from `address` (one of 127.0.0.0/8), as
    // from another host.
    void comeFrom(std::string address) { sourceAddress_ = std::move(address); }

    bool sendText(std::string_view text) {
        boost::beast::error_code error;
        stream_.text(true);
        stream_.write(boost::asio::buffer(text.data(), text.size()), error);
        return !error;
    }
    bool sendBinary(const Bytes& payload) {
        boost::beast::error_code error;
        stream_.binary(true);
        stream_.write(boost::asio::buffer(payload), error);
        return !error;
    }
    bool sendHello() { return sendText(R"({"kind":"hello","peer":{"uuid":"RAW","displayName":"Raw Peer"}})"); }

    struct Frame {
        bool text = false;
        Bytes bytes;
    };
    // The next whole message; none once the connection has ended.
    std::optional<Frame> read() {
        boost::beast::flat_buffer buffer;
        boost::beast::error_code error;
        stream_.read(buffer, error);
        if (error) return std::nullopt;
        const auto data = buffer.cdata();
        const auto* begin = static_cast<const std::uint8_t*>(data.data());
        return Frame{stream_.got_text(), Bytes(begin, begin + data.size())};
    }
    void close() {
        boost::beast::error_code ignored;
        boost::beast::get_lowest_layer(stream_).close(ignored);
    }

private:
    boost::beast::error_code connectTcp() {
        boost::beast::error_code error;
        auto& socket = boost::beast::get_lowest_layer(stream_);
        if (!sourceAddress_.empty()) {
            socket.open(boost::asio::ip::tcp::v4(), error);
            if (!error) socket.bind({boost::asio::ip::make_address(sourceAddress_), 0}, error);
            if (error) return error;
        }
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, error);
        return error;
    }

    boost::asio::io_context io_;
    std::string sourceAddress_;
    std::shared_ptr<TransportTls> tls_;
    HandshakeFacts facts_;
    Stream stream_;
    std::uint16_t port_;
};

}  // namespace platform::net::testing
