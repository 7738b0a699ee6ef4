/*
 * Finds or makes small pictures of files. thumbnail() takes the file's facts with one stat, asks
 * the cache through cachedFor(), and on a miss decodes the picture or draws the PDF's first page,
 * stores the outcome and returns it. The facts of that one stat serve the cache check, the size
 * limit for pictures and the stored texts, so these speak of the same state of the file.
 * readPicture() and pdfFirstPage() use the same decoders without the cache.
 */
#include "Corvix/results/Thumbnails.h"

#include "platform/foundation/AppDirectories.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/MimeDatabaseLock.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QUrl>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace corvix {
namespace {

// What one stat of a thumbnail's file tells: enough to name, check and store
// its thumbnail and to refuse a picture too large to read.
struct FileFacts {
    std::int64_t modified = 0;
    std::uint64_t bytes = 0;
};

// None for a file that is gone or not a regular file.
std::optional<FileFacts> factsOf(const std::string& path) {
    struct stat info {};
    // stat() follows links, so a link counts as the file it points to.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileFacts{static_cast<std::int64_t>(info.st_mtime), static_cast<std::uint64_t>(info.st_size)};
}

// Shrinks and never enlarges, keeping the proportions: 400 x 100 in a 128 x 128 box becomes 128 x
// 32, while 50 x 20 stays as it is.
QImage fittedIn(QImage image, QSize fitting) {
    if (image.width() > fitting.width() || image.height() > fitting.height()) {
        image = image.scaled(fitting, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

// The allocation limit is Qt's, for every image reader of the program: set
// once, before the first read, not raced by readers on other threads.
void limitImageReaders() {
    static std::once_flag limitSet;
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(Thumbnails::kAllocationLimitMB); });
}

std::optional<QImage> decodePicture(const std::string& path, std::uint64_t bytes, QSize fitting) {
    if (bytes > Thumbnails::kMaxPictureBytes) return std::nullopt;
    limitImageReaders();
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    // Asked before the pixels are decoded, so that a large picture can be read at a smaller size
    // from the start.
    const QSize original = reader.size();
    if (original.isValid() && (original.width() > fitting.width() || original.height() > fitting.height())) {
        // A long thin picture would round down to nothing: 4000 x 10 in 128 x 128 scales to 128 x
        // 0, which expandedTo() lifts to 128 x 1.
        reader.setScaledSize(original.scaled(fitting, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Still needed: the reader may not have known the size beforehand, and the automatic turn can
    // swap the sides after scaling, which matters when `fitting` is not square.
    return fittedIn(std::move(image), fitting);
}

std::optional<QImage> cachedFor(const std::string& path, Thumbnails::Size size, const FileFacts& facts) {
    limitImageReaders();
    QImageReader reader(QString::fromStdString(Thumbnails::cachedPath(path, size).string()), "png");
    // The reader's own text lookup cuts keys at their first colon: the
    // decoded image's texts keep "Thumb::URI" whole.
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (image.text(QStringLiteral("Thumb::URI")).toStdString() != Thumbnails::fileURI(path)) return std::nullopt;
    // Equality, not newer-than: a file put back from an older copy also makes its thumbnail stale.
    if (image.text(QStringLiteral("Thumb::MTime")).toLongLong() != facts.modified) return std::nullopt;
    return image;
}

bool storeFor(const std::string& path, const QImage& image, Thumbnails::Size size, const FileFacts& facts) {
    if (image.isNull()) return false;
    const auto folder = Thumbnails::cacheFolder(size);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    // Thumbnails show what is in the user's files: the cache is the user's alone.
    ::chmod(folder.parent_path().c_str(), 0700);
    ::chmod(folder.c_str(), 0700);
    const int side = Thumbnails::pixels(size);
    // The texts below go into this image of its own and leave the caller's as it was.
    QImage shown = fittedIn(image, QSize(side, side));
    shown.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(Thumbnails::fileURI(path)));
    shown.setText(QStringLiteral("Thumb::MTime"), QString::number(facts.modified));
    shown.setText(QStringLiteral("Thumb::Size"), QString::number(facts.bytes));
    shown.setText(QStringLiteral("Software"), QStringLiteral("Quorvel"));
    // Encoded in memory first, so that a failed encoding leaves the cached file as it is.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(shown)) return false;
    return platform::writeFileAtomically(Thumbnails::cachedPath(path, size),
                                         std::string_view(encoded.constData(), encoded.size()), 0600, nullptr,
                                         platform::WriteDurability::survivesProcessCrash);
}

bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // Compared by name alone, without asking the disk: "/c/thumbnails/normal/a.png" against
    // "/c/thumbnails" gives "normal/a.png", inside; "/c/a.png" gives "../a.png", outside. An empty
    // result means that no relative path exists, as between an absolute and a relative one.
    const auto relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::filesystem::path Thumbnails::cacheFolder(Size size) {
    return platform::xdg::cacheHome() / "thumbnails" / (size == Size::normal ? "normal" : "large");
}

std::string Thumbnails::fileURI(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded().toStdString();
}

std::filesystem::path Thumbnails::cachedPath(const std::string& path, Size size) {
    // The hash covers the encoded URI byte for byte, so a change in how fileURI() encodes would
    // miss the entries already kept.
    const QByteArray uri = QByteArray::fromStdString(fileURI(path));
    const QByteArray digest = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();
    return cacheFolder(size) / (digest.toStdString() + ".png");
}

std::optional<QImage> Thumbnails::cached(const std::string& path, Size size) {
    const auto facts = factsOf(path);
    if (!facts) return std::nullopt;
    return cachedFor(path, size, *facts);
}

bool Thumbnails::store(const std::string& path, const QImage& image, Size size) {
    const auto facts = factsOf(path);
    return facts && storeFor(path, image, size, *facts);
}

Thumbnails::Kind Thumbnails::kindOf(const std::string& path) {
    // Held to the end of the method, since inherits() looks up the type's parents in the database
    // too.
    const auto held = platform::lockMimeDatabase();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
    if (type.inherits(QStringLiteral("application/pdf"))) return Kind::pdf;
    if (type.name().startsWith(QLatin1String("image/"))) return Kind::picture;
    return Kind::none;
}

std::optional<QImage> Thumbnails::thumbnail(const std::string& path, Size size) {
    return thumbnail(path, size, kindOf(path));
}

std::optional<QImage> Thumbnails::thumbnail(const std::string& path, Size size, Kind kind) {
    if (kind == Kind::none) return std::nullopt;
    // Taken before decoding: if the file's time moves on meanwhile, the thumbnail is stored with
    // the old time and the next lookup rejects it.
    const auto facts = factsOf(path);
    if (!facts) return std::nullopt;  // gone, or not a file
    if (auto kept = cachedFor(path, size, *facts)) return kept;
    // Thumbnails of the cache's own files would fill it with copies.
    if (isInside(path, cacheFolder(size).parent_path())) return std::nullopt;
    const int side = pixels(size);
    auto made = kind == Kind::pdf ? pdfThumbnail(path, side) : decodePicture(path, facts->bytes, QSize(side, side));
    if (!made) return std::nullopt;
    storeFor(path, *made, size, *facts);  // a cache that cannot be written still shows the picture
    return made;
}

std::optional<QImage> Thumbnails::readPicture(const std::string& path, QSize fitting) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return decodePicture(path, bytes, fitting);
}

std::optional<QImage> Thumbnails::pdfThumbnail(const std::string& path, int side) {
    return pdfFirstPage(path, QSize(side, side));
}

std::optional<QImage> Thumbnails::pdfFirstPage(const std::string& path, QSize fitting) {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    if (!document || document->is_locked() || document->pages() < 1) return std::nullopt;
    std::unique_ptr<poppler::page> page(document->create_page(0));
    if (!page) return std::nullopt;
    const poppler::rectf box = page->page_rect();
    if (box.width() <= 0 || box.height() <= 0) return std::nullopt;
    // A page is measured in points, 72 to the inch. An A4 page of 595 x 842 in 256 x 256 has the
    // scales 0.43 and 0.30; the smaller is taken so that both sides fit, and the page is drawn at
    // about 22 dpi, 181 x 256 pixels.
    const double scale = std::min(fitting.width() / box.width(), fitting.height() / box.height());
    const double resolution = std::clamp(72.0 * scale, 1.0, 600.0);
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image rendered = renderer.render_page(page.get(), resolution, resolution);
    if (!rendered.is_valid() || rendered.width() <= 0 || rendered.height() <= 0) return std::nullopt;
    const QImage view(reinterpret_cast<const uchar*>(rendered.const_data()), rendered.width(), rendered.height(),
                      rendered.bytes_per_row(), QImage::Format_ARGB32);
    QImage drawn = view.copy();  // the renderer's buffer goes with `rendered`
    // The resolution does not go below 1 dpi, so a huge page comes out too large: 20000 points
    // give about 278 pixels, which a box of 128 still has to shrink. Rounding can also add a
    // pixel.
    if (drawn.width() > fitting.width() || drawn.height() > fitting.height()) {
        drawn = drawn.scaled(fitting, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return drawn;
}

}  // namespace corvix
