// Rich text and HTML: our RTF reader and the HTML importer.

#include "Corvix/textextraction/HTMLText.h"
#include "Corvix/textextraction/RichTextReader.h"
#include "Corvix/textextraction/Wordsift.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using corvix::RichTextReader;
using corvix::Wordsift;
using quorvel::testing::TemporaryDirectory;

namespace {

platform::URL url(const std::filesystem::path& path) { return platform::URL::fileURL(path.string(), false); }

// Each row is one rule of the format. In the first, the blank that ends a control word is
// swallowed: `\b0` is followed by two blanks, one ends the word and the other is text, hence "Bold
// and plain".
TEST(RichTextReader, TextOfTheDocument) {
    const struct {
        const char* what;
        std::string rtf;
        std::string text;
    } cases[] = {
        {"control words stripped, paragraphs and tabs kept",
         "{\\rtf1\\ansi\\deff0 {\\b Bold}\\b0  and plain\\par Next\\tab line\\line end}", "Bold and plain\nNext\tline\nend"},
        {"tables of fonts, colours and styles and document information are not text",
         "{\\rtf1{\\fonttbl{\\f0\\fswiss Helvetica;}}{\\colortbl;\\red255\\green0\\blue0;}"
         "{\\stylesheet{\\s0 Normal;}}{\\info{\\title Secret title}{\\author Someone}}\\f0 Body}",
         "Body"},
        {"optional destinations and pictures are skipped",
         "{\\rtf1 a{\\*\\generator Writer 1.0;}b{\\pict\\pngblip 89504e47}c}", "abc"},
        {"a field shows its result, not its instruction",
         "{\\rtf1 See {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt here}}.}", "See here."},
        {"\\uN with its one-character fallback", "{\\rtf1 caf\\u233?s}", "caf\xC3\xA9s"},
        {"\\ucN sets the fallback length; a control word counts as one", "{\\rtf1\\uc2 \\u8364\\'80\\'80 x\\uc1\\u8364\\'80y}",
         "\xE2\x82\xAC x\xE2\x82\xACy"},
        {"negative \\u values and surrogate pairs", "{\\rtf1 \\u-10179?\\u-8704?!}", "\xF0\x9F\x98\x80!"},
        {"\\'hh in the document's code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"\\'hh in the font's character set (Shift-JIS)",
         "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}{\\f1\\fcharset128 MS Mincho;}}\\f0 \\'e9 {\\f1 \\'82\\'a0}\\'e9}",
         "\xC3\xA9 \xE3\x81\x82\xC3\xA9"},
        {"Mac documents", "{\\rtf1\\mac caf\\'8e}", "caf\xC3\xA9"},
        {"escaped braces and backslash, binary data skipped", "{\\rtf1 \\{x\\}\\\\ {\\bin4 {}\\x}y}", "{x}\\ y"},
        {"unbalanced braces read as far as they go", "{\\rtf1 one}} two {three", "one two three"},
    };
    for (const auto& c : cases) {
        // An absent result never equals a string, so a row also fails when the reader refuses the
        // document.
        EXPECT_EQ(RichTextReader::plainText(c.rtf), c.text) << c.what;
    }
}

// Refusal is an absent result, not an empty text.
TEST(RichTextReader, RefusesWhatIsNotRTFAndSurvivesDeepNesting) {
    EXPECT_FALSE(RichTextReader::plainText("plain text"));
    EXPECT_FALSE(RichTextReader::plainText(""));
    std::string deep = "{\\rtf1 ";
    // A reader that recursed once per group would need 200,000 stack frames here. The " end" after
    // the closing braces shows that the outer group is still read once all of them are closed.
    deep += std::string(200000, '{') + "deep" + std::string(200000, '}') + " end}";
    EXPECT_EQ(RichTextReader::plainText(deep), "deep end");
}

TEST(ImportRichText, CutsAtMaxLengthUserPerceivedCharacters) {
    TemporaryDirectory folder;
    // "e" + combining acute is one character of two code points.
    const auto rtf = folder.write("letter.rtf", "{\\rtf1 e\\u769?xyz}");
    Wordsift engine;
    const auto result = engine.importFileText(url(rtf), false, 2, false, {}, {});
    // Stops the test here, as the next line dereferences both.
    ASSERT_TRUE(result && result->text);
    EXPECT_EQ(result->text->front().text, "e\xCC\x81x");
    EXPECT_FALSE(result->ocrText);
    // The file name alone does not make it rich text: content without an RTF header gives no
    // result.
    EXPECT_FALSE(engine.importFileText(url(folder.write("fake.rtf", "not rtf at all")), false, 10, false, {}, {}));
}

// Block ends and `<br>` become one blank, while the end of an inline element adds none, hence
// "boldtext". The title counts as text; style and script contents do not.
TEST(HTMLText, VisibleTextWithWhiteSpaceFolded) {
    const struct {
        std::string html, text;
    } cases[] = {
        {"<html><head><title>Title</title><style>p{color:red}</style>"
         "<script>var hidden = 1;</script></head><body><p>First   para</p><p>Second\n\tpara</p></body></html>",
         "Title First para Second para"},
        {"<p>caf&eacute; &amp; <b>bold</b>text<br>next</p>", "caf\xC3\xA9 & boldtext next"},
        {"<ul><li>one</li><li>two</li></ul><!-- comment --><td>cell", "one two cell"},
        {"  <div>\n  </div>  ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(corvix::htmlDocumentText(c.html), c.text) << c.html;
}

// Pages of the usual kind are read without building the parser's tree, and
// must give the parser's text exactly; at anything whose place in the tree the
// simple reader does not know it gives up, and the parser reads the page.
TEST(HTMLText, TheSimpleReaderGivesTheParsersTextOrGivesUp) {
    // Rows marked false are mostly places where a parser moves or reinterprets content: text
    // directly inside a table is moved out in front of it, and "&copysr;" begins with "&copy",
    // which HTML accepts even without a semicolon. Among the true rows, a stray `</p>` stands for
    // an empty paragraph and a stray `</br>` for a line break, while a stray `</span>` is ignored.
    const struct {
        const char* what;
        // Some literals are split after a hex escape, as in "\xC2\xA0" "bar", because C++ would
        // take the following "ba" as more hex digits.
        std::string html;
        bool simple;  // the simple reader reads it
    } cases[] = {
        {"a whole page", "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>fibe &amp; sabi</title>"
                         "<style>p{}</style></head>\n<body>\n<h2>one two</h2>\n<p>three <b>four</b>five</p>\n"
                         "<script>var a = '<p>x</p>';</script></body></html>\n", true},
        {"no html, head or body", "text <i>inline</i> and <div>block</div> after", true},
        {"title text opens no body, later text does", "<title>Top</title>first<p>second", true},
        {"paragraphs and items left open", "<p>one<p>two<ul><li>three<li>four</ul><dl><dt>five<dd>six</dl>", true},
        {"a block closes the open paragraph", "<p>one<span>two<div>three</div>four", true},
        {"nested lists keep the outer item open", "<ul><li>a<ul><li>b<li>c</ul>d<li>e</ul>", true},
        {"an end tag with nothing open to end", "a</span>b</p>c</br>d", true},
        {"the body's end tag does not end its text", "a</body>b</html>c", true},
        {"references", "&lt;&gt;&quot;&apos;&#233;&#xE9; R& D&nbsp;x", true},
        {"upper-case tags and attributes of every quoting", "<DIV class='a'><P id=b title=\"c d\">x</P></DIV><br/>y", true},
        {"non-ASCII text and a blank that is no white space", "caf\xC3\xA9\xC2\xA0" "bar <p>\xE2\x80\x94</p>", true},
        {"comments", "a<!-- <p> -->b<!---->c", true},
        {"a table", "<table><tr><td>a</td></tr>b</table>", false},
        {"main, which the parser does not count as a block", "<main>a<sub><main>b</sub>c", false},
        {"misnested formatting", "<b>one<i>two</b>three</i>", false},
        {"a formatting element closed by a block", "<p><b>one</p>two", false},
        {"common named references", "caf&eacute; &copy; 2026 &mdash; &ldquo;x&rdquo;&hellip;", true},
        {"a named reference beyond the common ones", "&hearts; &frac12;", false},
        {"a common name that is longer", "&copysr;", false},
        {"a reference without its semicolon", "&amp x", false},
        {"a stray less-than sign", "a < b", false},
        {"a second body", "<body>a<body>b", false},
        {"a template", "a<template>b</template>c", false},
        {"SVG", "<svg><text>a</text></svg>", false},
        {"a byte order mark", "\xEF\xBB\xBFtext", false},
        {"a control character", "a\x01" "b", false},
        {"a script with a comment inside", "<script><!-- </script> --></script>x", false},
        {"an unclosed title", "<title>never ends", false},
        {"a comment ended early", "a<!-->b", false},
    };
    for (const auto& c : cases) {
        const auto simple = corvix::simpleDocumentText(c.html);
        const auto parsed = corvix::parsedDocumentText(c.html);
        // Checked in both directions: giving up on an ordinary page is a failure just as reading a
        // doubtful one is.
        EXPECT_EQ(simple.has_value(), c.simple) << c.what;
        if (simple) {
            EXPECT_EQ(simple, parsed) << c.what;
        }
        // Whichever way the page was read, the public function has to give the parser's text.
        EXPECT_EQ(corvix::htmlDocumentText(c.html), parsed) << c.what;
    }
}

// Unlike rich text, HTML ignores the limit: 3 is passed and all 22 characters come back.
TEST(ImportHTML, NeverCutByMaxLengthAndNotUTF8GivesNothing) {
    TemporaryDirectory folder;
    Wordsift engine;
    const auto page = folder.write("page.html", "<p>a long enough document</p>");
    const auto result = engine.importFileText(url(page), false, 3, false, {}, {});
    ASSERT_TRUE(result && result->text);
    EXPECT_EQ(result->text->front().text, "a long enough document");
    // A lone E9 byte starts a three-byte UTF-8 sequence that "<" cannot continue, so the file is
    // not valid UTF-8.
    EXPECT_FALSE(engine.importFileText(url(folder.write("latin.html", "<p>caf\xE9</p>")), false, 100, false, {}, {}));
}

// The opening part holds a `<div>` inside a script string and a `<b>` inside a comment; neither
// may show up in the text or be taken for a tag.
TEST(ImportHTML, DeeplyNestedDocumentIsReadWithoutTheParser) {
    TemporaryDirectory folder;
    std::string html = "<title>Top</title><script>var x = '<div>';</script><!-- <b> -->";
    // None of these is closed, so the depth really reaches 200,000.
    for (int i = 0; i < 200000; ++i) html += "<div>";
    html += "fish &amp; <i>chips</i>";
    Wordsift engine;
    const auto result = engine.importFileText(url(folder.write("deep.html", html)), false, 100, false, {}, {});
    ASSERT_TRUE(result && result->text);
    EXPECT_EQ(result->text->front().text, "Top fish & chips");
}

// The leading `<svg>` makes the simple reader give up, as a row of the table above checks.
TEST(HTMLText, SelfClosingAndSiblingClosedElementsDoNotCountAsNesting) {
    // Thousands of such elements are ordinary (icons, list items, table cells):
    // the document still goes through the parser, which decodes every reference.
    std::string html = "<svg>";
    // A depth count that rose with every tag would reach 10,000, yet the real nesting stays flat:
    // `<path/>` closes itself and each `<li>` ends the one before.
    for (int i = 0; i < 5000; ++i) html += "<path d='M0'/><li>";
    html += "</svg><p>caf&eacute;";
    EXPECT_EQ(corvix::htmlDocumentText(html), "caf\xC3\xA9");
    // Tags that never close do not make the depth scan slow either.
    std::string unclosed;
    // One million bytes without a single ">". A scan that searched to the end from every "<" would
    // take some 250 billion steps.
    for (int i = 0; i < 500000; ++i) unclosed += "<a";
    // Only the presence of a result is asked for; what the text is does not matter here.
    EXPECT_TRUE(corvix::htmlDocumentText(unclosed).has_value());
}

}  // namespace
