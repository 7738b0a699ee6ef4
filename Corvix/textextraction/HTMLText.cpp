#include "Corvix/textextraction/HTMLText.h"

#include <gumbo.h>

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

}  // namespace

std::optional<std::string> htmlDocumentText(std::string_view html) {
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
