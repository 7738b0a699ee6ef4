/*
 * Reads HTTP requests that arrive in pieces and serialises replies. A connection object appends
 * incoming bytes to one buffer, looks for the empty line that ends the headers, has that block
 * parsed once and then waits for the body, which is either counted by Content-Length or chunked.
 * Its positions in the buffer persist between calls, so a call goes on where the last one stopped.
 * The finished request is a copy of the parsed head with the body attached. Replies use the same
 * message type and are written out with "Connection: close", which can be removed from the
 * finished text afterwards.
 */
#include "Corvix/mediaserver/HTTPMessage.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <sstream>

namespace corvix::mediaserver {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// The end of the last header line followed by the empty line, so the header text in front of it
// carries no line end of its own.
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// std::tolower is undefined for negative values other than EOF, hence the cast for bytes above
// 0x7F.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first: std::equal reads as many characters from `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

// RFC 7230 token characters: what a method and a header name may be made of.
bool isTokenChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Empty text is no token, which is how a header line starting with a colon gets refused.
bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

// Field values may hold visible characters, blanks and tabs, and bytes of
// other scripts; never a control character.
bool isFieldValue(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7f;
    });
}

// The result is a view into the same characters and lives no longer than they do. Text of blanks
// alone comes out empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Returns the first match, as a pointer into `headers` that holds until the list changes. Null
// tells a missing header from one with an empty value.
const std::string* findHeader(const HTTPHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return &value;
    }
    return nullptr;
}

// A missing, empty or unreadable length all become 0, and a negative one is passed on. Telling
// these cases apart is left to readHeaderBlock(), which looks at the header text itself.
std::int64_t declaredLength(const HTTPHeaders& headers) {
    const auto* value = findHeader(headers, "Content-Length");
    if (value == nullptr || value->empty()) return 0;
    return parseDecimal(*value).value_or(0);
}

// The path of a request target: origin form up to the query, or the path of an
// absolute URI; empty for "*" and anything else.
std::string targetPath(std::string_view target) {
    if (const auto scheme = target.find("://"); scheme != std::string_view::npos && target.front() != '/') {
        const auto pathStart = target.find('/', scheme + 3);
        target = pathStart == std::string_view::npos ? std::string_view("/") : target.substr(pathStart);
    }
    if (target.empty() || target.front() != '/') return {};
    // Cuts at the query or fragment, so "/a?x=1" gives "/a". Percent escapes are not decoded here.
    return std::string(target.substr(0, target.find_first_of("?#")));
}

// Differs from the check used for XML: control characters, U+FFFE and U+FFFF are accepted, because
// they are well-formed UTF-8.
bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, point = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so a sequence cut off at the end of
        // the text is refused before anything beyond it is read.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Indexed by the number of further bytes. This is also what refuses the lead bytes 0xC0
        // and 0xC1 let through above: C0 AF decodes to 0x2F, below 0x80.
        const std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (point < smallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::string_view rawValue(HTTPMethod method) {
    switch (method) {
        case HTTPMethod::get: return "GET";
        case HTTPMethod::post: return "POST";
        case HTTPMethod::soapAction: return "soapAction";
        case HTTPMethod::unknown: return "unknown";
    }
    // Reached only for a value that is none of the enumerators, which a cast could produce.
    return "unknown";
}

// Compares exactly, so "GET" is found and "get" is not. Going through rawValue() keeps both
// directions in step, but a new enumerator has to be added to this list as well.
std::optional<HTTPMethod> httpMethodFromRawValue(std::string_view text) {
    for (auto method : {HTTPMethod::get, HTTPMethod::post, HTTPMethod::soapAction, HTTPMethod::unknown}) {
        if (rawValue(method) == text) return method;
    }
    return std::nullopt;
}

// Accepts one optional sign and then digits only: "-12" gives -12, while "", "+", "1 " and "0x1"
// give none. A value outside the 64-bit range gives none too and is never clamped.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Read as unsigned so that the one value only a negative sign reaches fits.
    std::uint64_t magnitude = 0;
    // The digits are already checked, so the error to expect here is a number too large for 64
    // unsigned bits.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > kMax + 1) return std::nullopt;
        // A magnitude of 9223372036854775808 has no positive counterpart in int64_t, so it cannot
        // be converted and then negated like the others.
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// An unlisted status gives an empty phrase; data() then writes the number and a blank with nothing
// after it.
std::string_view reasonPhrase(std::int64_t status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        default: return {};
    }
}

