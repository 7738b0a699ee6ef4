/*
 * Turns RTF into plain UTF-8 text in one forward pass. plainText() checks the signature and hands
 * the input to a Reader, whose run() sends each character to group, control or text handling.
 * Visible text waits in one of two buffers, bytes of a code page or UTF-16 units; adding to one
 * first flushes the other, so at most one is filled and the order of the text is kept. Formatting
 * state is copied at "{" and dropped at "}", while the font table and the document's code page
 * belong to the whole document. ICU does the conversions.
 */
#include "Corvix/textextraction/RichTextReader.h"

#include "Corvix/textextraction/TextDecoding.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace corvix {
namespace {

constexpr int kWindowsLatin1 = 1252;
constexpr int kMacRoman = 10000;
// Deeper groups are followed only by their count: a document of nothing but "{"
// must not make us keep one state per byte.
constexpr std::size_t kMaxTrackedGroupDepth = 1024;

// Destinations whose text is not part of the document's visible text.
const std::unordered_set<std::string_view>& skippedDestinations() {
    // Looked up only for the first control word of a group, so "{\title Foo}" shows nothing while
    // a later \title in a group hides nothing. The comparison is case-sensitive. "fonttbl" is
    // absent because its content must still be read for character sets.
    static const std::unordered_set<std::string_view> names{
        "colortbl", "stylesheet", "info", "pict", "objdata", "objclass", "header", "headerl", "headerr", "headerf",
        "footer", "footerl", "footerr", "footerf", "listtable", "listoverridetable", "revtbl", "rsidtbl", "themedata",
        "colorschememapping", "datastore", "latentstyles", "xmlnstbl", "generator", "filetbl", "pgdsctbl", "fldinst",
        "bkmkstart", "bkmkend", "nonshppict", "mmathPr", "wgrffmtfilter", "userprops", "docvar", "xe", "tc", "txe",
        "template", "printim", "operator", "author", "title", "subject", "keywords", "comment", "doccomm",
        "listtext", "pntext", "pntxta", "pntxtb", "falt", "panose", "fname", "fontemb", "fontfile"};
    return names;
}

// Control words that stand for one character.
const std::unordered_map<std::string_view, char16_t>& characterWords() {
    // Table cells end in a tab and rows in a line break: "a\cell b\cell\row" becomes a, tab, b,
    // tab, newline.
    static const std::unordered_map<std::string_view, char16_t> words{
        {"par", u'\n'},       {"sect", u'\n'},       {"page", u'\n'},       {"line", u'\n'},
        {"row", u'\n'},       {"tab", u'\t'},        {"cell", u'\t'},       {"nestcell", u'\t'},
        {"emdash", u'\u2014'}, {"endash", u'\u2013'}, {"emspace", u'\u2003'}, {"enspace", u'\u2002'},
        {"qmspace", u'\u2005'}, {"bullet", u'\u2022'}, {"lquote", u'\u2018'}, {"rquote", u'\u2019'},
        {"ldblquote", u'\u201C'}, {"rdblquote", u'\u201D'}, {"zwj", u'\u200D'}, {"zwnj", u'\u200C'},
        {"ltrmark", u'\u200E'}, {"rtlmark", u'\u200F'}};
    return words;
}

// The Windows code page of an RTF font character set (\fcharsetN); 0 for "the
// document's own code page".
int codePageForCharset(long charset) {
    switch (charset) {
        case 77: return kMacRoman;
        case 128: return 932;
        case 129: return 949;
        case 134: return 936;
        case 136: return 950;
        case 161: return 1253;
        case 162: return 1254;
        case 163: return 1258;
        case 177: return 1255;
        case 178: return 1256;
        case 186: return 1257;
        case 204: return 1251;
        case 222: return 874;
        case 238: return 1250;
        case 254: return 437;
        case 255: return 850;
        // fontTableWord() stores nothing for 0, so codePageOfFont() later falls back to the
        // document's code page as it stands at that moment.
        default: return 0;
    }
}

struct ConverterCloser {
    // unique_ptr does not call this for null, so the empty entries that converterFor() keeps for
    // failures need no test.
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPointer = std::unique_ptr<UConverter, ConverterCloser>;

// What a group inherits from the one around it. openGroup() copies all of it and resets only
// firstInGroup; closeGroup() throws the copy away, so a font chosen inside a group ends with it.
struct GroupState {
    int codePage = kWindowsLatin1;
    long unicodeSkipCount = 1;   // \ucN: fallback characters after each \uN
    bool skipText = false;       // inside a destination that is not shown
    bool fontTable = false;      // inside \fonttbl: read charsets, show nothing
    bool firstInGroup = true;    // no control word yet: "\*" and destinations look here
};

// Serves for one run: run() moves the output away and leaves the position advanced. The input is
// only viewed, so its bytes must outlive the run.
class Reader {
public:
    Reader(std::string_view input, std::size_t maxOutputBytes) : input_(input), maxOutputBytes_(maxOutputBytes) {}

