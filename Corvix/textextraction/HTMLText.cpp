#include "Corvix/textextraction/HTMLText.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <utility>
#include <vector>

namespace corvix {
namespace {

struct OutputDeleter {
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

bool isSkipped(GumboTag tag) {
    return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE;
}

// Elements whose content is never run together with the text around them.
bool separatesText(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_BODY: case GUMBO_TAG_BR: case GUMBO_TAG_CAPTION: case GUMBO_TAG_DD: case GUMBO_TAG_DETAILS:
        case GUMBO_TAG_DIV: case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_FIGURE: case GUMBO_TAG_FOOTER: case GUMBO_TAG_FORM: case GUMBO_TAG_H1: case GUMBO_TAG_H2:
        case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_HEAD:
        case GUMBO_TAG_HEADER: case GUMBO_TAG_HR: case GUMBO_TAG_HTML: case GUMBO_TAG_LEGEND: case GUMBO_TAG_LI:
        case GUMBO_TAG_MAIN: case GUMBO_TAG_NAV: case GUMBO_TAG_OL: case GUMBO_TAG_OPTION: case GUMBO_TAG_P:
        case GUMBO_TAG_PRE: case GUMBO_TAG_SECTION: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TBODY: case GUMBO_TAG_TD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TH: case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TITLE: case GUMBO_TAG_TR: case GUMBO_TAG_UL: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT:
        case GUMBO_TAG_SELECT: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_BUTTON:
            return true;
        default:
            return false;
    }
}

// Collects text with white space folded: a blank is written only before the
// next visible character, so none lead, trail or double.
class FoldedText {
public:
    void separate() { blankPending_ = true; }

    void append(const char* text) {
        for (const char* c = text; *c; ++c) {
            const auto byte = static_cast<unsigned char>(*c);
            const bool nonBreakingSpace = byte == 0xC2 && static_cast<unsigned char>(c[1]) == 0xA0;
            if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' || nonBreakingSpace) {
                blankPending_ = true;
                if (nonBreakingSpace) ++c;
                continue;
            }
            if (blankPending_ && !text_.empty()) text_.push_back(' ');
            blankPending_ = false;
            text_.push_back(*c);
        }
    }

