// Browse timings of two media servers over the same folder, interleaved in one
// run: the first page of 100 children, and all children in pages of 100 as
// control points fetch them (StartingIndex advanced by NumberReturned until
// TotalMatches). Every request is a SOAP POST on a fresh connection.
//   bench_mediaserver_browse ROUNDS NAME,PORT,CONTROL-PATH,OBJECT-ID NAME,PORT,CONTROL-PATH,OBJECT-ID
// Prints the median of each figure per server and the first server's time as a
// share of the second's, and the first walk alone (nothing read before).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One server as given on the command line: NAME,PORT,CONTROL-PATH,OBJECT-ID. There is no host
// field, since exchange() connects to the loopback address.
struct Server {
    std::string name;
    int port = 0;
    std::string control;
    std::string object;
};

// Splits on commas and wants exactly four parts, so an object id that holds a comma makes five and
// is refused. An empty last field is refused too: getline yields no part after a trailing comma,
// which leaves three.
std::optional<Server> parseServer(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    if (parts.size() != 4) return std::nullopt;
    return Server{parts[0], std::atoi(parts[1].c_str()), parts[2], parts[3]};
}

// Sends one request on a new connection and returns all that comes back, headers included. If no
// connection is made the reply is empty, which element() later turns into -1.
std::string exchange(int port, const std::string& request) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The limit holds for each recv, not for the whole exchange: a server that keeps sending may
    // take longer than 30 seconds, one that falls silent ends the loop below.
    timeval limit{30, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reply;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // send may take only part of the request, so the loop goes on from the first byte not yet
        // taken.
        for (std::size_t sent = 0; sent < request.size();) {
            const ssize_t count = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) break;
            sent += static_cast<std::size_t>(count);
        }
        char buffer[65536];
        // Reads until the server closes its end. That works as the end of the answer because
        // browse() asks for "Connection: close"; on a kept-alive connection each request would
        // wait out the receive limit.
        for (ssize_t count; (count = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) {
            reply.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(socket);
    return reply;
}

// Reads the number after the first "<name>" tag, without parsing the XML. For
// "<NumberReturned>100</NumberReturned>" it skips 14 letters and 2 brackets, and atol stops at the
// next "<", giving 100. A missing tag gives -1.
long element(const std::string& reply, const std::string& name) {
    const auto at = reply.find("<" + name + ">");
    if (at == std::string::npos) return -1;
    return std::atol(reply.c_str() + at + name.size() + 2);
}

// The two counts of one Browse answer; -1 stands for a count the reply did not hold, as when the
// exchange failed.
struct Page {
    long returned = -1;
    long total = -1;
};

Page browse(const Server& server, long start, long count) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
        "<u:Browse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><ObjectID>" +
        server.object +
        "</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter><StartingIndex>" +
        std::to_string(start) + "</StartingIndex><RequestedCount>" + std::to_string(count) +
        "</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>";
    // Content-Length is the size of the finished body in bytes, so the body has to be complete
    // before the headers are put together.
    const std::string request = "POST " + server.control + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(server.port) +
                                "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
                                "SOAPACTION: \"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\"\r\n"
                                "Connection: close\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    const auto reply = exchange(server.port, request);
    return {element(reply, "NumberReturned"), element(reply, "TotalMatches")};
}

using Clock = std::chrono::steady_clock;
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes a copy on purpose: sorting the caller's vector would lose the order of the walks, and main
// still needs the first one from Figures::all. With an even number of values it gives the upper of
// the middle two, for 4 values the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Figures {
    std::vector<double> first;  // seconds per first page
    std::vector<double> all;    // seconds per walk
    // TotalMatches as the latest walk saw it; each walk overwrites it.
    long total = -1;
    bool complete = true;       // every walk returned TotalMatches items
};

// One server's share of a round: ten first pages, then one full walk. After N rounds `first` holds
// 10 * N times and `all` holds N.
void measure(const Server& server, Figures& figures) {
    for (int i = 0; i < 10; ++i) {
        const auto start = Clock::now();
        const auto page = browse(server, 0, 100);
        figures.first.push_back(since(start));
        // A folder of 40 children rightly returns 40, hence the smaller of the page size and the
        // total.
        if (page.returned != std::min<long>(100, page.total)) {
            // `complete` doubles as the "already reported" mark, so only a server's first
            // shortfall is printed, here or after the walk.
            if (figures.complete) std::fprintf(stderr, "first page: %ld of %ld returned\n", page.returned, page.total);
            figures.complete = false;
        }
    }
    const auto start = Clock::now();
    long seen = 0;
    long total = 0;
    // With 250 children the requests start at 0, 100 and 200 and return 100, 100 and 50; then seen
    // equals total and the walk ends.
    do {
        const auto page = browse(server, seen, 100);
        // Without this a server that returns nothing would be asked for the same page forever.
        // total keeps the value of the last good page, so a walk of 250 that fails on its second
        // page ends with 100 of 250 and is marked incomplete below.
        if (page.returned <= 0) break;
        seen += page.returned;
        total = page.total;
    } while (seen < total);
    figures.all.push_back(since(start));
    figures.total = total;
    // total is still 0 if the first page brought nothing, so an empty listing counts as incomplete
    // although seen equals total.
    if (seen != total || total <= 0) {
        if (figures.complete) std::fprintf(stderr, "walk: %ld of %ld returned\n", seen, total);
        figures.complete = false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ROUNDS NAME,PORT,PATH,ID NAME,PORT,PATH,ID\n", argv[0]);
        return 2;
    }
    // At least one round, also for 0 or text that is no number: the first-walk line at the end
    // reads all.front(), which needs an entry.
    const int rounds = std::max(1, std::atoi(argv[1]));
    const auto a = parseServer(argv[2]);
    const auto b = parseServer(argv[3]);
    if (!a || !b) return 2;
    Figures figuresA, figuresB;
    // Not counted: the first answer of a server may come from a cold cache.
    browse(*a, 0, 100);
    browse(*b, 0, 100);
    for (int round = 0; round < rounds; ++round) {
        // Each server goes first in every other round.
        if (round % 2 == 0) {
            measure(*a, figuresA);
            measure(*b, figuresB);
        } else {
            measure(*b, figuresB);
            measure(*a, figuresA);
        }
    }
    // Times are kept in seconds and printed in milliseconds. The ratio is first server over
    // second, so 0.50 means the first took half the time; it prints 0 when the second has no time
    // to divide by.
    const auto line = [&](const char* what, const std::vector<double>& x, const std::vector<double>& y) {
        const double mx = median(x) * 1000, my = median(y) * 1000;
        std::printf("%-28s %s %9.2f ms   %s %9.2f ms   ratio %.2f\n", what, a->name.c_str(), mx, b->name.c_str(), my,
                    my > 0 ? mx / my : 0.0);
    };
    std::printf("Browse of %ld / %ld children, median of %d rounds (first page: of %d requests)\n", figuresA.total,
                figuresB.total, rounds, rounds * 10);
    line("first page of 100", figuresA.first, figuresB.first);
    line("all, in pages of 100", figuresA.all, figuresB.all);
    // The first walk meets every file for the first time in this server's run.
    line("all, the first walk", {figuresA.all.front()}, {figuresB.all.front()});
    if (!figuresA.complete || !figuresB.complete) {
        std::printf("incomplete listing: %s %s, %s %s\n", a->name.c_str(), figuresA.complete ? "whole" : "SHORT",
                    b->name.c_str(), figuresB.complete ? "whole" : "SHORT");
        // The figures are printed even so, but the exit status tells a calling script that they
        // cover a short listing.
        return 1;
    }
    return 0;
}