    std::string run() {
        // This base state is never popped, which lets state() and hidden() use back() without a
        // test, even after surplus closing braces.
        states_.push_back(GroupState{});
        while (position_ < input_.size() && output_.size() < maxOutputBytes_) {
            const char c = input_[position_++];
            switch (c) {
                case '{': openGroup(); break;
                case '}': closeGroup(); break;
                case '\\': controlSequence(); break;
                case '\r':
                case '\n': break;  // line breaks in the source are not text
                default: textByte(static_cast<unsigned char>(c)); break;
            }
        }
        // Converts what is still buffered when the loop ends. Only one of the buffers can hold
        // anything, so the order of the two calls does not matter.
        flushBytes();
        flushUnits();
        return std::move(output_);
    }

private:
    GroupState& state() { return states_.back(); }

    void openGroup() {
        pendingSkip_ = 0;  // a group ends the fallback of \uN
        if (states_.size() >= kMaxTrackedGroupDepth) {
            ++untrackedDepth_;
            return;
        }
        GroupState inner = state();
        inner.firstInGroup = true;
        states_.push_back(inner);
    }

    void closeGroup() {
        pendingSkip_ = 0;
        // Untracked groups are the innermost ones and so close first. With 1024 states and a count
        // of 2, the next two "}" lower the count and the third pops a state.
        if (untrackedDepth_ > 0) {
            --untrackedDepth_;
            return;
        }
        if (states_.size() > 1) states_.pop_back();  // a stray "}" is ignored
    }

    // Groups past the tracked depth share the state of the deepest tracked one.
    bool hidden() const { return states_.back().skipText; }
    // Marks the current group as a destination that is not shown. Not done for an
    // untracked group, which would hide the rest of its tracked ancestor.
    void hideGroup() {
        if (untrackedDepth_ == 0) state().skipText = true;
    }

    void textByte(unsigned char byte) {
        state().firstInGroup = false;
        if (pendingSkip_ > 0) {
            --pendingSkip_;
            return;
        }
        if (hidden()) return;
        if (byte == '\t') {
            appendUnit(u'\t');
            return;
        }
        // Other control bytes are dropped. Bytes from 0x80 up are kept and decoded in the group's
        // code page, just like \'hh escapes.
        if (byte < 0x20) return;
        appendByte(static_cast<char>(byte), state().codePage);
    }

