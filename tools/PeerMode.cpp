/*
 * Browses for computers, then takes them one after another through connect, authorise, search and,
 * if asked, download. The network code answers through callbacks, which PeerObserver and the
 * lambdas store in flags; runUntil turns the main loop until such a flag is set, so each step
 * reads as a plain blocking call. The steps of a PeerSession must run in that order, since each
 * uses what the earlier ones left: the channel, the disk paths, the results. Results go to
 * standard output as JSON lines, messages to standard error.
 */
#include "tools/PeerMode.h"

#include "Corvix/network/NetworkRequestChannel.h"
#include "Corvix/network/RemoteAuth.h"
#include "Corvix/network/RemoteFileServices.h"
#include "Corvix/network/RemoteSearchMessages.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/net/AvahiService.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>

namespace quorvel::tools {

namespace {

namespace fs = std::filesystem;
using corvix::NetworkRequestChannel;
using platform::Json;

constexpr platform::Seconds kReplyTimeout{30};
// Limits the polling of a search and, separately, the wait for a downloaded file.
constexpr platform::Seconds kSearchTimeout{120};

// Waiting has to turn the main loop rather than sleep, because the callbacks that make `done` true
// are run from it. Callers treat a false answer as a timeout.
bool runUntil(const std::function<bool()>& done, platform::Seconds timeout) {
    return platform::MainRunLoop::shared().runUntil(done, timeout);
}

class PeerObserver : public corvix::NetworkRequestChannelDelegate {
public:
    corvix::QVSessionState state = corvix::QVSessionState::notConnected;
    // Stays true after a drop, so a connection that comes up and is lost within one turn of the
    // loop still counts as made in connect().
    bool everConnected = false;
    std::optional<std::string> receivedFile;
    std::optional<std::string> receiveError;
    bool receiveEnded = false;
    // Set only by a reported change, unlike `state`, which starts as notConnected; a wait on it
    // therefore does not end before dialling has begun.
    bool ended = false;

    void stateChanged(corvix::QVSessionState newState) override {
        state = newState;
        if (newState == corvix::QVSessionState::connected) everConnected = true;
        if (newState == corvix::QVSessionState::notConnected) ended = true;
    }
    void fileDownloadProgress(const std::shared_ptr<platform::net::TransferProgress>&) override {}
    void fileDownloadComplete(const std::optional<corvix::Error>& error, const std::optional<std::string>& path) override {
        // Set on failure as well, so that the waiting download() stops at once and then looks at
        // receivedFile to tell the outcomes apart.
        receiveEnded = true;
        if (error) receiveError = error->localizedDescription();
        receivedFile = path;
    }
};

// One authorised exchange with one computer.
class PeerSession {
public:
    PeerSession(std::string service, const PeerOptions& options) : service_(std::move(service)), options_(options) {}

    bool connect(const platform::net::AvahiServiceBrowser::Found& found) {
        const auto key = platform::net::deriveDeviceKey(options_.token, options_.clientUUID);
        if (!key) return fail("no key can be made from the token");
        platform::net::TransportLimits limits;
        // 1 << 40 is 1,099,511,627,776 bytes (1 TiB). The cast comes first because a 32-bit int
        // cannot be shifted by 40.
        limits.maxIncomingResourceBytes = std::int64_t(1) << 40;
        if (options_.outFolder) {
            std::error_code ignored;
            fs::create_directories(*options_.outFolder, ignored);
            limits.incomingResourceFolder = *options_.outFolder;
        }
        auto connection = platform::net::QVConnection::dialling(
            {found.address, found.port}, platform::net::QVPeerID::withDisplayName("quorvel-find"),
            platform::net::ClientKey{options_.clientUUID, *key}, platform::net::TransportTls::client(), limits);
        channel_ = NetworkRequestChannel::discovered(platform::net::QVPeerID::withDisplayName(found.name), connection);
        channel_->delegate = observer_;
        channel_->connect();
        // Either outcome ends the wait, so a refused connection need not use up the 30 seconds.
        runUntil([&] { return observer_->everConnected || observer_->ended; }, kReplyTimeout);
        if (!observer_->everConnected) {
            return fail("could not connect to " + found.address + ":" + std::to_string(found.port));
        }
        return true;
    }

