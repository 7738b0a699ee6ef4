/*
 * Parses a mail message with gmime into its header fields and, unless only headers are wanted, the
 * texts of its text parts. parseMailMessage sets the library up, copies the fields, then hands the
 * tree of parts to TextCollector, which appends to the same result. Objects created here are held
 * by owning pointers; those reached through the message belong to it and are not released
 * separately.
 */
#include "Corvix/commands/MailMessageParser.h"

#include "Corvix/textextraction/HTMLText.h"

#include <gmime/gmime.h>

#include <memory>
#include <mutex>

namespace corvix {
namespace {

// gmime must be initialised before its other functions are used. call_once makes concurrent first
// callers wait until that is done.
void initialiseMimeParser() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Owners of the parser's reference-counted objects.
struct GObjectUnref {
    // Gives up one reference, so the object lives on while another holder, such as the parser with
    // its stream, still has one.
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// For memory from GLib's allocator, which has to go back through g_free and not delete.
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

// Whether a part names a transfer encoding that the parser does not know (an
// extension token such as "x-uuencode2"): its bytes cannot be decoded to text.
bool hasExtensionTransferEncoding(GMimeObject* part) {
    const char* value = g_mime_object_get_header(part, "Content-Transfer-Encoding");
    // A part without the header names no unknown encoding, so it goes on to be decoded.
    if (value == nullptr) return false;
    return g_mime_content_encoding_from_string(value) == GMIME_CONTENT_ENCODING_DEFAULT;
}

// Walks the tree of parts depth first, which keeps the texts in message order. It holds only a
// reference to the result, which must outlive it.
class TextCollector {
public:
    explicit TextCollector(ParsedMailMessage& into) : into_(into) {}

    void collect(GMimeObject* part, int depth = 0) {
        // A message nested deeper than any mail program writes is not worth the stack.
        if (part == nullptr || depth > kMaxNesting) return;
        if (GMIME_IS_MULTIPART(part)) {
            auto* multipart = GMIME_MULTIPART(part);
            const int count = g_mime_multipart_get_count(multipart);
            // The multipart keeps ownership of its children, so they are passed on without an
            // owning pointer.
            for (int index = 0; index < count; ++index) collect(g_mime_multipart_get_part(multipart, index), depth + 1);
            return;
        }
        if (GMIME_IS_MESSAGE_PART(part)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
            // An attached message is entered like a multipart, so its texts join those of the
            // outer message and its level counts towards the nesting limit.
            if (inner) collect(g_mime_message_get_mime_part(inner), depth + 1);
            return;
        }
        if (!GMIME_IS_TEXT_PART(part)) return;
        GMimeContentType* type = g_mime_object_get_content_type(part);
        if (type == nullptr || !g_mime_content_type_is_type(type, "text", "*")) return;
        // Left out without being counted in undecodedTextParts, which records only failed
        // decoding.
        if (hasExtensionTransferEncoding(part)) return;
        std::unique_ptr<char, GFree> decoded(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
        if (!decoded) {
            ++into_.undecodedTextParts;
            return;
        }
        std::string text(decoded.get());
        if (text.starts_with("<html>")) {
            // When the HTML reader gives no text, control falls through and the markup itself is
            // kept as the part's text.
            if (auto document = htmlDocumentText(text); document && !document->empty()) {
                into_.partTexts.push_back(std::move(*document));
                return;
            }
        }
        into_.partTexts.push_back(std::move(text));
    }

private:
    static constexpr int kMaxNesting = 64;
    ParsedMailMessage& into_;
};

}  // namespace

std::optional<ParsedMailMessage> parseMailMessage(std::string_view message, bool onlyLoadHeaders) {
    initialiseMimeParser();
    // The parser reads its own copy of the bytes: the stream does not own them.
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GObjectPtr<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!parsed) return std::nullopt;

    ParsedMailMessage result;
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(parsed.get()));
    const int count = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int index = 0; index < count; ++index) {
        GMimeHeader* field = g_mime_header_list_get_header_at(headers, index);
        if (field == nullptr) continue;
        const char* name = g_mime_header_get_name(field);
        const char* value = g_mime_header_get_value(field);
        // Null becomes an empty string, since building a std::string from a null pointer is
        // undefined.
        result.fields.push_back(emlxParse::HeaderField{name ? name : "", value ? value : ""});
    }
    // A message without a body part passes null here, and collect returns at once, leaving
    // partTexts empty.
    if (!onlyLoadHeaders) TextCollector(result).collect(g_mime_message_get_mime_part(parsed.get()));
    return result;
}

}  // namespace corvix
