#include "Corvix/commands/EmlxParse.h"

#include "Corvix/Language/UnicodeText.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"
#include "Corvix/textextraction/HTMLText.h"
#include "platform/foundation/AtomicFile.h"

#include <gmime/gmime.h>

#include <charconv>
#include <filesystem>
#include <memory>
#include <mutex>

namespace corvix {
namespace {

void initialiseMimeParser() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Owners of the parser's reference-counted objects.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

bool isCountLineBlank(std::string_view text, std::size_t at, std::size_t& width) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == ' ' || byte == '\t') {
        width = 1;
        return true;
    }
    // No-break space, the one space separator mail programs are known to write
    // beside ASCII ones.
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xA0) {
        width = 2;
        return true;
    }
    return false;
}

std::string_view trimCountLine(std::string_view line) {
    std::size_t width = 0;
    while (!line.empty() && isCountLineBlank(line, 0, width)) line.remove_prefix(width);
    // Trailing: look back one or two bytes.
    for (;;) {
        if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        } else if (line.size() >= 2 && static_cast<unsigned char>(line[line.size() - 2]) == 0xC2 &&
                   static_cast<unsigned char>(line.back()) == 0xA0) {
            line.remove_suffix(2);
        } else {
            return line;
        }
    }
}

// Whether a part names a transfer encoding that the parser does not know (an
// extension token such as "x-uuencode2"): its bytes cannot be decoded to text.
bool hasExtensionTransferEncoding(GMimeObject* part) {
    const char* value = g_mime_object_get_header(part, "Content-Transfer-Encoding");
    if (value == nullptr) return false;
    return g_mime_content_encoding_from_string(value) == GMIME_CONTENT_ENCODING_DEFAULT;
}

class TextCollector {
public:
    explicit TextCollector(const platform::URL& fileURL) : fileURL_(fileURL) {}

    void collect(GMimeObject* part, std::vector<std::string>& into, int depth = 0) {
        // A message nested deeper than any mail program writes is not worth the stack.
        if (part == nullptr || depth > kMaxNesting) return;
        if (GMIME_IS_MULTIPART(part)) {
            auto* multipart = GMIME_MULTIPART(part);
            const int count = g_mime_multipart_get_count(multipart);
            for (int index = 0; index < count; ++index) collect(g_mime_multipart_get_part(multipart, index), into, depth + 1);
            return;
        }
        if (GMIME_IS_MESSAGE_PART(part)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
            if (inner) collect(g_mime_message_get_mime_part(inner), into, depth + 1);
            return;
        }
        if (!GMIME_IS_TEXT_PART(part)) return;
        GMimeContentType* type = g_mime_object_get_content_type(part);
        if (type == nullptr || !g_mime_content_type_is_type(type, "text", "*")) return;
        if (hasExtensionTransferEncoding(part)) return;
        std::unique_ptr<char, GFree> decoded(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
        if (!decoded) {
            LogFunc(fileURL_.absoluteString() + " text part could not be decoded");
            return;
        }
        std::string text(decoded.get());
        if (text.starts_with("<html>")) {
            if (auto document = htmlDocumentText(text); document && !document->empty()) {
                into.push_back(std::move(*document));
                return;
            }
        }
        into.push_back(std::move(text));
    }

private:
    static constexpr int kMaxNesting = 64;
    const platform::URL& fileURL_;
};

}  // namespace

std::string emlxParse::Header::displayName() const { return subject.empty() ? kNoSubjectPlaceholder : subject; }

emlxParse::Layout emlxParse::layoutFor(const std::string& path) {
    return pathExtension(path) == "emlx" ? Layout::emlx : Layout::wholeFile;
}

std::optional<std::string_view> emlxParse::emlxMessageBytes(std::string_view fileBytes) {
    const auto lineEnd = fileBytes.find('\n');
    if (lineEnd == std::string_view::npos) return std::nullopt;
    std::string_view count = trimCountLine(fileBytes.substr(0, lineEnd));
    if (!count.empty() && count.front() == '+') count.remove_prefix(1);
    if (count.empty()) return std::nullopt;
    std::int64_t length = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), length);
    if (error != std::errc() || end != count.data() + count.size()) return std::nullopt;
    // A negative count names no bytes at all; a count past the end takes what there is.
    if (length < 0) return std::nullopt;
    const std::string_view rest = fileBytes.substr(lineEnd + 1);
    return rest.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(length), rest.size())));
}

std::optional<emlxParse> emlxParse::read(const platform::URL& fileURL, bool onlyLoadHeaders) {
    std::error_code error;
    const auto size = std::filesystem::file_size(fileURL.path(), error);
    if (!error && size > kMaxMessageBytes) {
        LogFunc(fileURL.absoluteString() + " is too large to be a mail message");
        return std::nullopt;
    }
    std::string bytes;
    if (!platform::readWholeFile(fileURL.path(), bytes)) {
        LogFunc(fileURL.absoluteString() + " cannot be read");
        return std::nullopt;
    }
    return parse(fileURL, bytes, layoutFor(fileURL.path()), onlyLoadHeaders);
}

std::optional<emlxParse> emlxParse::parse(const platform::URL& fileURL, std::string_view fileBytes, Layout layout,
                                          bool onlyLoadHeaders) {
    std::string_view message = fileBytes;
    if (layout == Layout::emlx) {
        auto counted = emlxMessageBytes(fileBytes);
        if (!counted) return std::nullopt;
        message = *counted;
    }
    initialiseMimeParser();
    // The parser reads its own copy of the bytes: the stream does not own them.
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GObjectPtr<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!parsed) {
        LogFunc(fileURL.absoluteString() + " is not a mail message");
        return std::nullopt;
    }

    Header header;
    bool haveSubject = false;
    bool haveFrom = false;
    bool haveTo = false;
    std::vector<std::string> texts;
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(parsed.get()));
    const int count = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int index = 0; index < count; ++index) {
        GMimeHeader* field = g_mime_header_list_get_header_at(headers, index);
        if (field == nullptr) continue;
        const char* name = g_mime_header_get_name(field);
        const char* value = g_mime_header_get_value(field);
        HeaderField entry{name ? name : "", value ? value : ""};
        const std::string lowered = lowercased(entry.name);
        if (lowered == "subject" && !haveSubject) {
            header.subject = entry.body;
            haveSubject = true;
        } else if (lowered == "from" && !haveFrom) {
            header.from = entry.body;
            haveFrom = true;
        } else if (lowered == "to" && !haveTo) {
            header.to = entry.body;
            haveTo = true;
        }
        texts.push_back(entry.body);
        header.addFields.push_back(std::move(entry));
    }
    if (!onlyLoadHeaders) TextCollector(fileURL).collect(g_mime_message_get_mime_part(parsed.get()), texts);
    return emlxParse(fileURL, std::move(header), std::move(texts));
}

bool emlxParse::search(const std::vector<std::string>& forWords) const {
    if (textContent_.empty()) return false;
    std::vector<std::string> missing;
    missing.reserve(forWords.size());
    for (const auto& word : forWords) missing.push_back(lowercased(word));
    for (const auto& text : textContent_) {
        if (missing.empty()) break;
        const std::string lowered = lowercased(text);
        std::erase_if(missing, [&](const std::string& word) { return lowered.find(word) != std::string::npos; });
    }
    return missing.empty();
}

}  // namespace corvix