    // Two round trips: the computer first answers with a nonce, then receives a proof computed
    // from the token, that nonce and the client UUID. The proof is therefore tied to this
    // challenge and cannot be prepared before it arrives.
    bool authorise() {
        corvix::ChallengeRequest challenge;
        challenge.remoteClientUUID = options_.clientUUID;
        const auto challenged = ask<corvix::ChallengeRequest::Response>(challenge.encoded());
        if (!challenged) return fail("no challenge");
        corvix::AuthorizeRequest authorize;
        authorize.remoteClientUUID = options_.clientUUID;
        authorize.proof = corvix::QVAuth::proof(options_.token, challenged->nonce, options_.clientUUID);
        authorize.protocolVersion = corvix::kRemoteSearchProtocolVersion;
        const auto authorised = ask<corvix::AuthorizeRequest::Response>(authorize.encoded());
        if (!authorised) return fail("authorisation refused");
        for (const auto& disk : authorised->disks) {
            std::cerr << "quorvel-find: " << service_ << " offers " << disk.path << "\n";
            diskPaths_.push_back(disk.path);
        }
        // Folders asked for instead: below an offered disk, or refused by the computer.
        std::vector<std::string> chosen;
        for (const auto& folder : options_.folders) {
            // Only the first '=' divides. For a service called desk, "desk=/srv/a=b" gives
            // /srv/a=b, "/srv" is taken for every computer, and "attic=/srv" is passed over.
            const auto equals = folder.find('=');
            if (equals == std::string::npos) {
                chosen.push_back(folder);
            } else if (folder.substr(0, equals) == service_) {
                chosen.push_back(folder.substr(equals + 1));
            }
        }
        // When no folder applies to this computer, the disks it offered stay in place and are
        // searched whole.
        if (!chosen.empty()) diskPaths_ = std::move(chosen);
        return true;
    }

    bool search(const std::string& text) {
        corvix::StartTextSearchRequest start;
        start.text = text;
        start.diskPaths = diskPaths_;
        if (!ask<corvix::SearchStartResponse>(start.encoded())) return fail("the search did not start");
        // The limit is looked at only after a poll's items are printed and its finished flag is
        // read, so a search that ends in a late poll still succeeds. One poll may itself wait up
        // to 30 seconds, so the loop can run somewhat past 120.
        const auto deadline = std::chrono::steady_clock::now() + kSearchTimeout;
        for (;;) {
            const auto poll = ask<corvix::PollForResultsRequest::Response>(corvix::PollForResultsRequest{}.encoded());
            if (!poll) return fail("a poll was not answered");
            for (const auto& item : poll->items) {
                // Kept beyond printing because download() picks its file from this list.
                results_.push_back(item);
                std::cout << Json{{"service", service_}, {"path", item.path()}, {"uuid", item.uuid.uuidString()}}.dump()
                          << std::endl;
            }
            if (poll->searchFinished) return true;
            if (std::chrono::steady_clock::now() > deadline) return fail("the search did not finish");
            // Spaces the polls about a tenth of a second apart while the loop goes on serving the
            // connection.
            platform::MainRunLoop::shared().runFor(platform::Seconds(0.1));
        }
    }

    // Works once per session and after search(): the observer's receive flags are never reset, so
    // a second call would see the first file's outcome. Of several results with the same last path
    // component, the earliest received is taken.
    bool download(const std::string& name) {
        const auto item = std::find_if(results_.begin(), results_.end(), [&](const corvix::SearchResult& result) {
            return fs::path(result.path()).filename() == name;
        });
        if (item == results_.end()) return fail("no result named " + name);
        const std::string uuid = item->uuid.uuidString();
        corvix::DownloadFileRequest request;
        request.fileUUID = uuid;
        if (!ask<corvix::DownloadFileRequest::Response>(request.encoded())) return fail("the download was refused");
        // The reply to the request only accepts it; the file itself is announced through the
        // observer. This fails both when nothing ends within 120 seconds and when the transfer
        // ends without a file.
        if (!runUntil([&] { return observer_->receiveEnded; }, kSearchTimeout) || !observer_->receivedFile) {
            return fail("the file did not arrive" + (observer_->receiveError ? ": " + *observer_->receiveError : ""));
        }
        // Kept under the computer's name, so that two computers' files of one name stay apart.
        const fs::path kept = fs::path(*options_.outFolder) / service_ / name;
        std::error_code error;
        fs::create_directories(kept.parent_path(), error);
        // The move replaces a file already kept under that name, and it cannot cross file systems.
        fs::rename(*observer_->receivedFile, kept, error);
        if (error) return fail("the file cannot be kept: " + error.message());

        corvix::CalculateHashesRequest hashes;
        hashes.fileUUID = uuid;
        const auto reply = ask<corvix::CalculateHashesRequest::Response>(hashes.encoded());
        if (!reply) return fail("no digests");
        platform::FileDescriptor file(::open(kept.c_str(), O_RDONLY | O_CLOEXEC));
        const auto local = corvix::RemoteFileServices::digests(file.get());
        // Equal sizes plus a matching partner for each local digest mean that both sets are the
        // same. With two local digests and three sent, the size alone makes this false.
        bool match = local.has_value() && reply->results.size() == local->size();
        if (local) {
            for (const auto& [key, hex] : *local) {
                const auto sent = reply->results.find(key);
                match = match && sent != reply->results.end() && sent->second == hex;
            }
        }
        std::cout << Json{{"service", service_},
                          {"downloaded", kept.string()},
                          {"bytes", fs::file_size(kept, error)},
                          {"digestsMatch", match}}
                         .dump()
                  << std::endl;
        // fail() returns false, so a mismatch is both reported and returned here, while the file
        // stays where it was kept.
        return match || fail("the digests differ from the bytes received");
    }

