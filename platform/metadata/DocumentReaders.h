#pragma once
// The readers of the attributes that a file keeps inside itself, one per kind of
// file. Each reads only a regular file, never throws, and adds what it found to
// `out`: a file it cannot read adds nothing. Any thread (readers of libraries
// that are not safe for concurrent use take their own lock).

#include "platform/metadata/MetadataItem.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

using MetadataAttributeValues = std::vector<std::pair<MetadataAttribute, MetadataValue>>;

// Document information of a PDF (authors, title, subject, keywords, creator,
// producer, version, page count and first page size in points, encryption).
void readPdfAttributes(const std::string& path, MetadataAttributeValues& out);
// The text of a PDF's pages, at most `limit` bytes; none when it cannot be read.
std::optional<std::string> readPdfText(const std::string& path, std::size_t limit);

// Tags and audio properties through TagLib (title, artists, album, genre, year,
// composer, duration, bit and sample rates, channels).
void readAudioAttributes(const std::string& path, MetadataAttributeValues& out);

// Pixel sizes and camera facts from the file's own header (PNG, JPEG with EXIF,
// GIF, BMP, WebP, TIFF).
void readImageAttributes(const std::string& path, MetadataAttributeValues& out);

// The categories and name of an XDG desktop entry.
void readDesktopEntryAttributes(const std::string& path, MetadataAttributeValues& out);

}  // namespace platform