    std::string take() { return std::move(text_); }

private:
    std::string text_;
    bool blankPending_ = false;
};

// The parser checks the whole stack of open elements for many tags, so its time
// grows with the square of the nesting depth: a file of nothing but "<div>"
// would take hours. Deeper documents than this are never written by hand or by
// tools, and are read by the simple reader below instead.
constexpr int kMaxParsedNestingDepth = 2000;

bool startsWithTag(std::string_view text, std::size_t at, std::string_view name) {
    if (text.size() - at < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = text[at + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != name[i]) return false;
    }
    const std::size_t after = at + name.size();
    return after >= text.size() || !std::isalnum(static_cast<unsigned char>(text[after]));
}

// Elements that never hold others, or that the next sibling closes implicitly.
// A tag starts with one of these names exactly when its whole name (its run of
// letters and digits, as startsWithTag() reads it) is the name: the run is
// read once, not compared with each name in turn (this runs for every tag).
bool neverNests(std::string_view html, std::size_t nameStart) {
    static constexpr std::string_view names[] = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                                                 "meta", "param", "source", "track", "wbr", "p", "li", "dt", "dd",
                                                 "option", "tr", "td", "th"};
    constexpr std::size_t kLongestName = 6;
    char name[kLongestName];
    std::size_t length = 0;
    for (std::size_t at = nameStart; at < html.size() && std::isalnum(static_cast<unsigned char>(html[at])); ++at) {
        if (length == kLongestName) return false;
        const char c = html[at];
        name[length++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view whole(name, length);
    for (const std::string_view each : names) {
        if (each == whole) return true;
    }
    return false;
}

// An upper estimate of the nesting depth, from start and end tags alone.
int estimatedNestingDepth(std::string_view html) {
    int depth = 0;
    int deepest = 0;
    std::size_t close = 0;  // the first ">" at or after the current tag; found anew only once passed
    for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        if (at + 1 >= html.size()) break;
        const char next = html[at + 1];
        if (next == '/') {
            depth = std::max(0, depth - 1);
        } else if (std::isalpha(static_cast<unsigned char>(next)) && !neverNests(html, at + 1)) {
            if (close != std::string_view::npos && close <= at) close = html.find('>', at);
            if (close != std::string_view::npos && html[close - 1] == '/') continue;  // "<x/>" holds nothing
            deepest = std::max(deepest, ++depth);
        }
    }
    return deepest;
}

// Text outside tags, scripts and style sheets, with the common character
// references decoded; every tag separates text.
std::string strippedText(std::string_view html) {
    FoldedText text;
    std::string run;
    const auto flush = [&] {
        text.append(run.c_str());
        run.clear();
    };
    std::size_t at = 0;
    while (at < html.size()) {
        const char c = html[at];
        if (c == '<') {
            flush();
            text.separate();
            std::string_view closing = ">";
            if (html.substr(at, 4) == "<!--") closing = "-->";
            else if (startsWithTag(html, at + 1, "script")) closing = "</script";
            else if (startsWithTag(html, at + 1, "style")) closing = "</style";
            const std::size_t end = html.find(closing, at + 1);
            if (end == std::string_view::npos) break;
            at = closing == ">" ? end + 1 : html.find('>', end);
            if (at == std::string_view::npos) break;
            if (closing != ">") ++at;
            continue;
        }
        if (c == '&') {
            static constexpr std::pair<std::string_view, std::string_view> entities[] = {
                {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", " "}};
            bool decoded = false;
            for (const auto& [entity, replacement] : entities) {
                if (html.substr(at, entity.size()) == entity) {
                    run += replacement;
                    at += entity.size();
                    decoded = true;
                    break;
                }
            }
            if (decoded) continue;
        }
        if (c != '\0') run.push_back(c);
        ++at;
    }
    flush();
    return text.take();
}

// The reader of the documents that tools and people commonly write, which gives
// the text the parser's tree gives without building the tree (the parser took
// most of the time of reading a page, and of a content search's pages). It
// reads a document only while every step is one whose place in the tree is
// plain: elements from a short list, properly nested but for the end tags the
// language lets a writer leave out, the common character references, no
// tables, forms, templates or embedded SVG and MathML. At the first thing of any
// other kind it gives up (none), and the parser reads the document.
//
// Why the text is the same: the collected text only sees the characters of the
// text in tree order and, between two of them, whether white space or the
// start or end of a separating element came between. For these documents the
// tree holds the text in the order of the source; the places where the parser
// opens or closes an element by itself (an implied body, a paragraph closed
// by a block) are places where a separating element starts or ends anyway.
class SimpleHTMLReader {
public:
    explicit SimpleHTMLReader(std::string_view html) : html_(html) {}

    std::optional<std::string> run() {
        if (html_.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // the parser's handling of a BOM differs
        while (at_ < html_.size()) {
            const char c = html_[at_];
            if (c == '<') {
                flush();
                if (!markup()) return std::nullopt;
            } else if (c == '&') {
                if (!reference(run_)) return std::nullopt;
                visibleTextSeen();
            } else {
                if (!character(run_)) return std::nullopt;
            }
        }
        flush();
        return text_.take();
    }

private:
    enum class Kind { other, formatting, voidSeparating };

    // Body elements read here, with whether they separate text (as the parser's
    // walk decides it, from its own list) and what else matters about them.
    // Those that separate are the ones the parser treats as blocks of their own;
    // "main", which it does not count among them (its rules predate the
    // element), is left to it.
    struct Element {
        std::string_view name;
        bool separates;
        Kind kind;
    };
    static const Element* bodyElement(std::string_view name) {
        struct Named {
            std::string_view name;
            Kind kind;
        };
        static constexpr Named named[] = {
            {"div", Kind::other}, {"p", Kind::other}, {"span", Kind::other}, {"h1", Kind::other},
            {"h2", Kind::other}, {"h3", Kind::other}, {"h4", Kind::other}, {"h5", Kind::other}, {"h6", Kind::other},
            {"ul", Kind::other}, {"ol", Kind::other}, {"li", Kind::other}, {"dl", Kind::other}, {"dt", Kind::other},
            {"dd", Kind::other}, {"section", Kind::other}, {"article", Kind::other}, {"header", Kind::other},
            {"footer", Kind::other}, {"nav", Kind::other}, {"aside", Kind::other}, {"blockquote", Kind::other},
            {"figure", Kind::other}, {"figcaption", Kind::other}, {"address", Kind::other}, {"pre", Kind::other},
            {"sub", Kind::other}, {"sup", Kind::other}, {"kbd", Kind::other}, {"samp", Kind::other},
            {"var", Kind::other}, {"abbr", Kind::other}, {"cite", Kind::other}, {"q", Kind::other},
            {"dfn", Kind::other}, {"mark", Kind::other}, {"time", Kind::other}, {"b", Kind::formatting},
            {"i", Kind::formatting}, {"em", Kind::formatting}, {"strong", Kind::formatting}, {"u", Kind::formatting},
            {"s", Kind::formatting}, {"small", Kind::formatting}, {"code", Kind::formatting},
            {"a", Kind::formatting}, {"br", Kind::voidSeparating}, {"hr", Kind::voidSeparating},
            {"img", Kind::voidSeparating},
        };
        static const auto elements = [] {
            std::array<Element, std::size(named)> made{};
            for (std::size_t i = 0; i < made.size(); ++i) {
                const GumboTag tag = gumbo_tagn_enum(named[i].name.data(), static_cast<unsigned>(named[i].name.size()));
                made[i] = Element{named[i].name, separatesText(tag), named[i].kind};
            }
            return made;
        }();
        for (const Element& element : elements) {
            if (element.name == name) return &element;
        }
        return nullptr;
    }
    // Start tags that close an open paragraph first.
    static bool closesParagraph(std::string_view name) {
        static constexpr std::string_view names[] = {
            "address", "article", "aside", "blockquote", "div", "dl", "figcaption", "figure", "footer", "header",
            "nav", "ol", "p", "section", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "hr", "li", "dd",
            "dt"};
        for (const std::string_view each : names) {
            if (each == name) return true;
        }
        return false;
    }
    static bool isHeading(std::string_view name) {
        return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
    }
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

    void flush() {
        text_.append(run_.c_str());
        run_.clear();
    }

    // Text outside the head's title makes the parser open the body.
    void visibleTextSeen() {
        if (!bodyStarted_) {
            text_.separate();
            bodyStarted_ = true;
        }
    }

    // One character of text at at_ (and the rest of its UTF-8 sequence) into `into`.
    bool character(std::string& into) {
        const auto byte = static_cast<unsigned char>(html_[at_]);
        if (byte < 0x80) {
            // NUL and the control characters the parser replaces or reports.
            if (byte == 0 || byte == 0x0B || byte == 0x7F || (byte < 0x20 && !isBlank(static_cast<char>(byte))))
                return false;
            if (!isBlank(static_cast<char>(byte))) visibleTextSeen();
            into.push_back(static_cast<char>(byte));
            ++at_;
            return true;
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (at_ + length > html_.size()) return false;
        char32_t code = byte & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(html_[at_ + i]) & 0x3F);
        if (!acceptableCodePoint(code)) return false;
        visibleTextSeen();
        into.append(html_.substr(at_, length));
        at_ += length;
        return true;
    }
    static bool acceptableCodePoint(char32_t code) {
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
        if (code >= 0xD800 && code <= 0xDFFF) return false;
        if (code >= 0xFDD0 && code <= 0xFDEF) return false;
        if ((code & 0xFFFE) == 0xFFFE || code > 0x10FFFF) return false;
        return true;
    }
    static void appendUTF8(std::string& into, char32_t code) {
        if (code < 0x80) {
            into.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            into.push_back(static_cast<char>(0xC0 | (code >> 6)));
            into.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            into.push_back(static_cast<char>(0xE0 | (code >> 12)));
            into.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            into.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            into.push_back(static_cast<char>(0xF0 | (code >> 18)));
            into.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            into.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            into.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // A character reference at at_: the common named ones and numeric ones of
    // ordinary characters, each with its semicolon; a lone "&" before a blank.
    // (With its semicolon a name is read whole, as the parser reads it.)
    bool reference(std::string& into) {
        static constexpr std::pair<std::string_view, std::string_view> named[] = {
            {"&amp;", "&"},           {"&lt;", "<"},              {"&gt;", ">"},
            {"&quot;", "\""},         {"&apos;", "'"},            {"&nbsp;", "\xC2\xA0"},
            {"&copy;", "\xC2\xA9"},    {"&reg;", "\xC2\xAE"},      {"&trade;", "\xE2\x84\xA2"},
            {"&mdash;", "\xE2\x80\x94"}, {"&ndash;", "\xE2\x80\x93"}, {"&hellip;", "\xE2\x80\xA6"},
            {"&lsquo;", "\xE2\x80\x98"}, {"&rsquo;", "\xE2\x80\x99"}, {"&ldquo;", "\xE2\x80\x9C"},
            {"&rdquo;", "\xE2\x80\x9D"}, {"&laquo;", "\xC2\xAB"},    {"&raquo;", "\xC2\xBB"},
            {"&middot;", "\xC2\xB7"},  {"&bull;", "\xE2\x80\xA2"},  {"&euro;", "\xE2\x82\xAC"},
            {"&deg;", "\xC2\xB0"},     {"&times;", "\xC3\x97"},    {"&eacute;", "\xC3\xA9"},
        };
        for (const auto& [entity, replacement] : named) {
            if (html_.substr(at_, entity.size()) == entity) {
                into.append(replacement);
                at_ += entity.size();
                return true;
            }
        }
        if (at_ + 1 < html_.size() && isBlank(html_[at_ + 1])) {
            into.push_back('&');
            ++at_;
            return true;
        }
        if (html_.substr(at_, 2) != "&#") return false;
        std::size_t i = at_ + 2;
        const bool hex = i < html_.size() && (html_[i] == 'x' || html_[i] == 'X');
        if (hex) ++i;
        char32_t code = 0;
        std::size_t digits = 0;
        for (; i < html_.size() && digits < 7; ++i, ++digits) {
            const char c = html_[i];
            int value = -1;
            if (c >= '0' && c <= '9') value = c - '0';
            else if (hex && lower(c) >= 'a' && lower(c) <= 'f') value = lower(c) - 'a' + 10;
            if (value < 0) break;
            code = code * (hex ? 16 : 10) + static_cast<char32_t>(value);
        }
        if (digits == 0 || i >= html_.size() || html_[i] != ';' || !acceptableCodePoint(code)) return false;
        appendUTF8(into, code);
        at_ = i + 1;
        return true;
    }

    // A tag's name at at_ (lower-cased); empty when it holds anything but ASCII
    // letters and digits before its end.
    std::string tagName() {
        std::string name;
        while (at_ < html_.size()) {
            const char c = html_[at_];
            if (isBlank(c) || c == '/' || c == '>') break;
            if (!isLetter(c) && !(c >= '0' && c <= '9')) return {};
            name.push_back(lower(c));
            ++at_;
        }
        return name;
    }

    // The attributes up to and past the tag's ">"; false where the parser's
    // reading of them could differ from this one's.
    bool skipAttributes() {
        while (true) {
            while (at_ < html_.size() && (isBlank(html_[at_]) || html_[at_] == '/')) ++at_;
            if (at_ >= html_.size()) return false;
            if (html_[at_] == '>') {
                ++at_;
                return true;
            }
            const std::size_t nameStart = at_;
            while (at_ < html_.size() && !isBlank(html_[at_]) && html_[at_] != '/' && html_[at_] != '>' &&
                   html_[at_] != '=') {
                const char c = html_[at_];
                if (c == '"' || c == '\'' || c == '<' || c == '\0') return false;
                ++at_;
            }
            if (at_ == nameStart) return false;  // "=" where a name belongs
            while (at_ < html_.size() && isBlank(html_[at_])) ++at_;
            if (at_ >= html_.size() || html_[at_] != '=') continue;
            ++at_;
            while (at_ < html_.size() && isBlank(html_[at_])) ++at_;
            if (at_ >= html_.size()) return false;
            const char quote = html_[at_];
            if (quote == '"' || quote == '\'') {
                const std::size_t end = html_.find(quote, at_ + 1);
                if (end == std::string_view::npos) return false;
                at_ = end + 1;
                // The parser wants a blank, "/" or ">" after a quoted value.
                if (at_ < html_.size() && !isBlank(html_[at_]) && html_[at_] != '/' && html_[at_] != '>') return false;
            } else {
                if (quote == '>') return false;
                while (at_ < html_.size() && !isBlank(html_[at_]) && html_[at_] != '>') {
                    const char c = html_[at_];
                    if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`' || c == '\0') return false;
                    ++at_;
                }
            }
        }
    }

    // The content of a title, script or style, up to and past its end tag.
    // A title's text is the document's; references are read in it, tags not.
    bool elementContent(std::string_view name, bool keepText) {
        std::string content;
        while (true) {
            if (at_ >= html_.size()) return false;
            if (html_[at_] == '<' && html_.substr(at_, 2) == "</" && startsWithTag(html_, at_ + 2, name)) {
                const std::size_t after = at_ + 2 + name.size();
                if (after >= html_.size()) return false;
                if (isBlank(html_[after]) || html_[after] == '/' || html_[after] == '>') break;
            }
            if (!keepText) {
                // A script's comment-like content changes where it ends.
                if (html_.substr(at_, 4) == "<!--" || html_[at_] == '\0') return false;
                ++at_;
                continue;
            }
            if (html_[at_] == '&') {
                if (!reference(content)) return false;
                continue;
            }
            const bool saw = bodyStarted_;
            if (!character(content)) return false;
            bodyStarted_ = saw;  // a title's text opens no body
        }
        at_ += 2 + name.size();
        if (!skipAttributes()) return false;
        if (keepText) {
            text_.separate();
            text_.append(content.c_str());
            text_.separate();
        }
        return true;
    }

    bool inStack(std::string_view name) const {
        for (const auto& open : open_) {
            if (open == name) return true;
        }
        return false;
    }

    // Pops the elements above the innermost `name` and it; false (and nothing
    // popped) when that would close a formatting element, whose tree the
    // parser then rebuilds.
    bool popThrough(std::string_view name) {
        for (std::size_t i = open_.size(); i > 0; --i) {
            if (open_[i - 1] == name) {
                for (std::size_t j = i; j < open_.size(); ++j) {
                    if (const Element* element = bodyElement(open_[j]); element && element->kind == Kind::formatting)
                        return false;
                }
                open_.resize(i - 1);
                return true;
            }
        }
        return false;
    }

    // A list item's start closes the innermost open item of `items` unless an
    // element that bounds items (a list, a block other than a division or a
    // paragraph) is open inside it, as the parser does.
    bool closeOpenItem(std::initializer_list<std::string_view> items) {
        static constexpr std::string_view bounding[] = {
            "article", "aside", "blockquote", "details", "dl", "figcaption", "figure", "footer", "header",
            "nav", "ol", "pre", "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "li", "dd", "dt"};
        for (std::size_t i = open_.size(); i > 0; --i) {
            const std::string_view open = open_[i - 1];
            for (const std::string_view item : items) {
                if (open == item) return popThrough(item);
            }
            for (const std::string_view bound : bounding) {
                if (open == bound) return true;
            }
        }
        return true;
    }

    bool markup() {
        if (html_.substr(at_, 4) == "<!--") {
            // "<!-->", "<!--->" and "--!>" end a comment early for the parser.
            if (html_.substr(at_ + 4, 1) == ">" || html_.substr(at_ + 4, 2) == "->") return false;
            const std::size_t end = html_.find("-->", at_ + 4);
            if (end == std::string_view::npos ||
                html_.substr(at_ + 4, end - at_ - 4).find("--!") != std::string_view::npos)
                return false;
            at_ = end + 3;
            return true;
        }
        if (html_.substr(at_, 2) == "<!") {
            if (!startsWithTag(html_, at_ + 2, "doctype") || sawTag_) return false;
            const std::size_t end = html_.find('>', at_);
            if (end == std::string_view::npos) return false;
            const std::string_view doctype = html_.substr(at_, end - at_);
            if (doctype.find_first_of("\"'") != std::string_view::npos) return false;
            at_ = end + 1;
            return true;
        }
        const bool endTag = html_.substr(at_, 2) == "</";
        at_ += endTag ? 2 : 1;
        if (at_ >= html_.size() || !isLetter(html_[at_])) return false;
        const std::string name = tagName();
        if (name.empty()) return false;
        if (endTag) return endTagNamed(name);
        sawTag_ = true;
        return startTagNamed(name);
    }

    bool startTagNamed(const std::string& name) {
        if (name == "html") {
            if (sawHtml_ || sawOtherTag_ || bodyStarted_) return false;
            sawHtml_ = true;
            text_.separate();
            return skipAttributes();
        }
        sawOtherTag_ = true;
        if (name == "head") {
            if (sawHead_ || bodyStarted_) return false;
            sawHead_ = true;
            text_.separate();
            return skipAttributes();
        }
        if (name == "meta" || name == "link" || name == "base") return skipAttributes();
        if (name == "title") return skipAttributes() && elementContent("title", true);
        if (name == "script" || name == "style") return skipAttributes() && elementContent(name, false);
        if (name == "body") {
            if (bodyStarted_) return false;  // a second body only adds attributes to the first
            bodyStarted_ = true;
            text_.separate();
            return skipAttributes();
        }
        const Element* element = bodyElement(name);
        if (!element) return false;
        if (!skipAttributes()) return false;
        visibleTextSeen();
        if (closesParagraph(name) && inStack("p") && !popThrough("p")) return false;
        if ((name == "li" && !closeOpenItem({"li"})) || ((name == "dt" || name == "dd") && !closeOpenItem({"dt", "dd"})))
            return false;
        if (isHeading(name) && !open_.empty() && isHeading(open_.back())) open_.pop_back();
        if (element->kind == Kind::formatting && inStack(name)) return false;
        if (element->separates) text_.separate();
        if (element->kind != Kind::voidSeparating) open_.emplace_back(name);
        if (open_.size() > static_cast<std::size_t>(kMaxParsedNestingDepth)) return false;
        return true;
    }

    bool endTagNamed(const std::string& name) {
        if (!skipAttributes()) return false;
        // The parser keeps the body and the document open until the end.
        if (name == "body" || name == "html") return true;
        if (name == "head") {
            if (bodyStarted_ || !sawHead_ || headClosed_) return false;
            headClosed_ = true;
            text_.separate();
            return true;
        }
        if (name == "br") {  // read as a line break
            visibleTextSeen();
            text_.separate();
            return true;
        }
        if (name == "p" && !inStack("p")) {  // the parser makes an empty paragraph
            visibleTextSeen();
            text_.separate();
            return true;
        }
        const Element* element = bodyElement(name);
        if (!element || element->kind == Kind::voidSeparating) return false;
        // The open element the end tag ends, as the parser finds it; none: the
        // tag is ignored.
        std::optional<std::string> ended;
        if (isHeading(name)) {
            // Any heading's end tag ends the innermost open heading.
            for (std::size_t i = open_.size(); i > 0 && !ended; --i) {
                if (isHeading(open_[i - 1])) ended = open_[i - 1];
            }
        } else if (isSpecial(name)) {
            // A list item ends only within its own list.
            for (std::size_t i = open_.size(); i > 0 && !ended; --i) {
                if (open_[i - 1] == name) ended = name;
                else if (name == "li" && (open_[i - 1] == "ul" || open_[i - 1] == "ol")) break;
            }
        } else {
            // Others end only when no block lies inside them.
            for (std::size_t i = open_.size(); i > 0 && !ended; --i) {
                if (open_[i - 1] == name) ended = name;
                else if (isSpecial(open_[i - 1])) {
                    // For a formatting element the parser then moves the block.
                    if (element->kind == Kind::formatting) return false;
                    break;
                }
            }
        }
        if (!ended) return true;
        if (!popThrough(*ended)) return false;
        if (element->separates) text_.separate();
        return true;
    }

    // The elements read here that the parser treats as blocks of their own.
    static bool isSpecial(std::string_view name) {
        const Element* element = bodyElement(name);
        return element && element->separates;
    }

    std::string_view html_;
    std::size_t at_ = 0;
    FoldedText text_;
    std::string run_;
    std::vector<std::string> open_;  // the body's open elements, innermost last
    bool bodyStarted_ = false;
    bool sawHtml_ = false, sawHead_ = false, headClosed_ = false;
    bool sawTag_ = false, sawOtherTag_ = false;
};

}  // namespace

std::optional<std::string> htmlDocumentText(std::string_view html) {
    if (estimatedNestingDepth(html) > kMaxParsedNestingDepth) return strippedText(html);
    if (auto text = SimpleHTMLReader(html).run()) return text;
    return parsedDocumentText(html);
}

std::optional<std::string> simpleDocumentText(std::string_view html) { return SimpleHTMLReader(html).run(); }

std::optional<std::string> parsedDocumentText(std::string_view html) {

    std::unique_ptr<GumboOutput, OutputDeleter> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()));
    if (!output || !output->document) return std::nullopt;

    FoldedText text;
    // Depth-first without recursion: documents can nest deeper than a stack allows.
    struct Step {
        const GumboNode* node;
        bool leaving;
    };
    std::vector<Step> pending{{output->document, false}};
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        const GumboNode* node = step.node;
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
            text.append(node->v.text.text);
            continue;
        }
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE && node->type != GUMBO_NODE_DOCUMENT)
            continue;  // comments
        const GumboVector* children =
            node->type == GUMBO_NODE_DOCUMENT ? &node->v.document.children : &node->v.element.children;
        const bool separates = node->type != GUMBO_NODE_DOCUMENT && separatesText(node->v.element.tag);
        if (step.leaving) {
            if (separates) text.separate();
            continue;
        }
        if (node->type != GUMBO_NODE_DOCUMENT && (node->type == GUMBO_NODE_TEMPLATE || isSkipped(node->v.element.tag)))
            continue;
        if (separates) text.separate();
        pending.push_back({node, true});
        for (unsigned int i = children->length; i > 0; --i) {
            pending.push_back({static_cast<const GumboNode*>(children->data[i - 1]), false});
        }
    }
    return text.take();
}

}  // namespace corvix