// contentLength_ is read from the `headers` parameter, which headers_ then moves away. Members are
// initialised in the order the class declares them, so contentLength_ has to be declared before
// headers_.
QVHTTPMessage::QVHTTPMessage(std::int64_t status, HTTPHeaders headers, std::optional<std::string> body,
                             std::string method, std::string url)
    : statusCode(status),
      contentLength_(declaredLength(headers)),
      bodyData_(std::move(body)),
      headers_(std::move(headers)),
      method_(std::move(method)),
      url_(std::move(url)) {}

// Gives an empty string for a missing header as well as for an empty one; hasHeader() tells them
// apart. The value is a copy.
std::string QVHTTPMessage::operator[](std::string_view name) const {
    const auto* value = findHeader(headers_, name);
    return value == nullptr ? std::string() : *value;
}

bool QVHTTPMessage::hasHeader(std::string_view name) const { return findHeader(headers_, name) != nullptr; }

std::optional<std::string> QVHTTPMessage::data() const {
    HTTPHeaders lines;
    // Replaces the value of a header already in the list, whatever its case, and keeps its place
    // and spelling. That makes the order of the calls below a ranking: a later one wins.
    const auto set = [&lines](std::string_view name, std::string value) {
        for (auto& line : lines) {
            if (equalsIgnoringCase(line.first, name)) {
                line.second = std::move(value);
                return;
            }
        }
        lines.emplace_back(std::string(name), std::move(value));
    };
    for (const auto& [name, value] : headers_) {
        // A value with a line break would let a caller's text start a header of
        // its own; such a header is left out with the empty ones.
        if (!value.empty() && isToken(name) && isFieldValue(value)) set(name, value);
    }
    set("Connection", "close");
    if (contentType) set("Content-Type", *contentType);
    // The declared length counts only when there is no body, so that a reply can announce bytes
    // that are not part of this text. With a body its real size overrides the header; an empty
    // body gives "Content-Length: 0".
    if (contentLength_ != 0) set("Content-Length", std::to_string(contentLength_));
    if (bodyData_) set("Content-Length", std::to_string(bodyData_->size()));

    std::string out = "HTTP/1.1 " + std::to_string(statusCode) + " " + std::string(reasonPhrase(statusCode));
    out += kLineEnd;
    for (const auto& [name, value] : lines) {
        out += name;
        out += ": ";
        out += value;
        out += kLineEnd;
    }
    out += kLineEnd;
    if (bodyData_) out += *bodyData_;
    return out;
}

bool QVHTTPMessage::keepsConnection() const {
    // version_ is filled in by parse(). An HTTP/1.0 request gets false even if it asks to keep the
    // connection.
    if (version_ != "HTTP/1.1") return false;
    const std::string options = (*this)["Connection"];
    // Goes through the comma-separated options, so "keep-alive, Close" is recognised. Each pass
    // sets start past a comma or to size + 1, which ends the loop, also for an empty value.
    for (std::size_t start = 0; start <= options.size();) {
        auto end = options.find(',', start);
        if (end == std::string::npos) end = options.size();
        if (equalsIgnoringCase(trimmed(std::string_view(options).substr(start, end - start)), "close")) return false;
        start = end + 1;
    }
    return true;
}

// Works on text that data() has serialised. Without the close line, or with it found only in the
// body, the reply comes back unchanged.
std::string QVHTTPMessage::keepingConnection(std::string reply) {
    constexpr std::string_view kClose = "Connection: close\r\n";
    const auto headEnd = reply.find(kHeaderEnd);
    // The line end in front makes the match start at a header's beginning, and comparing with
    // headEnd keeps a body that holds the same line from being cut.
    const auto line = reply.find(std::string(kLineEnd) + std::string(kClose));
    // The erasure starts after that line end, which still belongs to the header before.
    if (line != std::string::npos && line < headEnd) reply.erase(line + kLineEnd.size(), kClose.size());
    return reply;
}