    // Called with the position just past the backslash; a backslash that ends the input is
    // ignored. Letters are left unread for controlWord(), while a symbol is consumed here.
    void controlSequence() {
        if (position_ >= input_.size()) return;
        const char c = input_[position_];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            controlWord();
            return;
        }
        ++position_;
        // Remembered before it is cleared, because "\*" counts only at the very start of a group.
        const bool wasFirst = state().firstInGroup;
        state().firstInGroup = false;
        switch (c) {
            case '\'': {
                const int value = hexByte();
                if (value < 0) return;
                if (pendingSkip_ > 0) {
                    --pendingSkip_;
                    return;
                }
                if (!hidden()) appendByte(static_cast<char>(value), state().codePage);
                return;
            }
            case '*':
                // An optional destination: readers that do not know it skip it,
                // and none of them carries visible text.
                if (wasFirst) hideGroup();
                return;
            case '\\':
            case '{':
            case '}':
                if (pendingSkip_ > 0) {
                    --pendingSkip_;
                    return;
                }
                if (!hidden()) appendByte(c, state().codePage);
                return;
            // These go out as UTF-16 units rather than bytes, so the current code page has no say
            // in them.
            case '~': emitControlCharacter(u'\u00A0'); return;
            case '_': emitControlCharacter(u'\u2011'); return;
            // With CR LF after the backslash, the CR gives the line break here and run() drops the
            // LF, so only one comes out.
            case '\r':
            case '\n': emitControlCharacter(u'\n'); return;
            default: return;  // "\-" optional hyphen, "\|", "\:" and unknown symbols show nothing
        }
    }

    void emitControlCharacter(char16_t unit) {
        if (pendingSkip_ > 0) {
            --pendingSkip_;
            return;
        }
        if (!hidden()) appendUnit(unit);
    }

    // Reads two hex digits: "e9" gives 14 × 16 + 9 = 233. At a character that is no digit, or at
    // the end of the input, it answers -1 and leaves that character unread for run().
    int hexByte() {
        int value = 0;
        for (int i = 0; i < 2; ++i) {
            if (position_ >= input_.size()) return -1;
            const char h = input_[position_];
            int digit;
            if (h >= '0' && h <= '9') digit = h - '0';
            else if (h >= 'a' && h <= 'f') digit = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') digit = h - 'A' + 10;
            else return -1;
            ++position_;
            value = value * 16 + digit;
        }
        return value;
    }

    void controlWord() {
        const std::size_t start = position_;
        // A word ends after 32 letters at the latest; letters beyond that are read as text.
        while (position_ < input_.size() && position_ - start < 32 &&
               ((input_[position_] >= 'a' && input_[position_] <= 'z') ||
                (input_[position_] >= 'A' && input_[position_] <= 'Z'))) {
            ++position_;
        }
        const std::string_view word = input_.substr(start, position_ - start);
        std::optional<long> parameter;
        bool negative = false;
        if (position_ < input_.size() && input_[position_] == '-') {
            negative = true;
            ++position_;
        }
        const std::size_t digitsStart = position_;
        long value = 0;
        while (position_ < input_.size() && input_[position_] >= '0' && input_[position_] <= '9') {
            // Only the first ten digits count, so the value stays at or below 9,999,999,999 and
            // fits a 64-bit long. The remaining digits are still consumed, or they would show up
            // as text.
            if (position_ - digitsStart < 10) value = value * 10 + (input_[position_] - '0');
            ++position_;
        }
        if (position_ > digitsStart) parameter = negative ? -value : value;
        // Only one blank is the delimiter; a second one is text.
        if (position_ < input_.size() && input_[position_] == ' ') ++position_;  // the delimiter belongs to the word

        const bool wasFirst = state().firstInGroup;
        state().firstInGroup = false;

        // Tested before everything else, even in hidden groups and fallback text: braces or
        // backslashes within the data would otherwise be taken for RTF and upset the group
        // nesting.
        if (word == "bin") {
            // Binary data of the given length follows; it is never text.
            const long length = std::max(0L, parameter.value_or(0));
            // Limited to what is left, so a length larger than the input ends the reading and the
            // position never passes the end.
            position_ += std::min<std::size_t>(static_cast<std::size_t>(length), input_.size() - position_);
            return;
        }
        if (word == "u" && parameter) {
            if (pendingSkip_ > 0) pendingSkip_ = 0;
            long unit = *parameter;
            if (unit < 0) unit += 65536;
            if (!hidden() && unit >= 0 && unit <= 0xFFFF) appendUnit(static_cast<char16_t>(unit));
            pendingSkip_ = std::max(0L, state().unicodeSkipCount);
            return;
        }
        if (pendingSkip_ > 0) {
            // A control word stands for one fallback character.
            --pendingSkip_;
            return;
        }
        if (word == "uc") {
            state().unicodeSkipCount = std::clamp(parameter.value_or(1), 0L, 16L);
            return;
        }
        // Here \fN defines a font instead of choosing one, so none of the tests below may see it.
        // Groups nested in the table inherit the flag.
        if (state().fontTable) {
            fontTableWord(word, parameter);
            return;
        }
        if (word == "fonttbl") {
            state().fontTable = true;
            state().skipText = true;
            return;
        }
        if (wasFirst && skippedDestinations().count(word)) {
            hideGroup();
            return;
        }
        // \deff usually precedes the font table, so only its number is kept and \plain looks up
        // the code page. \fN looks its font up at once and changes the current group only.
        if (word == "ansi") documentCodePage_ = kWindowsLatin1;
        else if (word == "mac") documentCodePage_ = kMacRoman;
        else if (word == "pc") documentCodePage_ = 437;
        else if (word == "pca") documentCodePage_ = 850;
        else if (word == "ansicpg" && parameter && *parameter > 0) documentCodePage_ = static_cast<int>(*parameter);
        else if (word == "deff" && parameter) defaultFont_ = *parameter;
        else if (word == "f" && parameter) state().codePage = codePageOfFont(*parameter);
        else if (word == "plain") state().codePage = codePageOfFont(defaultFont_);
        else if (auto character = characterWords().find(word); character != characterWords().end()) {
            if (!hidden()) appendUnit(character->second);
        }
        // Replaces the code page of each open group, including one chosen by \f; groups opened
        // later copy the new value.
        if (word == "ansi" || word == "mac" || word == "pc" || word == "pca" || word == "ansicpg") {
            // The document's code page is also the one of text before any \f.
            for (GroupState& group : states_) group.codePage = documentCodePage_;
        }
    }

