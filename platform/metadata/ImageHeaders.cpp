// Pixel sizes and camera facts read from the first bytes of an image file. Every
// read is bounds-checked against what was actually read, offsets inside a TIFF
// block are followed at most a few levels deep, and nothing is decoded, so a
// damaged or hostile file costs a few small reads at most.

#include "platform/metadata/DocumentReaders.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>

namespace platform {
namespace {

// Owns one read-only descriptor for the length of one readImageAttributes call. O_NOFOLLOW makes
// the open fail when the last path component is a symbolic link, so a link yields no facts. Reads
// are positioned and leave no cursor behind, so the format readers can share one File and each
// start again at byte 0.
class File {
public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool isOpen() const { return fd_ >= 0; }

    // Exactly `size` bytes at `offset`, or false.
    bool read(std::uint64_t offset, void* into, std::size_t size) const {
        auto* bytes = static_cast<unsigned char*>(into);
        std::size_t done = 0;
        // pread may return fewer bytes than asked for, so the loop goes on from `done` until the
        // request is full.
        while (done < size) {
            const ssize_t got = ::pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
            // 0 means the end of the file: a read that runs past it fails as a whole, though
            // `into` may already be partly written.
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int fd_;
};

std::uint16_t be16(const unsigned char* p) { return std::uint16_t(p[0] << 8 | p[1]); }
// Each byte is widened before its shift, since a byte of 0x80 or more shifted left by 24 would not
// fit in an int. Bytes 00 00 01 00 give 256 here and 65536 in le32.
std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[1] << 8 | p[0]); }
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}
std::uint32_t le24(const unsigned char* p) { return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]; }

// What a reader found. A zero size, an empty string or an empty optional means not known, and
// readImageAttributes leaves it out.
struct ImageFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<bool> hasAlpha;
    std::optional<std::uint32_t> bitsPerSample;
    std::optional<std::uint32_t> orientation;
    std::string make;
    std::string model;
    std::optional<double> exposureTime;
    std::optional<double> fNumber;
    std::optional<std::uint32_t> isoSpeed;
    std::optional<double> focalLength;
};

// A TIFF structure (a TIFF file, or the EXIF block of a JPEG) read through
// `read(offset, into, size)` relative to the structure's start.
class TiffReader {
public:
    using Read = std::function<bool(std::uint64_t, void*, std::size_t)>;
    // The callback has to refuse what lies outside the structure, since the offsets followed here
    // come straight from the file.
    explicit TiffReader(Read read) : read_(std::move(read)) {}

    // True says only that the byte-order mark was recognised; the directories may still have given
    // nothing, so readTIFF checks the width itself.
    bool parse(ImageFacts& facts) {
        unsigned char header[8];
        if (!read_(0, header, sizeof header)) return false;
        // The byte order must be settled before the first u32 call, because the offset at header +
        // 4 is already stored in it.
        if (std::memcmp(header, "II*\0", 4) == 0) {
            little_ = true;
        } else if (std::memcmp(header, "MM\0*", 4) == 0) {
            little_ = false;
        } else {
            return false;
        }
        // IFD0 comes first because it holds the offset of the EXIF directory. That second
        // directory is not searched for further ones, so at most two are read.
        const std::uint32_t exifOffset = readDirectory(u32(header + 4), facts, false);
        if (exifOffset != 0) readDirectory(exifOffset, facts, true);
        return true;
    }

private:
    // The stored count can be as high as 65535; the cap bounds the work that one directory can
    // cause.
    static constexpr std::uint16_t kMaxEntries = 512;

    std::uint16_t u16(const unsigned char* p) const { return little_ ? le16(p) : be16(p); }
    std::uint32_t u32(const unsigned char* p) const { return little_ ? le32(p) : be32(p); }