// Both bounds are inclusive. An explicit range is returned as asked, compared neither with
// fileSize nor start with end, so the caller has to do that. No range is reported for a missing
// header, another unit or a list: in "bytes=0-1,5-6" the text after the first dash is no number.
std::optional<QVHTTPMessage::ByteRangeDetails> QVHTTPMessage::httpRangeField(std::int64_t fileSize) const {
    const auto* value = findHeader(headers_, "Range");
    if (value == nullptr) return std::nullopt;
    const auto prefix = value->find("bytes=");
    if (prefix == std::string::npos) return std::nullopt;
    const std::string_view rest = std::string_view(*value).substr(prefix + 6);
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = rest.substr(0, dash);
    const auto last = rest.substr(dash + 1);
    if (first.empty()) {
        // The last n bytes: what players ask for to find an index at the end.
        if (last.empty() || last.front() == '+' || last.front() == '-') return std::nullopt;
        const auto count = parseDecimal(last);
        if (!count) return std::nullopt;
        if (*count == 0) return ByteRangeDetails{fileSize, fileSize - 1};  // nothing can be sent
        // For a file of 1000 bytes "bytes=-200" gives 800 to 999. A count larger than the file
        // starts at 0 and so means the whole file.
        return ByteRangeDetails{std::max<std::int64_t>(0, fileSize - *count), fileSize - 1};
    }
    const auto start = parseDecimal(first);
    if (!start) return std::nullopt;
    // An open end runs to the last byte: "bytes=500-" of 1000 bytes gives 500 to 999.
    if (last.empty()) return ByteRangeDetails{*start, fileSize - 1};
    const auto end = parseDecimal(last);
    if (!end) return std::nullopt;
    return ByteRangeDetails{*start, *end};
}

// None means either no body or one that is not UTF-8, so it does not prove that the body is
// missing.
std::optional<std::string> QVHTTPMessage::bodyString() const {
    if (!bodyData_ || !isUtf8(*bodyData_)) return std::nullopt;
    return *bodyData_;
}

std::string QVHTTPMessage::debugDescription() const {
    std::ostringstream out;
    out << "QVHTTPMessage\n  status: " << statusCode << "\n  contentLength: " << contentLength_
        << "\n  contentType: " << contentType.value_or("-") << "\n  headers:";
    for (const auto& [name, value] : headers_) out << "\n    " << name << ": " << value;
    out << "\n  method: " << method_ << "\n  url: " << url_ << "\n  body: " << bodyString().value_or("-");
    return out.str();
}

std::optional<HTTPFileResponse> HTTPFileResponse::openBelow(const std::string& root, std::string_view relative) {
    // The opening comes first, and the joined path is built only once it has succeeded. Copies of
    // the response share the one opened file through the shared pointer.
    auto opened = platform::openRegularFileBelow(root, relative, platform::LinksBelow::keptInside);
    if (!opened) return std::nullopt;
    std::string path = root;
    // Adds a slash only where the root has none: "/media" and "a.mp4" give "/media/a.mp4", and so
    // does "/media/".
    if (path.empty() || path.back() != '/') path += '/';
    path += relative;
    return HTTPFileResponse{std::move(path), std::make_shared<const platform::FileBelow>(std::move(*opened))};
}

// Leaves this message untouched and carries over its headers and version. The length becomes the
// size of the new body, which for a chunked request is the decoded size; a Content-Length header
// in the list is not rewritten.
QVHTTPMessage QVHTTPMessage::withBody(std::string body) const {
    QVHTTPMessage copy = *this;
    copy.contentLength_ = static_cast<std::int64_t>(body.size());
    copy.bodyData_ = std::move(body);
    return copy;
}