    // Ties code pages to the font named by the latest \fN: "{\f1\fcharset204 Arial;}" maps font 1
    // to 1251. A \cpg after \fcharset overrides it, and either one before any \fN is ignored.
    void fontTableWord(std::string_view word, std::optional<long> parameter) {
        if (word == "f" && parameter) {
            definingFont_ = *parameter;
        } else if (word == "fcharset" && parameter && definingFont_) {
            if (const int codePage = codePageForCharset(*parameter)) fontCodePages_[*definingFont_] = codePage;
        } else if (word == "cpg" && parameter && *parameter > 0 && definingFont_) {
            fontCodePages_[*definingFont_] = static_cast<int>(*parameter);
        }
    }

    // Fonts without an entry, whether undefined or of an unmapped character set, use the
    // document's code page.
    int codePageOfFont(long font) const {
        const auto found = fontCodePages_.find(font);
        return found != fontCodePages_.end() ? found->second : documentCodePage_;
    }

    void appendByte(char byte, int codePage) {
        flushUnits();
        // Bytes of one code page are gathered into a run, because a double-byte character may
        // arrive as two escapes: \'93\'fa in code page 932 is one character and cannot be decoded
        // by halves.
        if (!pendingBytes_.empty() && pendingCodePage_ != codePage) flushBytes();
        pendingCodePage_ = codePage;
        pendingBytes_.push_back(byte);
    }

    void appendUnit(char16_t unit) {
        flushBytes();
        pendingUnits_.push_back(unit);
    }

