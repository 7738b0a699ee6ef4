#pragma once
// One HTTP/1.1 message of the media server, request or reply: the parser that
// reads a request from the bytes buffered so far, the serialiser that writes a
// reply, the reading of the Range header, and the per-connection request buffer
// that decides when a request is complete. The same parser reads SSDP search
// datagrams. Bytes are held in std::string.
//
// Everything the network hands in is outside input: lines, header counts and
// the whole request are bounded, and anything that does not read as a request
// is refused rather than guessed at.

#include "platform/foundation/OpenBelow.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvix::mediaserver {

// Header fields in the order they were set or received. Names keep their
// spelling; lookups ignore case.
using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

enum class HTTPMethod { get, post, soapAction, unknown };

// "GET", "POST", "soapAction", "unknown".
std::string_view rawValue(HTTPMethod method);
// Exact, case-sensitive; none for any other text ("get", "HEAD", "SUBSCRIBE").
std::optional<HTTPMethod> httpMethodFromRawValue(std::string_view text);

// The decimal reading of header numbers: an optional sign, then digits only,
// within 64 bits. None for anything else.
std::optional<std::int64_t> parseDecimal(std::string_view text);

class QVHTTPMessage {
public:
    struct ByteRangeDetails {
        std::int64_t start = 0;
        std::int64_t end = 0;  // inclusive
        std::int64_t length() const { return end - start + 1; }
        bool operator==(const ByteRangeDetails&) const = default;
    };

    // contentLength is taken from a "Content-Length" header (0 when absent or not
    // a number); contentType starts as none.
    QVHTTPMessage(std::int64_t status, HTTPHeaders headers, std::optional<std::string> body, std::string method,
                  std::string url);

    std::int64_t statusCode = 200;
    std::optional<std::string> contentType;

    std::int64_t contentLength() const { return contentLength_; }
    const std::optional<std::string>& bodyData() const { return bodyData_; }
    const HTTPHeaders& headers() const { return headers_; }
    const std::string& method() const { return method_; }
    // The path of the request target, without the query; empty when there is none.
    const std::string& url() const { return url_; }
    // A request's protocol version, "HTTP/1.1" or "HTTP/1.0"; empty for a reply.
    const std::string& version() const { return version_; }
    // Whether the connection may carry another request after this one's answer:
    // an HTTP/1.1 request that does not ask for "Connection: close". HTTP/1.0
    // connections end with their answer.
    bool keepsConnection() const;

    // The value of a header, names compared without regard to case; empty text
    // when it is missing.
    std::string operator[](std::string_view name) const;
    bool hasHeader(std::string_view name) const;

    // The serialised reply: status line with the standard reason phrase, the
    // headers whose value is not empty, "Connection: close", Content-Type and
    // Content-Length, the empty line, the body. Never fails here; optional for
    // callers that treat a missing reply.
    std::optional<std::string> data() const;

    // The byte range asked for by the Range header ("bytes=a-b", "bytes=a-", or
    // the last n bytes, "bytes=-n"), or none. The bounds of the first two forms
    // are not compared with the file size here; the last n bytes of a smaller
    // file are all of it, and "bytes=-0" gives a range that ends before it starts.
    std::optional<ByteRangeDetails> httpRangeField(std::int64_t fileSize) const;

    // The body as text; none without a body or when it is not valid UTF-8.
    std::optional<std::string> bodyString() const;

    std::string debugDescription() const;

    // Gives a message its decoded body (chunked framing removed).
    QVHTTPMessage withBody(std::string body) const;

    // A serialised reply made to keep its connection: the "Connection: close"
    // line that data() writes is taken out of the header block. HTTP/1.1 keeps
    // a connection unless a side says otherwise.
    static std::string keepingConnection(std::string reply);

    // The numeric address of the peer that sent a request; empty when unknown
    // (set by the server when the request is complete).
    const std::string& remoteAddress() const { return remoteAddress_; }
    void setRemoteAddress(std::string address) { remoteAddress_ = std::move(address); }