// Everything after the empty line becomes the body, without comparing it with Content-Length. The
// connection passes in the header block alone and adds the body later.
QVProcessResult QVHTTPMessage::parse(std::string_view bytes) {
    const auto headerEnd = bytes.find(kHeaderEnd);
    const std::string_view head = bytes.substr(0, headerEnd);
    // Until the empty line arrives only the bounds can be judged: an overlong
    // line or too many of them will never become a request.
    std::size_t lineCount = 0;
    for (std::size_t start = 0; start <= head.size();) {
        auto end = head.find(kLineEnd, start);
        if (end == std::string_view::npos) end = head.size();
        if (end - start > HTTPRequestLimits::kMaxLineLength) return {ParseResult::abort, {}};
        // The request line is counted too, hence the one extra.
        if (++lineCount > HTTPRequestLimits::kMaxHeaderCount + 1) return {ParseResult::abort, {}};
        start = end + kLineEnd.size();
    }
    if (headerEnd == std::string_view::npos) return {ParseResult::incomplete, {}};

    // The request line: method, one blank, target, one blank, version.
    const auto firstLineEnd = head.find(kLineEnd);
    const std::string_view requestLine = head.substr(0, firstLineEnd);
    const auto space1 = requestLine.find(' ');
    // A missing first blank is carried over as npos, so the one test below covers both blanks.
    const auto space2 = space1 == std::string_view::npos ? space1 : requestLine.find(' ', space1 + 1);
    if (space2 == std::string_view::npos) return {ParseResult::abort, {}};
    const auto method = requestLine.substr(0, space1);
    const auto target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    // Takes all that is left, so a third blank ends up in the version and fails the comparison
    // below.
    const auto version = requestLine.substr(space2 + 1);
    if (!isToken(method) || target.empty() ||
        std::any_of(target.begin(), target.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }) ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return {ParseResult::abort, {}};
    }

    HTTPHeaders headers;
    // `head` stops before the last line end, so a request without headers has no line end in it at
    // all, and the last header is the line for which none is found.
    if (firstLineEnd != std::string_view::npos) {
        std::string_view rest = head.substr(firstLineEnd + kLineEnd.size());
        while (true) {
            const auto end = rest.find(kLineEnd);
            const auto line = rest.substr(0, end);
            const auto colon = line.find(':');
            // No folded lines, no blank before the colon, nothing but a token as name.
            if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return {ParseResult::abort, {}};
            const auto value = trimmed(line.substr(colon + 1));
            if (!isFieldValue(value)) return {ParseResult::abort, {}};
            const auto name = line.substr(0, colon);
            bool merged = false;
            // Repeated headers are joined under the spelling that came first: "Accept: a" and
            // "accept: b" give "a, b".
            for (auto& [known, knownValue] : headers) {
                if (!equalsIgnoringCase(known, name)) continue;
                // Two lengths that disagree are how requests are smuggled.
                if (equalsIgnoringCase(name, "Content-Length")) {
                    // Compared as text, so "5" and "05" disagree as well.
                    if (knownValue != value) return {ParseResult::abort, {}};
                } else {
                    knownValue += ", ";
                    knownValue += value;
                }
                merged = true;
                break;
            }
            if (!merged) headers.emplace_back(std::string(name), std::string(value));
            if (end == std::string_view::npos) break;
            rest = rest.substr(end + kLineEnd.size());
        }
    }

    // The status is 0 because a request has none. Only the path is kept as URL; for the target "*"
    // it is empty.
    QVHTTPMessage message(0, std::move(headers), std::string(bytes.substr(headerEnd + kHeaderEnd.size())),
                          std::string(method), targetPath(target));
    message.version_ = std::string(version);
    return {ParseResult::valid, std::move(message)};
}

namespace {

using Result = QVHTTPMessage::ParseResult;

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Decodes the chunks of a chunked body that have arrived whole, from `read`
// on, appending their data to `decoded`: strict hexadecimal sizes without
// extensions, CR LF after every size and every chunk, the last chunk of size 0
// followed by the empty line (no trailers), and nothing after it. Complete at
// the last chunk; incomplete while a chunk is still arriving (what has arrived
// of it must already read as one).
Result decodeChunks(std::string_view body, std::size_t& read, std::string& decoded) {
    // `read` moves only past chunks that are there in full, so an unfinished chunk is read again
    // from its size line on the next call. For "4\r\nWiki\r\n0\r\n\r\n" it advances by 1 + 2 + 4 +
    // 2 = 9 and then by 1 + 4 = 5.
    while (true) {
        const std::string_view rest = body.substr(read);
        const auto sizeEnd = rest.find(kLineEnd);
        if (sizeEnd == std::string_view::npos) {
            const bool hex = std::all_of(rest.begin(), rest.end(), [](char c) { return isHex(c) || c == '\r'; });
            // Nine characters are the longest unfinished size line: eight digits and the CR whose
            // LF is still to come.
            return hex && rest.size() <= 9 ? Result::incomplete : Result::abort;
        }
        const auto sizeText = rest.substr(0, sizeEnd);
        if (sizeText.empty() || sizeText.size() > 8 || !std::all_of(sizeText.begin(), sizeText.end(), isHex)) {
            return Result::abort;
        }
        std::size_t size = 0;
        // At most eight checked hexadecimal digits fit into 32 bits, so the conversion cannot fail
        // and its result is not looked at.
        std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size, 16);
        if (size > HTTPRequestLimits::kMaxContentSize) return Result::abort;
        const std::string_view chunk = rest.substr(sizeEnd + kLineEnd.size());
        if (size == 0) {
            if (chunk.size() < kLineEnd.size()) {
                // Nothing or a lone CR may still grow into the empty line; any other character
                // cannot.
                return kLineEnd.substr(0, chunk.size()) == chunk ? Result::incomplete : Result::abort;
            }
            if (chunk.substr(0, kLineEnd.size()) != kLineEnd) return Result::abort;
            read += sizeEnd + 2 * kLineEnd.size();
            return Result::complete;
        }
        if (chunk.size() < size + kLineEnd.size()) {
            // When the data is all there and one more byte with it, that byte must be the CR. With
            // size 4, "Wikix" is refused at once without waiting for more.
            if (chunk.size() > size && kLineEnd.substr(0, chunk.size() - size) != chunk.substr(size)) {
                return Result::abort;
            }
            return Result::incomplete;
        }
        if (chunk.substr(size, kLineEnd.size()) != kLineEnd) return Result::abort;
        decoded.append(chunk.substr(0, size));
        read += sizeEnd + kLineEnd.size() + size + kLineEnd.size();
    }
}

}  // namespace

