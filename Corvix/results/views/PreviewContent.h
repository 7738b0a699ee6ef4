#pragma once
// What the preview panel shows of a file, read off the GUI thread: a picture
// (images, decoded under an allocation limit and scaled to fit; the first page
// of a PDF), the start of its text (through the text-extraction client), or
// else its icon, name and what kind of file it is (a sound or a film, which
// have no text to show, go straight there). Files are outside input: a picture larger than
// the limits, a broken image or a broken or locked PDF falls back to the icon.

#include "platform/foundation/URL.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvix {

struct PreviewContent {
    enum class Kind { image, text, icon };
    Kind kind = Kind::icon;
    QImage image;      // image: scaled to fit, never enlarged
    std::string text;  // text: at most kMaxTextCharacters characters
    std::string name;  // the file's name, for every kind
    std::string facts;  // icon: what the file is and how large ("WAV audio, 88 KB"); empty when unknown
};

class PreviewContentLoader {
public:
    static constexpr int kMaxTextCharacters = 4096;
    static constexpr int kMaxPdfPagePixels = 2048;  // the rendered page's longer side

    // The text of a file, or none (the client of the extraction service in the
    // program; blocking, never called on the GUI thread).
    using TextSource = std::function<std::optional<std::string>(const platform::URL& url)>;

    // Requires: not the GUI thread when `textSource` blocks. `fitting`: the
    // size pictures are scaled down to.
    static PreviewContent load(const platform::URL& url, QSize fitting, const TextSource& textSource);

    // The parts, for tests.
    static std::optional<QImage> loadPdfFirstPage(const std::string& path, QSize fitting);
    // The text source of the program: the text-extraction client's text of the file.
    static std::optional<std::string> extractedText(const platform::URL& url);
    // The first `count` characters (grapheme clusters) of a text, never cut
    // inside one. Any thread.
    static std::string firstCharacters(const std::string& text, int count);
};

}  // namespace corvix