    enum class ParseResult;
    // Defined below the class.
    struct Processed;
    static Processed parse(std::string_view bytes);

private:
    std::int64_t contentLength_ = 0;
    std::optional<std::string> bodyData_;
    HTTPHeaders headers_;
    std::string method_;
    std::string url_;
    std::string version_;
    std::string remoteAddress_;
};

// The outcome of reading request bytes.
enum class QVHTTPMessage::ParseResult {
    valid,       // request line and header block read; the body may still be short
    complete,    // the whole request, body included (only the request buffer gives it)
    incomplete,  // more bytes are needed
    abort,       // give up on this request: it is malformed or too large
};

struct QVHTTPMessage::Processed {
    ParseResult result = ParseResult::incomplete;
    std::optional<QVHTTPMessage> message;  // for valid and complete
};

using QVProcessResult = QVHTTPMessage::Processed;

// What a handler answers: a file to stream, complete reply bytes, or nothing.
//
// A file is opened by whoever answers, below the folder it is served from, and
// only that descriptor is streamed: what goes out is the file that was
// checked, whatever happens to its path meanwhile.
struct HTTPFileResponse {
    std::string path;  // what the file is known as: its media type and the activity record
    std::shared_ptr<const platform::FileBelow> file;  // open, a regular file

    // Opens `relative` below the folder `root` (links followed while they stay
    // below it); none with errno set when it leaves the folder or is no
    // regular file.
    static std::optional<HTTPFileResponse> openBelow(const std::string& root, std::string_view relative);
};
struct HTTPDataResponse {
    std::string bytes;
};
struct HTTPEmptyResponse {};
using HTTPResponse = std::variant<HTTPFileResponse, HTTPDataResponse, HTTPEmptyResponse>;

// The bounds of one request. Control points send SOAP requests with long
// Filter lists (several kilobytes); 64 KiB leaves them room and still bounds
// what one connection may hold.
struct HTTPRequestLimits {
    static constexpr std::size_t kMaxContentSize = 64 * 1024;  // header and body together
    static constexpr std::size_t kMaxLineLength = 8 * 1024;
    static constexpr std::size_t kMaxHeaderCount = 64;
};

// The bytes of one request as they arrive on a connection. Each arrival is
// looked at once: the header block is read when its end has arrived, and a
// chunked body is decoded chunk by chunk as it comes, so a request sent a byte
// at a time costs no more than one sent whole. Bytes that arrive behind a
// complete request (a pipelined next request) are kept for the next buffer.
class HTTPIncomingConnection {
public:
    static constexpr std::int64_t MAX_CONTENT_SIZE = HTTPRequestLimits::kMaxContentSize;

    // complete, incomplete or abort; never valid. A body framed by
    // Content-Length completes when that many bytes follow the header; a
    // chunked body completes at its last chunk and is decoded. Conflicting or
    // malformed framing aborts. Not called again after complete.
    QVProcessResult processIncomingData(std::string_view bytes);
    bool denyService() const { return data_.size() > static_cast<std::size_t>(MAX_CONTENT_SIZE); }
    const std::string& data() const { return data_; }
    // After complete: the bytes that followed the request.
    std::string leftover() const { return data_.substr(std::min(end_, data_.size())); }

private:
    QVProcessResult readHeaderBlock();
    QVProcessResult readBody();

    std::string data_;
    // Until the header block has ended: how far it was searched for its end,
    // where the line being received starts, and how many lines came.
    std::size_t scanned_ = 0;
    std::size_t lineStart_ = 0;
    std::size_t lineCount_ = 0;
    // Once it has ended: the request without its body, where the body starts.
    std::optional<QVHTTPMessage> head_;
    std::size_t bodyStart_ = 0;
    bool chunked_ = false;
    std::size_t chunksRead_ = 0;  // body bytes whose chunks are decoded
    std::string decoded_;
    std::size_t end_ = std::string::npos;  // once complete: where the request ends
};

// The standard reason phrase of a status code ("OK", "Partial Content", ...);
// empty for a code the table does not hold.
std::string_view reasonPhrase(std::int64_t status);

}  // namespace corvix::mediaserver
