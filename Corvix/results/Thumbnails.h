#pragma once
// Thumbnails of pictures and PDFs, kept where the desktop's file managers keep
// theirs (the freedesktop thumbnail cache, $XDG_CACHE_HOME/thumbnails, else
// ~/.cache/thumbnails), so that each reuses what the other made: one PNG per
// file, named by the MD5 of the file's URI, that says which file it shows
// (Thumb::URI) and when that file was last changed (Thumb::MTime). A thumbnail
// whose file has changed since is not shown, and is made again.
//
// Files are outside input: pictures are decoded under an allocation limit at
// the thumbnail's size, PDFs that are broken or locked give none. Any thread
// but the GUI thread for thumbnail() (it reads and decodes files).

#include <QImage>
#include <QSize>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace corvix {

class Thumbnails {
public:
    // The cache's two sizes: the longer side at most 128 and 256 pixels.
    enum class Size { normal, large };
    static int pixels(Size size) { return size == Size::normal ? 128 : 256; }
    static constexpr std::uint64_t kMaxPictureBytes = 64ull * 1024 * 1024;
    static constexpr int kAllocationLimitMB = 128;

    static std::filesystem::path cacheFolder(Size size);
    // The file's URI as the cache names it: file:// and the path, percent-encoded.
    static std::string fileURI(const std::string& path);
    // Where the cache keeps the thumbnail of the file at `path`.
    static std::filesystem::path cachedPath(const std::string& path, Size size);

    // The cached thumbnail of the file, when it was made of the file as it is
    // now (its URI and modification time match); none else.
    static std::optional<QImage> cached(const std::string& path, Size size);
    // Keeps `image` as the file's thumbnail (scaled down to the size when it is
    // larger): written beside its place and renamed into it, readable by the
    // user alone, in a folder only the user may enter. False on failure.
    static bool store(const std::string& path, const QImage& image, Size size);
    // What thumbnail() makes of a file of this name: pictures and PDFs, by
    // their type as their name gives it.
    enum class Kind { none, picture, pdf };
    static Kind kindOf(const std::string& path);
    static bool canHaveThumbnail(const std::string& path) { return kindOf(path) != Kind::none; }
    // The file's thumbnail: the cached one, else one made from the file (a
    // picture, or a PDF's first page) and stored; none for other files and
    // for files that cannot be read. A caller that knows the file's kind
    // passes it.
    static std::optional<QImage> thumbnail(const std::string& path, Size size);
    static std::optional<QImage> thumbnail(const std::string& path, Size size, Kind kind);

    // A picture file read to fit `fitting`, never enlarged: decoded at that
    // size where the format allows, under the limits above; none for a file
    // over them or that is no picture. Not cached.
    static std::optional<QImage> readPicture(const std::string& path, QSize fitting);
    static std::optional<QImage> pdfThumbnail(const std::string& path, int side);
    // A PDF's first page drawn to fit `fitting`; none for a broken or locked PDF.
    static std::optional<QImage> pdfFirstPage(const std::string& path, QSize fitting);
};

}  // namespace corvix
