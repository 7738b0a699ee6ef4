#include "Corvix/textextraction/HTMLText.h"

#include <gumbo.h>

#include <algorithm>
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
bool neverNests(std::string_view html, std::size_t nameStart) {
    static constexpr std::string_view names[] = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                                                 "meta", "param", "source", "track", "wbr", "p", "li", "dt", "dd",
                                                 "option", "tr", "td", "th"};
    for (const std::string_view name : names) {
        if (startsWithTag(html, nameStart, name)) return true;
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

}  // namespace

std::optional<std::string> htmlDocumentText(std::string_view html) {
    if (estimatedNestingDepth(html) > kMaxParsedNestingDepth) return strippedText(html);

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