    void disconnect() {
        // The channel is still null when connect() gave up before dialling, for want of a key.
        if (channel_) channel_->disconnect();
    }

private:
    bool fail(const std::string& why) {
        std::cerr << "quorvel-find: " << service_ << ": " << why << "\n";
        return false;
    }

    // Sends a request (its own encoded form; the channel sets "ROUTE" and
    // "ID") and waits for the reply of type Reply.
    template <class Reply>
    std::optional<Reply> ask(const platform::Data& request) {
        // The encoded request is parsed again to obtain its route, which send() takes as a
        // separate argument.
        const Json body = platform::parseJson(std::string(request.begin(), request.end()));
        const std::string route = body.value("ROUTE", "");
        std::optional<platform::Data> answer;
        bool answered = false;
        channel_->send(route, body.dump(), [&](const std::optional<platform::Data>& reply, const std::optional<corvix::Error>& error) {
            answered = true;
            answer = reply;
            if (error) std::cerr << "quorvel-find: " << service_ << ": " << route << ": " << error->localizedDescription() << "\n";
        });
        // A timeout and a reply without data both become nullopt, which callers take as failure of
        // the step.
        if (!runUntil([&] { return answered; }, kReplyTimeout) || !answer) return std::nullopt;
        return Reply::decode(*answer);
    }

    std::string service_;
    // Held by reference, so the options must outlive the session.
    const PeerOptions& options_;
    std::shared_ptr<NetworkRequestChannel> channel_;
    std::shared_ptr<PeerObserver> observer_ = std::make_shared<PeerObserver>();
    std::vector<std::string> diskPaths_;
    std::vector<corvix::SearchResult> results_;
};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace

int runPeer(const DriverOptions& options) {
    const PeerOptions& peer = options.peer;
    // The errors are reported with each step, not shown in windows.
    NetworkRequestChannel::setErrorAlert([](const std::string&, const corvix::Error&) {});
    // Declared before the browser so that it is destroyed after it, as the browser's callback
    // writes here. Being a map, it has the computers visited in order of name, not of discovery.
    std::map<std::string, platform::net::AvahiServiceBrowser::Found> found;
    auto browser = platform::net::AvahiServiceBrowser::make(
        "_quorvel._tcp",
        [&](const platform::net::AvahiServiceBrowser::Found& service) {
            if (!peer.services.empty() &&
                std::find(peer.services.begin(), peer.services.end(), service.name) == peer.services.end()) {
                return;
            }
            // The first announcement of a name wins; a repeat, perhaps with another address, is
            // neither stored nor counted towards --expect.
            if (found.emplace(service.name, service).second) {
                std::cerr << "quorvel-find: found " << service.name << " at " << service.address << ":" << service.port
                          << "\n";
            }
        },
        [](const std::string&) {});
    if (!browser) {
        std::cerr << "quorvel-find: cannot browse the local network\n";
        return kExitPeerFailure;
    }
    // With --expect 2 the wait ends as soon as a second distinct name is stored, otherwise after
    // the browse time.
    runUntil([&] { return found.size() >= peer.expectServices; }, platform::Seconds(peer.browseSeconds));
    if (found.size() < peer.expectServices) {
        std::cerr << "quorvel-find: found " << found.size() << " of " << peer.expectServices << " computers\n";
        return kExitPeerFailure;
    }
    const std::string query = joined(options.queryWords);
    bool allWell = true;
    // The browser is still alive while sessions turn the loop, so entries may be added during this
    // iteration. Inserting into a std::map leaves its iterators valid; a container without that
    // guarantee would break here.
    for (const auto& [name, service] : found) {
        PeerSession session(name, peer);
        // The first failed step skips the rest for this computer only. The next one is still
        // tried, and a single failure is enough to decide the exit status.
        const bool done = session.connect(service) && session.authorise() && session.search(query) &&
                          (!peer.download || session.download(*peer.download));
        allWell = allWell && done;
        session.disconnect();
    }
    return allWell ? kExitSuccess : kExitPeerFailure;
}

}  // namespace quorvel::tools