    // An entry's first value as a number (SHORT, LONG or RATIONAL).
    std::optional<double> number(const unsigned char* entry) const {
        // An entry is 12 bytes: tag at 0, type at 2, value count at 4, and at 8 the value itself
        // when it fits in four bytes, otherwise its offset.
        const std::uint16_t type = u16(entry + 2);
        if (type == 3) return double(u16(entry + 8));
        if (type == 4) return double(u32(entry + 8));
        // A rational takes eight bytes, so the entry holds the offset of a numerator and a
        // denominator: 1 and 250 give 0.004. Type 10 is the signed form, where 0xFFFFFFFF over 2
        // is -0.5.
        if (type == 5 || type == 10) {
            unsigned char rational[8];
            if (!read_(u32(entry + 8), rational, sizeof rational)) return std::nullopt;
            const auto numerator = u32(rational);
            const auto denominator = u32(rational + 4);
            if (denominator == 0) return std::nullopt;
            if (type == 10) return double(std::int32_t(numerator)) / double(std::int32_t(denominator));
            return double(numerator) / double(denominator);
        }
        return std::nullopt;
    }

    // The text of a type 2 entry, at most 256 bytes, cut at the first NUL and stripped of trailing
    // spaces; empty for another type or a failed read. Up to four bytes sit in the entry itself,
    // longer text at an offset.
    std::string ascii(const unsigned char* entry) const {
        if (u16(entry + 2) != 2) return {};
        const std::uint32_t count = std::min<std::uint32_t>(u32(entry + 4), 256);
        std::string text(count, '\0');
        if (count <= 4) {
            std::memcpy(text.data(), entry + 8, count);
        } else if (!read_(u32(entry + 8), text.data(), count)) {
            return {};
        }
        text.resize(std::strlen(text.c_str()));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    // Reads one directory; answers the EXIF directory's offset found in IFD0 (0
    // when none).
    std::uint32_t readDirectory(std::uint32_t offset, ImageFacts& facts, bool isExif) {
        unsigned char countBytes[2];
        if (!read_(offset, countBytes, 2)) return 0;
        const std::uint16_t count = std::min(u16(countBytes), kMaxEntries);
        std::uint32_t exifOffset = 0;
        for (std::uint16_t index = 0; index < count; ++index) {
            unsigned char entry[12];
            // The first entry follows the two count bytes, so index 3 lies at offset + 38. A
            // failed read ends the directory but keeps the facts gathered so far.
            if (!read_(offset + 2 + 12u * index, entry, sizeof entry)) break;
            const std::uint16_t tag = u16(entry);
            auto asUnsigned = [&]() -> std::uint32_t {
                const auto value = number(entry);
                // Missing and negative values become 0 and fractions are cut, so 7/2 gives 3.
                return value && *value >= 0 ? std::uint32_t(*value) : 0;
            };
            if (!isExif) {
                switch (tag) {
                // The first non-zero size stays, so the sizes in the EXIF directory only fill in
                // what IFD0 left out.
                case 0x0100: facts.width = facts.width ? facts.width : asUnsigned(); break;
                case 0x0101: facts.height = facts.height ? facts.height : asUnsigned(); break;
                case 0x0102:
                    // Only a single SHORT is taken. Three values, one per channel, need six bytes,
                    // and the field then holds an offset instead of a depth.
                    if (u32(entry + 4) == 1 && u16(entry + 2) == 3) facts.bitsPerSample = u16(entry + 8);
                    break;
                case 0x010F: facts.make = ascii(entry); break;
                case 0x0110: facts.model = ascii(entry); break;
                case 0x0112: facts.orientation = asUnsigned(); break;
                case 0x8769: exifOffset = u32(entry + 8); break;
                default: break;
                }
            } else {
                switch (tag) {
                case 0x829A: facts.exposureTime = number(entry); break;
                case 0x829D: facts.fNumber = number(entry); break;
                case 0x8827: facts.isoSpeed = asUnsigned(); break;
                case 0x920A: facts.focalLength = number(entry); break;
                case 0xA002: facts.width = facts.width ? facts.width : asUnsigned(); break;
                case 0xA003: facts.height = facts.height ? facts.height : asUnsigned(); break;
                default: break;
                }
            }
        }
        // An EXIF offset that points back at this same directory is dropped, so it is not read a
        // second time under the EXIF tags.
        return exifOffset == offset ? 0 : exifOffset;
    }

    Read read_;
    bool little_ = true;
};

// IHDR is the first chunk, so its fields have fixed places: width at 16, height at 20, bit depth
// at 24, colour type at 25. Colour types 4 and 6 are the ones with an alpha channel.
bool readPNG(const File& file, ImageFacts& facts) {
    unsigned char header[26];
    if (!file.read(0, header, sizeof header)) return false;
    if (std::memcmp(header, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0) return false;
    facts.width = be32(header + 16);
    facts.height = be32(header + 20);
    facts.bitsPerSample = header[24];
    const unsigned char colourType = header[25];
    facts.hasAlpha = colourType == 4 || colourType == 6;
    return true;
}

bool readGIF(const File& file, ImageFacts& facts) {
    unsigned char header[10];
    if (!file.read(0, header, sizeof header)) return false;
    if (std::memcmp(header, "GIF87a", 6) != 0 && std::memcmp(header, "GIF89a", 6) != 0) return false;
    facts.width = le16(header + 6);
    facts.height = le16(header + 8);
    return true;
}

bool readBMP(const File& file, ImageFacts& facts) {
    unsigned char header[30];
    if (!file.read(0, header, sizeof header) || header[0] != 'B' || header[1] != 'M') return false;
    // The size of the info header tells its layout: 12 is the old form with 16-bit sizes, 40 and
    // up has signed 32-bit ones.
    const std::uint32_t infoSize = le32(header + 14);
    if (infoSize == 12) {
        facts.width = le16(header + 18);
        facts.height = le16(header + 20);
    } else if (infoSize >= 40) {
        facts.width = le32(header + 18);
        const auto height = std::int32_t(le32(header + 22));  // negative for top-down rows
        // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart. A
        // stored 0xFFFFFF38 is -200 and gives 200.
        facts.height = std::uint32_t(height < 0 ? -std::int64_t(height) : height);
        facts.bitsPerSample = le16(header + 28);
    } else {
        return false;
    }
    return true;
}

bool readWebP(const File& file, ImageFacts& facts) {
    unsigned char header[30];
    if (!file.read(0, header, sizeof header)) return false;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WEBP", 4) != 0) return false;
    // The first chunk's name picks the layout. The extended form stores each size less one in 24
    // bits, so 1919 means 1920.
    if (std::memcmp(header + 12, "VP8X", 4) == 0) {
        facts.hasAlpha = (header[20] & 0x10) != 0;
        facts.width = le24(header + 24) + 1;
        facts.height = le24(header + 27) + 1;
    } else if (std::memcmp(header + 12, "VP8L", 4) == 0) {
        // Width and height, each less one, take 14 bits apiece, then comes the alpha bit. For 100
        // by 50 the low 28 bits are 99 + (49 << 14) = 802915.
        const std::uint32_t bits = le32(header + 21);
        facts.width = (bits & 0x3FFF) + 1;
        facts.height = ((bits >> 14) & 0x3FFF) + 1;
        facts.hasAlpha = ((bits >> 28) & 1) != 0;
    } else if (std::memcmp(header + 12, "VP8 ", 4) == 0) {
        // The upper two bits of each field are a scaling hint, not part of the size.
        facts.width = le16(header + 26) & 0x3FFF;
        facts.height = le16(header + 28) & 0x3FFF;
        facts.hasAlpha = false;
    } else {
        return false;
    }
    return true;
}

// Walks the marker segments up to the frame header, picking up EXIF on the way. The width is set
// only by the frame header, which ends the loop, so a chain that breaks earlier answers false and
// its EXIF facts are discarded.
bool readJPEG(const File& file, ImageFacts& facts) {
    unsigned char start[2];
    if (!file.read(0, start, 2) || start[0] != 0xFF || start[1] != 0xD8) return false;
    std::uint64_t offset = 2;
    // A JPEG has a handful of segments before its frame header; a file that goes
    // on past this many is not worth reading further.
    for (int segment = 0; segment < 64; ++segment) {
        unsigned char marker[4];
        if (!file.read(offset, marker, sizeof marker) || marker[0] != 0xFF) return facts.width != 0;
        const unsigned char type = marker[1];
        if (type == 0xFF) {  // fill byte
            ++offset;
            continue;
        }
        if (type == 0xD9 || type == 0xDA) break;  // end of image, start of scan
        const std::uint16_t length = be16(marker + 2);
        if (length < 2) return facts.width != 0;
        const std::uint64_t body = offset + 4;
        // C4, C8 and CC lie in the same range but do not start a frame.
        const bool isFrameHeader =
            type >= 0xC0 && type <= 0xCF && type != 0xC4 && type != 0xC8 && type != 0xCC;
        if (isFrameHeader) {
            // One byte of precision, then the height before the width.
            unsigned char frame[6];
            if (file.read(body, frame, sizeof frame)) {
                facts.bitsPerSample = frame[0];
                facts.height = be16(frame + 1);
                facts.width = be16(frame + 3);
            }
            break;
        }
        // The length counts its own two bytes and the six of the signature, so a length of 108
        // leaves 100 bytes of TIFF data.
        if (type == 0xE1 && length > 8) {
            unsigned char signature[6];
            if (file.read(body, signature, 6) && std::memcmp(signature, "Exif\0\0", 6) == 0) {
                const std::uint64_t tiffStart = body + 6;
                const std::uint64_t tiffSize = length - 8u;
                // Parsed into a separate object, so a block that fails to parse leaves the facts
                // found earlier untouched.
                ImageFacts exif;
                TiffReader tiff([&](std::uint64_t at, void* into, std::size_t size) {
                    // Keeps reads inside the segment: with 100 bytes, 12 bytes at 90 would end at
                    // 102 and are refused.
                    return at + size <= tiffSize && file.read(tiffStart + at, into, size);
                });
                if (tiff.parse(exif)) {
                    // The frame header's sizes win over what EXIF claims.
                    exif.width = 0;
                    exif.height = 0;
                    exif.bitsPerSample.reset();
                    facts = exif;
                }
            }
        }
        // The next marker lies past the two marker bytes and `length` more: from offset 2 with
        // length 16 the body is at 6 and the next marker at 20.
        offset = body + length - 2;
    }
    // Set after the loop, because storing EXIF facts replaces the whole object.
    facts.hasAlpha = false;
    return facts.width != 0;
}

bool readTIFF(const File& file, ImageFacts& facts) {
    TiffReader tiff([&](std::uint64_t at, void* into, std::size_t size) { return file.read(at, into, size); });
    return tiff.parse(facts) && facts.width != 0;
}

}  // namespace

void readImageAttributes(const std::string& path, MetadataAttributeValues& out) {
    const File file(path);
    if (!file.isOpen()) return;
    ImageFacts facts;
    // Each retry starts from cleared facts, since a reader can fail after filling some in. The
    // signatures differ in their first byte, so at most one reader gets past its check.
    const bool found = readPNG(file, facts) || readJPEG(file, (facts = {})) || readGIF(file, (facts = {})) ||
                       readWebP(file, (facts = {})) || readBMP(file, (facts = {})) || readTIFF(file, (facts = {}));
    if (!found) return;
    if (facts.width && facts.height) {
        out.emplace_back(MetadataAttribute::PixelWidth, double(facts.width));
        out.emplace_back(MetadataAttribute::PixelHeight, double(facts.height));
        // Multiplied as doubles: 100000 by 100000 would overflow 32 bits.
        out.emplace_back(MetadataAttribute::PixelCount, double(facts.width) * double(facts.height));
    }
    if (facts.hasAlpha) out.emplace_back(MetadataAttribute::HasAlphaChannel, *facts.hasAlpha ? 1.0 : 0.0);
    if (facts.bitsPerSample) out.emplace_back(MetadataAttribute::BitsPerSample, double(*facts.bitsPerSample));
    if (facts.orientation) out.emplace_back(MetadataAttribute::Orientation, double(*facts.orientation));
    if (!facts.make.empty()) out.emplace_back(MetadataAttribute::AcquisitionMake, facts.make);
    if (!facts.model.empty()) out.emplace_back(MetadataAttribute::AcquisitionModel, facts.model);
    if (facts.exposureTime) out.emplace_back(MetadataAttribute::ExposureTimeSeconds, *facts.exposureTime);
    if (facts.fNumber) out.emplace_back(MetadataAttribute::FNumber, *facts.fNumber);
    if (facts.isoSpeed) out.emplace_back(MetadataAttribute::ISOSpeed, double(*facts.isoSpeed));
    if (facts.focalLength) out.emplace_back(MetadataAttribute::FocalLength, *facts.focalLength);
}

}  // namespace platform
