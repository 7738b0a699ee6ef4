/*
 * Turns a file into something the preview can show, trying the richest form first and falling back
 * to the icon. load() finds the MIME type and size, then tries a cached thumbnail, then a full
 * decode for pictures and PDFs, or the text source for other files. The name and facts are filled
 * in before any of these attempts, so they are there whichever one succeeds. The functions keep no
 * state between calls.
 */
#include "Corvix/results/views/PreviewContent.h"

#include "Corvix/results/ByteCountText.h"
#include "Corvix/results/Thumbnails.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "platform/foundation/MimeDatabaseLock.h"

#include <QMimeDatabase>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace corvix {

// Steps through ICU's character boundaries, keeping the last one reached in end, and converts only
// that prefix back to UTF-8. An accented letter stored as two code points counts as one character.
std::string PreviewContentLoader::firstCharacters(const std::string& text, int count) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !characters) return text.substr(0, static_cast<std::size_t>(count));
    characters->setText(unicode);
    int32_t end = characters->first();
    for (int i = 0; i < count; ++i) {
        const int32_t next = characters->next();
        // The text has fewer than count characters, so all of it is kept: "ab" with a count of 5
        // yields boundaries 1 and 2, then DONE, and end is 2.
        if (next == icu::BreakIterator::DONE) {
            end = unicode.length();
            break;
        }
        end = next;
    }
    std::string cut;
    // tempSubString refers to the buffer of unicode without copying it, and toUTF8String appends,
    // so cut has to start empty.
    unicode.tempSubString(0, end).toUTF8String(cut);
    return cut;
}

std::optional<QImage> PreviewContentLoader::loadPdfFirstPage(const std::string& path, QSize fitting) {
    // Each side is limited separately: a fitting of 3000 by 1000 becomes 2048 by 1000.
    return Thumbnails::pdfFirstPage(path, fitting.boundedTo(QSize(kMaxPdfPagePixels, kMaxPdfPagePixels)));
}

std::optional<std::string> PreviewContentLoader::extractedText(const platform::URL& url) {
    std::optional<std::string> text;
    // The callback writes to a local by reference, so it has to run before wordsift returns. Its
    // error is not passed on: callers see a failure without an answer as no text. The limit is
    // 16384, four times what load() keeps after cutting by whole characters.
    WordsiftXPC::shared().wordsift(url, false, kMaxTextCharacters * 4, false, nullptr,
                                   [&](const std::optional<Error>&, const std::optional<std::string>& answer) {
                                       text = answer;
                                   });
    return text;
}

PreviewContent PreviewContentLoader::load(const platform::URL& url, QSize fitting, const TextSource& textSource) {
    PreviewContent content;
    const std::string path = url.path();
    content.name = url.lastPathComponent();
    // Previews load on worker threads: the MIME tables are shared with every other lookup.
    bool isImage = false;
    bool isPdf = false;
    bool isSoundOrFilm = false;
    {
        // The lock ends with this block, so the slow decoding and text extraction below do not
        // hold up other MIME lookups.
        const auto held = platform::lockMimeDatabase();
        const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
        isImage = type.name().startsWith(QLatin1String("image/"));
        // inherits() also accepts types derived from PDF, which a comparison of names would miss.
        isPdf = type.inherits(QStringLiteral("application/pdf"));
        isSoundOrFilm = type.name().startsWith(QLatin1String("audio/")) || type.name().startsWith(QLatin1String("video/"));
        content.facts = type.comment().toStdString();
    }
    std::error_code error;
    // The error_code overload does not throw; when the size can't be read, the facts are just the
    // type's description.
    if (const auto bytes = std::filesystem::file_size(path, error); !error) {
        content.facts += (content.facts.empty() ? "" : ", ") + byteCountFileStyle(bytes);
    }
    // Where a cached thumbnail is large enough, it is shown (and one made is
    // kept for the file managers too).
    const int large = Thumbnails::pixels(Thumbnails::Size::large);
    // The shorter side decides: an area of 720 by 300 is judged by 300. Without a thumbnail,
    // control falls through to the decoding below.
    if ((isImage || isPdf) && std::min(fitting.width(), fitting.height()) <= large) {
        const auto kind = isPdf ? Thumbnails::Kind::pdf : Thumbnails::Kind::picture;
        if (auto thumbnail = Thumbnails::thumbnail(path, Thumbnails::Size::large, kind)) {
            content.kind = PreviewContent::Kind::image;
            // The comparison holds only when both sides already fit, so a small thumbnail is moved
            // as it is and never enlarged. One of 200 by 100 in an area of 100 by 100 is scaled to
            // 100 by 50.
            content.image = thumbnail->size().boundedTo(fitting) == thumbnail->size()
                                ? std::move(*thumbnail)
                                : thumbnail->scaled(fitting, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            return content;
        }
    }
    if (isImage) {
        if (auto image = Thumbnails::readPicture(path, fitting)) {
            content.kind = PreviewContent::Kind::image;
            content.image = std::move(*image);
            return content;
        }
    } else if (isPdf) {
        if (auto page = loadPdfFirstPage(path, fitting)) {
            content.kind = PreviewContent::Kind::image;
            content.image = std::move(*page);
            return content;
        }
    } else if (textSource && !isSoundOrFilm && !std::filesystem::is_directory(path)) {
        // Empty text counts as no text, so an empty file gets the icon instead of a blank page.
        if (auto text = textSource(url); text && !text->empty()) {
            content.kind = PreviewContent::Kind::text;
            content.text = firstCharacters(*text, kMaxTextCharacters);
            return content;
        }
    }
    // The kind is still the default, icon. A picture or PDF that fails to decode also ends here,
    // since the chain above does not try it as text.
    return content;
}

}  // namespace corvix