    // Plain ASCII is copied as it is, other runs go through the ICU converter of their code page,
    // and windows-1252 stands in when no converter could be opened.
    void flushBytes() {
        if (pendingBytes_.empty()) return;
        if (textdecoding::isASCII(pendingBytes_)) {  // the same in every code page we map
            output_ += pendingBytes_;
        } else if (UConverter* converter = converterFor(pendingCodePage_)) {
            std::u16string units(pendingBytes_.size() + 1, u'\0');
            UErrorCode status = U_ZERO_ERROR;
            // Converters are shared by all runs of a code page, so each run starts from a clean
            // shift state.
            ucnv_resetToUnicode(converter);
            const int32_t count = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()),
                                                pendingBytes_.data(), static_cast<int32_t>(pendingBytes_.size()),
                                                &status);
            if (U_SUCCESS(status)) appendUTF16(std::u16string_view(units.data(), static_cast<std::size_t>(count)));
        } else if (auto text = textdecoding::decodeLegacy(pendingBytes_, "windows-1252")) {
            output_ += *text;
        }
        pendingBytes_.clear();
    }

    void flushUnits() {
        if (pendingUnits_.empty()) return;
        appendUTF16(pendingUnits_);
        pendingUnits_.clear();
    }

    // Appends UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
    void appendUTF16(std::u16string_view units) {
        if (units.empty()) return;
        // Three bytes per unit are enough: a single unit needs at most three, a surrogate pair
        // four for its two units, and the substitute U+FFFD three.
        std::string utf8(units.size() * 3, '\0');
        int32_t length = 0;
        int32_t substitutions = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &length, units.data(),
                           static_cast<int32_t>(units.size()), 0xFFFD, &substitutions, &status);
        if (U_FAILURE(status)) return;
        output_.append(utf8.data(), static_cast<std::size_t>(length));
    }

    // Answers null when ICU knows none of the names. The map owns the converter, so callers must
    // not close it.
    UConverter* converterFor(int codePage) {
        auto found = converters_.find(codePage);
        if (found != converters_.end()) return found->second.get();
        ConverterPointer converter;
        std::vector<std::string> names;
        // 65001 is the Windows number for UTF-8, which the numbered names below are not relied on
        // to find.
        if (codePage == 65001) names = {"UTF-8"};
        else names = {"cp" + std::to_string(codePage), "windows-" + std::to_string(codePage),
                      "ibm-" + std::to_string(codePage)};
        for (const std::string& name : names) {
            UErrorCode status = U_ZERO_ERROR;
            UConverter* opened = ucnv_open(name.c_str(), &status);
            if (U_SUCCESS(status) && opened) {
                converter.reset(opened);
                break;
            }
            if (opened) ucnv_close(opened);
        }
        UConverter* result = converter.get();
        converters_.emplace(codePage, std::move(converter));  // a failure is remembered too
        return result;
    }

    std::string_view input_;
    std::size_t maxOutputBytes_;
    std::size_t position_ = 0;
    std::vector<GroupState> states_;
    std::size_t untrackedDepth_ = 0;
    long pendingSkip_ = 0;  // fallback characters still to drop after \uN
    int documentCodePage_ = kWindowsLatin1;
    long defaultFont_ = 0;
    // Empty until the font table names its first font.
    std::optional<long> definingFont_;
    std::unordered_map<long, int> fontCodePages_;
    std::string pendingBytes_;
    // Has a meaning only while pendingBytes_ is not empty.
    int pendingCodePage_ = kWindowsLatin1;
    std::u16string pendingUnits_;
    std::unordered_map<int, ConverterPointer> converters_;
    std::string output_;
};

}  // namespace

const std::vector<std::string>& RichTextReader::readableTypes() {
    static const std::vector<std::string> types{"application/rtf", "text/rtf"};
    return types;
}

// None means only that the RTF signature is missing; damage further on still gives the text that
// could be read, which may be empty. A UTF-8 byte order mark and leading white space are passed
// over first.
std::optional<std::string> RichTextReader::plainText(std::string_view rtf, std::size_t maxOutputBytes) {
    std::size_t start = 0;
    if (rtf.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
    while (start < rtf.size() && (rtf[start] == ' ' || rtf[start] == '\t' || rtf[start] == '\r' || rtf[start] == '\n'))
        ++start;
    // Only these five characters are compared, so any version number is accepted. The start never
    // exceeds the size, so substr() cannot throw, and input of nothing but white space fails here.
    if (rtf.substr(start, 5) != "{\\rtf") return std::nullopt;
    return Reader(rtf.substr(start), maxOutputBytes).run();
}

}  // namespace corvix
