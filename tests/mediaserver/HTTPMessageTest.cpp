/*
 * Checks how HTTP messages are read, framed and written, with no socket involved.
 * QVHTTPMessage::parse takes a text that is already whole, while HTTPIncomingConnection collects
 * bytes, reports incomplete until the framing is satisfied, and then delivers a complete message
 * or aborts. One HTTPIncomingConnection takes one request here: bytes behind it stay in leftover()
 * and go to a new object. The larger tests are tables run with a fresh object per row, so rows do
 * not influence each other and a new case is one more row.
 */
#include "Corvix/mediaserver/HTTPMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace corvix::mediaserver {
namespace {

using Result = QVHTTPMessage::ParseResult;

const char* name(Result result) {
    switch (result) {
        case Result::valid: return "valid";
        case Result::complete: return "complete";
        case Result::incomplete: return "incomplete";
        case Result::abort: return "abort";
    }
    return "?";
}

// A request of exactly `size` bytes: a GET whose padding header fills it up.
std::string requestOfSize(std::size_t size) {
    // These fixed parts take 33 bytes and end takes 4, so size must be at least 37; below that the
    // unsigned subtraction for pad wraps around to a huge length.
    std::string start = "GET /x HTTP/1.1\r\nHost: h\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    std::string pad(size - start.size() - end.size(), 'a');
    // Lines are bounded too: spread the padding over several headers.
    std::string request = start;
    // Counts the 9 bytes of each separator along with the padding, because they take up room in
    // the request too. For a size of 65536, pad holds 65499 bytes: eight rounds use 8 * 7999 =
    // 63992, and the last header gets the remaining 1507.
    std::size_t written = 0;
    while (pad.size() - written > 8000) {
        request += pad.substr(written, 7990) + "\r\nX-Pad: ";
        written += 7990 + 9;
    }
    request += std::string(size - request.size() - end.size(), 'a') + end;
    return request;
}

// A repeated header is joined with ", ", a missing one reads as an empty string, and url() drops
// the query. A request carries status code 0.
TEST(HTTPMessageTest, ParsesARequestAndLooksHeadersUpWhateverTheirCase) {
    const auto parsed = QVHTTPMessage::parse(
        "POST /ContentDirectory/control?x=1 HTTP/1.1\r\nHOST: 10.0.0.2:8200\r\nsoapaction: \"urn:a#Browse\"\r\n"
        "Content-Length: 4\r\nX-Twice: a\r\nx-twice: b\r\n\r\nbody");
    ASSERT_EQ(parsed.result, Result::valid);
    const auto& message = *parsed.message;
    EXPECT_EQ(message.method(), "POST");
    EXPECT_EQ(message.url(), "/ContentDirectory/control");
    EXPECT_EQ(message.statusCode, 0);
    EXPECT_EQ(message["SOAPACTION"], "\"urn:a#Browse\"");
    EXPECT_EQ(message["Host"], "10.0.0.2:8200");
    EXPECT_EQ(message["X-Twice"], "a, b");
    EXPECT_EQ(message["Missing"], "");
    EXPECT_EQ(message.contentLength(), 4);
    EXPECT_EQ(message.bodyString(), "body");
    // An absolute target is reduced to its path, and the * of M-SEARCH becomes an empty url.
    EXPECT_EQ(QVHTTPMessage::parse("GET http://h:1/a/b?q HTTP/1.1\r\n\r\n").message->url(), "/a/b");
    EXPECT_EQ(QVHTTPMessage::parse("M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\n\r\n").message->url(), "");
}

// An unreadable length yields 0, the same as a declared 0, so contentLength() alone cannot tell
// the two apart. A minus sign is honoured, which means callers can receive a negative number.
// Overflow does not clamp: twenty nines give 0, while INT64_MAX still fits.
TEST(HTTPMessageTest, DeclaredLengthReadsOnlyPlainDecimals) {
    const struct {
        const char* value;
        std::int64_t length;
    } cases[] = {{"12", 12}, {"+5", 5}, {"-5", -5}, {"abc", 0}, {"", 0}, {"+", 0}, {" 5", 0},
                 {"1.5", 0}, {"99999999999999999999", 0}, {"9223372036854775807", INT64_MAX}};
    for (const auto& c : cases) {
        const QVHTTPMessage message(200, {{"content-length", c.value}}, std::nullopt, "", "");
        EXPECT_EQ(message.contentLength(), c.length) << c.value;
    }
}

// data() decides the framing headers itself. It writes Connection: close even over a caller's
// keep-alive, drops headers with an empty value, and takes Content-Length from the body: the 4
// bytes of <a/> win over the passed 999. The comparisons are exact, so the order of the lines is
// fixed too.
TEST(HTTPMessageTest, SerialisesWithTheReasonPhraseAndLeavesEmptyHeadersOut) {
    EXPECT_EQ(*QVHTTPMessage(500, {}, std::nullopt, "", "").data(),
              "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n");
    QVHTTPMessage partial(206, {{"Content-Range", ""}, {"Accept-Ranges", "bytes"}, {"Connection", "keep-alive"}},
                          std::nullopt, "", "");
    EXPECT_EQ(*partial.data(), "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n");
    QVHTTPMessage document(200, {{"Content-Length", "999"}}, std::string("<a/>"), "", "");
    document.contentType = "text/xml; charset=\"utf-8\"";
    EXPECT_EQ(*document.data(),
              "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\nContent-Type: text/xml; "
              "charset=\"utf-8\"\r\n\r\n<a/>");
    // A caller's value cannot start a header line of its own.
    QVHTTPMessage injected(200, {{"X-Name", "a\r\nSet-Cookie: b"}}, std::nullopt, "", "");
    // The name must be gone altogether; a value that had merely lost its line break would still
    // contain it.
    EXPECT_EQ(injected.data()->find("Set-Cookie"), std::string::npos);
}

// The header is resolved against a file of 1000 bytes with both ends inclusive, so an open end
// becomes 999 and a suffix of 500 starts at 1000 - 500 = 500. A range past the end comes back
// unchanged, as 5000-5999 shows, so the caller has to compare it with the size. A suffix of 0 is
// understood but empty, which differs from nullopt.
TEST(HTTPMessageTest, ReadsTheRangeHeader) {
    using Range = QVHTTPMessage::ByteRangeDetails;
    const struct {
        const char* value;
        std::optional<Range> range;
    } cases[] = {
        {"bytes=100-", Range{100, 999}}, {"bytes=0-", Range{0, 999}},        {"bytes=100-199", Range{100, 199}},
        {"bytes=5000-5999", Range{5000, 5999}}, {"bytes=-", std::nullopt},
        {"bytes=x-5", std::nullopt},     {"bytes=0-1,5-6", std::nullopt},     {"items=0-5", std::nullopt},
        {"bytes=1 -5", std::nullopt},
        // The last n bytes: all of a smaller file; none at all for n = 0.
        {"bytes=-500", Range{500, 999}}, {"bytes=-1000", Range{0, 999}}, {"bytes=-5000", Range{0, 999}},
        {"bytes=-0", Range{1000, 999}},  {"bytes=--5", std::nullopt},      {"bytes=-+5", std::nullopt},
        {"bytes=-5x", std::nullopt},
    };
    for (const auto& c : cases) {
        const QVHTTPMessage message(0, {{"range", c.value}}, std::nullopt, "GET", "/");
        EXPECT_EQ(message.httpRangeField(1000), c.range) << c.value;
    }
    EXPECT_EQ(QVHTTPMessage(0, {}, std::nullopt, "GET", "/").httpRangeField(1000), std::nullopt);
    // Both ends count: 199 - 100 + 1 = 100. The outer parentheses keep the macro from splitting
    // its arguments at the comma inside the braces.
    EXPECT_EQ((Range{100, 199}.length()), 100);
}

// Single bytes put a break at each possible place, even between \r and \n or inside a chunk size.
// A result other than incomplete before the last byte would mean the end was recognised too early.
TEST(HTTPMessageTest, ARequestArrivingByteByByteCompletesOnlyWithItsWholeBody) {
    const std::string request = "POST /c HTTP/1.1\r\nHost: h\r\nContent-Length: 12\r\n\r\nhello world!";
    HTTPIncomingConnection connection;
    for (std::size_t i = 0; i + 1 < request.size(); ++i) {
        ASSERT_EQ(connection.processIncomingData(request.substr(i, 1)).result, Result::incomplete) << i;
    }
    const auto done = connection.processIncomingData(request.substr(request.size() - 1));
    ASSERT_EQ(done.result, Result::complete);
    EXPECT_EQ(done.message->bodyString(), "hello world!");

    // Chunks decoded as they come, whatever the pieces they arrive in.
    const std::string chunked =
        "POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1\r\n \r\n6\r\nworld!\r\n0\r\n\r\n";
    // The chunks of 5, 1 and 6 bytes add up to the same 12-byte body. Completion comes with the \n
    // of the empty line behind the 0 chunk, not with the 0 itself.
    HTTPIncomingConnection dripped;
    for (std::size_t i = 0; i + 1 < chunked.size(); ++i) {
        ASSERT_EQ(dripped.processIncomingData(chunked.substr(i, 1)).result, Result::incomplete) << i;
    }
    const auto decoded = dripped.processIncomingData(chunked.substr(chunked.size() - 1));
    ASSERT_EQ(decoded.result, Result::complete);
    EXPECT_EQ(decoded.message->bodyString(), "hello world!");
}

// Each request, fed whole to a fresh buffer, and what the buffer makes of it.
TEST(HTTPMessageTest, BoundsAndFramingOfRequests) {
    constexpr std::size_t kLimit = HTTPRequestLimits::kMaxContentSize;
    ASSERT_EQ(kLimit, 65536u);
    ASSERT_EQ(requestOfSize(kLimit).size(), kLimit);
    ASSERT_EQ(requestOfSize(kLimit + 1).size(), kLimit + 1);
    // A declared length of 65537 or a chunk size of FFFFFFFF aborts before such a body arrives,
    // while garbage without a line end still counts as incomplete. Strings with a zero byte pass
    // their length, such as 9 for five bytes and two line ends, because a plain literal would stop
    // at the zero. The literal after \x01 is split so that b is not read as another hex digit.
    const struct {
        const char* what;
        std::string bytes;
        Result result;
        // nullptr leaves the body unchecked, whereas an empty string requires an empty body.
        const char* body;
    } cases[] = {
        {"a GET without a body", "GET / HTTP/1.1\r\nHost: h\r\n\r\n", Result::complete, ""},
        {"headers not finished", "GET / HTTP/1.1\r\nHost: h\r\n", Result::incomplete, nullptr},
        {"exactly 64 KiB", requestOfSize(kLimit), Result::complete, ""},
        {"a byte more", requestOfSize(kLimit + 1), Result::abort, nullptr},
        {"a second request behind the first", "GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n", Result::complete, ""},
        {"more body than declared", "POST / HTTP/1.1\r\nContent-Length: 12\r\n\r\n12345678901234567890",
         Result::complete, "123456789012"},
        {"a negative length", "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", Result::abort, nullptr},
        {"a length of letters", "POST / HTTP/1.1\r\nContent-Length: five\r\n\r\nabcde", Result::abort, nullptr},
        {"a length beyond the limit", "POST / HTTP/1.1\r\nContent-Length: 65537\r\n\r\n", Result::abort, nullptr},
        {"two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         Result::abort, nullptr},
        {"an overlong line", "GET /" + std::string(8200, 'a') + " HTTP/1.1\r\n", Result::abort, nullptr},
        {"an overlong header line", "GET / HTTP/1.1\r\nX: " + std::string(8200, 'a') + "\r\n\r\n", Result::abort,
         nullptr},
        {"too many header lines", "GET / HTTP/1.1\r\n" + [] {
             std::string lines;
             // Seventy such lines come to about 550 bytes, so it is their number and not their
             // size that causes the abort.
             for (int i = 0; i < 70; ++i) lines += "X" + std::to_string(i) + ": v\r\n";
             return lines;
         }(), Result::abort, nullptr},
        {"binary garbage with an empty line", std::string("\x16\x03\x01\x00\xff\r\n\r\n", 9), Result::abort, nullptr},
        {"binary garbage still arriving", std::string("\x16\x03\x01\x00\xff", 5), Result::incomplete, nullptr},
        {"no version", "GET /\r\n\r\n", Result::abort, nullptr},
        {"another protocol version", "GET / HTTP/2.0\r\n\r\n", Result::abort, nullptr},
        {"a blank before the colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", Result::abort, nullptr},
        {"a folded header line", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", Result::abort, nullptr},
        {"a control byte in a value", std::string("GET / HTTP/1.1\r\nX: a\x01" "b\r\n\r\n"), Result::abort, nullptr},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
         Result::complete, "hello world"},
        {"chunked, capital hex", "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n",
         Result::complete, "0123456789"},
        {"chunked, last chunk missing", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
         Result::incomplete, nullptr},
        {"chunked, a size that is not hex", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n",
         Result::abort, nullptr},
        {"chunked, a negative size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n",
         Result::abort, nullptr},
        {"chunked, a size beyond the limit",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\nhello\r\n", Result::abort, nullptr},
        {"chunked, a chunk extension", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n",
         Result::abort, nullptr},
        {"chunked, a chunk longer than its size",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhello\r\n0\r\n\r\n", Result::abort, nullptr},
        {"chunked, bytes after the last chunk",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET / HTTP/1.1\r\n\r\n", Result::complete,
         ""},
        {"chunked, no empty line after the last chunk",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: trailer\r\n\r\n", Result::abort, nullptr},
        {"chunked with a Content-Length",
         "POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         Result::abort, nullptr},
        {"another transfer coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
         Result::abort, nullptr},
    };
    for (const auto& c : cases) {
        HTTPIncomingConnection connection;
        const auto processed = connection.processIncomingData(c.bytes);
        EXPECT_EQ(processed.result, c.result) << c.what << ": " << name(processed.result);
        // Without the test for a message, a row that wrongly fails to complete would dereference
        // an empty one instead of just being reported above.
        if (c.body != nullptr && processed.message) {
            EXPECT_EQ(processed.message->bodyString(), c.body) << c.what;
        }
    }
}

// Pipelined requests: what follows a complete request is the start of the next
// one, whatever framed the first.
TEST(HTTPMessageTest, BytesBehindARequestAreKeptForTheNext) {
    const std::string next = "GET /next HTTP/1.1\r\nHost: h\r\n\r\n";
    const struct {
        const char* what;
        std::string first;
    } cases[] = {
        {"no body", "GET / HTTP/1.1\r\nHost: h\r\n\r\n"},
        {"a Content-Length body", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"},
        {"a chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        HTTPIncomingConnection connection;
        const auto first = connection.processIncomingData(c.first + next);
        ASSERT_EQ(first.result, Result::complete) << c.what;
        // One byte too many or too few taken by the framing of the first request would spoil the
        // start of the next, so the match is exact.
        EXPECT_EQ(connection.leftover(), next) << c.what;
        HTTPIncomingConnection following;
        const auto second = following.processIncomingData(connection.leftover());
        ASSERT_EQ(second.result, Result::complete) << c.what;
        EXPECT_EQ(second.message->url(), "/next") << c.what;
        EXPECT_EQ(following.leftover(), "") << c.what;
    }
}

// The version decides first: HTTP/1.0 closes even when it asks for keep-alive. For HTTP/1.1 the
// Connection value is a list of tokens compared without case, so "TE, Close" closes, while
// "closed" is a different token and does not.
TEST(HTTPMessageTest, OnlyHTTP11RequestsWithoutCloseKeepTheirConnection) {
    const struct {
        std::string request;
        bool keeps;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nConnection: TE, Close\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nConnection: closed\r\n\r\n", true},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        HTTPIncomingConnection connection;
        const auto processed = connection.processIncomingData(c.request);
        ASSERT_EQ(processed.result, Result::complete) << c.request;
        EXPECT_EQ(processed.message->keepsConnection(), c.keeps) << c.request;
    }
    // The body repeats the header line that keepingConnection() removes. The header has to go and
    // the body has to stay, with its length of 17 characters plus the line end, 19.
    const std::string reply = *QVHTTPMessage(200, {{"Content-Type", "text/plain"}}, std::string("Connection: close\r\n"), "", "").data();
    EXPECT_EQ(QVHTTPMessage::keepingConnection(reply),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 19\r\n\r\nConnection: close\r\n");
}

// Case counts. HEAD and SUBSCRIBE have no HTTPMethod, so a caller must handle nullopt for requests
// that are valid HTTP.
TEST(HTTPMessageTest, MethodsMatchTheirRawTextExactly) {
    EXPECT_EQ(httpMethodFromRawValue("GET"), HTTPMethod::get);
    EXPECT_EQ(httpMethodFromRawValue("soapAction"), HTTPMethod::soapAction);
    for (const char* other : {"get", "HEAD", "SUBSCRIBE", ""}) {
        EXPECT_EQ(httpMethodFromRawValue(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace corvix::mediaserver