QVProcessResult HTTPIncomingConnection::processIncomingData(std::string_view bytes) {
    data_.append(bytes);
    if (denyService()) return {Result::abort, {}};
    if (!head_) {
        auto head = readHeaderBlock();
        // readHeaderBlock() reports incomplete even after it has read the headers, so head_
        // decides and not the result. With head_ set the body is tried at once, as it may have
        // come in the same bytes; a request without one completes right here.
        if (!head_) return head;
    }
    return readBody();
}

QVProcessResult HTTPIncomingConnection::readHeaderBlock() {
    // Only the bytes not looked at before: the line bounds, and the empty line
    // that ends the block.
    std::size_t end = std::string::npos;
    for (std::size_t i = scanned_; i + 1 < data_.size(); ++i) {
        if (data_[i] != '\r' || data_[i + 1] != '\n') continue;
        const std::size_t length = i - lineStart_;
        if (length > HTTPRequestLimits::kMaxLineLength) return {Result::abort, {}};
        // An empty line ends the block only after a first line. One at the very start counts as
        // the request line, which parse() then refuses.
        const bool emptyLine = length == 0 && lineCount_ > 0;
        if (!emptyLine && ++lineCount_ > HTTPRequestLimits::kMaxHeaderCount + 1) return {Result::abort, {}};
        lineStart_ = i + kLineEnd.size();
        // Steps over the LF, which together with the loop's own step leads to the first character
        // of the next line.
        ++i;
        if (emptyLine) {
            end = lineStart_;
            break;
        }
    }
    // The last byte is looked at again next time, since it may be a CR whose LF has not arrived.
    scanned_ = data_.empty() ? 0 : std::max(scanned_, data_.size() - 1);
    if (end == std::string::npos) {
        // Bounds the line still arriving, so that one without any line end is refused before it
        // ends.
        if (data_.size() - lineStart_ > HTTPRequestLimits::kMaxLineLength) return {Result::abort, {}};
        return {Result::incomplete, {}};
    }

    // The text ends with the empty line, so the parsed message has an empty body.
    auto parsed = QVHTTPMessage::parse(std::string_view(data_).substr(0, end));
    if (parsed.result != Result::valid) return parsed;
    const QVHTTPMessage& message = *parsed.message;
    if (message.hasHeader("Transfer-Encoding")) {
        // Only plain chunked framing is read, and never together with a length.
        if (message.hasHeader("Content-Length") || !equalsIgnoringCase(message["Transfer-Encoding"], "chunked")) {
            return {Result::abort, {}};
        }
        chunked_ = true;
    } else if (message.hasHeader("Content-Length")) {
        const auto declared = parseDecimal(message["Content-Length"]);
        // A length that is not a plain count, or that cannot fit, never completes.
        if (!declared || *declared < 0 || *declared > MAX_CONTENT_SIZE) return {Result::abort, {}};
    }
    // `message` refers into `parsed`, so this move must come after its last use.
    head_ = std::move(parsed.message);
    bodyStart_ = end;
    return {Result::incomplete, {}};
}

QVProcessResult HTTPIncomingConnection::readBody() {
    const std::string_view body = std::string_view(data_).substr(bodyStart_);
    if (chunked_) {
        // chunksRead_ counts from bodyStart_, and decoded_ grows along with it; the two must stay
        // in step, or data would be appended twice or lost.
        const auto result = decodeChunks(body, chunksRead_, decoded_);
        if (result != Result::complete) return {result, {}};
        end_ = bodyStart_ + chunksRead_;
        return {Result::complete, head_->withBody(decoded_)};
    }
    // The length is 0 when no header gave one. It cannot be negative, as readHeaderBlock() has
    // refused that, so the cast keeps its value.
    const auto length = static_cast<std::size_t>(head_->contentLength());
    if (body.size() < length) return {Result::incomplete, {}};
    // end_ marks where this request stops in the buffer. Bytes beyond it are not part of the body
    // returned below.
    end_ = bodyStart_ + length;
    return {Result::complete, head_->withBody(std::string(body.substr(0, length)))};
}

}  // namespace corvix::mediaserver
