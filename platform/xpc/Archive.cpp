/*
 * Encodes a tree of values as bytes and decodes it again. An archive is three magic bytes, a
 * version byte and one root value. Each value is a tag byte followed by its content, and
 * containers hold their items as further values, so writer and reader both recurse and must agree
 * on every width and order. The reader checks each length against the bytes left before using it,
 * and the first failure ends the whole decoding.
 */
#include "platform/xpc/Archive.h"

#include "platform/foundation/ExtendedAttributes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace platform::xpc {
namespace {

constexpr char kMagic[3] = {'Q', 'V', 'A'};
// Lengths and counts are stored in four bytes, so a larger one could not be written.
constexpr std::uint64_t kMaxLength = std::numeric_limits<std::uint32_t>::max();

// Appends to a buffer owned by the caller. When value() returns false the buffer holds a
// half-written archive, which archive() drops.
class Writer {
public:
    explicit Writer(Data& out) : out_(out) {}

    // `depth` counts the containers around `value`; past kMaxDepth the reader
    // would refuse the archive, so it is not written.
    bool value(const Value& value, int depth) {
        // The enumerator's number is itself the tag in the archive, so renumbering Value::Type
        // would change the format.
        out_.push_back(static_cast<std::uint8_t>(value.type()));
        switch (value.type()) {
        case Value::Type::null:
            return true;
        case Value::Type::boolean:
            out_.push_back(*value.boolValue() ? 1 : 0);
            return true;
        case Value::Type::int64:
            // The cast keeps the bit pattern: -1 is written as eight bytes of 0xFF, and the
            // reader's cast back restores it.
            integer(static_cast<std::uint64_t>(*value.int64Value()), 8);
            return true;
        case Value::Type::uint64:
            integer(*value.uint64Value(), 8);
            return true;
        case Value::Type::string:
            return bytes(*value.stringValue());
        case Value::Type::data: {
            const Data& data = *value.dataValue();
            return bytes(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        }
        case Value::Type::array: {
            const auto& items = *value.arrayValue();
            // The root has depth 0, so at most kMaxDepth containers can lie within one another. A
            // plain value inside the innermost one is still accepted, because only containers test
            // the depth.
            if (depth >= kMaxDepth || items.size() > kMaxLength) return false;
            integer(items.size(), 4);
            for (const auto& item : items) {
                if (!this->value(item, depth + 1)) return false;
            }
            return true;
        }
        case Value::Type::dictionary: {
            const auto& entries = *value.dictionaryValue();
            if (depth >= kMaxDepth || entries.size() > kMaxLength) return false;
            integer(entries.size(), 4);
            for (const auto& [key, item] : entries) {
                if (!bytes(key) || !this->value(item, depth + 1)) return false;
            }
            return true;
        }
        }
        return false;
    }

private:
    // Lowest byte first, whatever the machine's own order: 258 in four bytes becomes 2, 1, 0, 0.
    void integer(std::uint64_t number, int width) {
        for (int i = 0; i < width; ++i) out_.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    }
    bool bytes(std::string_view text) {
        if (text.size() > kMaxLength) return false;
        integer(text.size(), 4);
        out_.insert(out_.end(), text.begin(), text.end());
        return true;
    }

    Data& out_;
};

// Walks over bytes it does not own, which must outlive it. position_ never passes length_, so
// remaining() cannot wrap around.
class Reader {
public:
    Reader(const std::uint8_t* bytes, std::size_t length) : bytes_(bytes), length_(length) {}

    bool header() {
        // The length is tested first, so that neither the comparison nor the version byte reads
        // past the end.
        if (length_ < 4 || std::memcmp(bytes_, kMagic, 3) != 0) return fail("not an archive");
        if (bytes_[3] != kArchiveVersion) return fail("archive version " + std::to_string(bytes_[3]) + " unknown");
        position_ = 4;
        return true;
    }

    bool value(Value& out, int depth) {
        std::uint8_t tag = 0;
        if (!byte(tag)) return false;
        // A byte that matches no enumerator leaves the switch and is reported as an unknown tag
        // below it.
        switch (static_cast<Value::Type>(tag)) {
        case Value::Type::null:
            out = Value();
            return true;
        case Value::Type::boolean: {
            std::uint8_t flag = 0;
            if (!byte(flag)) return false;
            // Only 0 and 1 are accepted, so a Boolean has a single encoding for each value.
            if (flag > 1) return fail("Boolean of value " + std::to_string(flag));
            out = Value(flag == 1);
            return true;
        }
        case Value::Type::int64: {
            std::uint64_t number = 0;
            if (!integer(number, 8)) return false;
            out = Value(static_cast<std::int64_t>(number));
            return true;
        }
        case Value::Type::uint64: {
            std::uint64_t number = 0;
            if (!integer(number, 8)) return false;
            out = Value(number);
            return true;
        }
        case Value::Type::string: {
            std::string text;
            if (!utf8(text)) return false;
            out = Value(std::move(text));
            return true;
        }
        case Value::Type::data: {
            std::string_view raw;
            if (!bytes(raw)) return false;
            // Copies the bytes, since `raw` only points into the input.
            out = Value(Data(raw.begin(), raw.end()));
            return true;
        }
        case Value::Type::array: {
            if (depth >= kMaxDepth) return fail("nested too deeply");
            std::uint64_t count = 0;
            if (!integer(count, 4)) return false;
            // Every item takes at least its tag byte.
            if (count > remaining()) return fail("array count beyond the end");
            // Creates all items up front and then decodes into them in place. This comes after the
            // count check, so a tiny archive cannot claim billions of items.
            Value::Array items(static_cast<std::size_t>(count));
            for (auto& item : items) {
                if (!value(item, depth + 1)) return false;
            }
            out = Value(std::move(items));
            return true;
        }
        case Value::Type::dictionary: {
            if (depth >= kMaxDepth) return fail("nested too deeply");
            std::uint64_t count = 0;
            if (!integer(count, 4)) return false;
            // Every entry takes at least a key length and a tag.
            if (count > remaining() / 5) return fail("dictionary count beyond the end");
            // An entry takes at least five bytes, four for the key length and one for the tag.
            // With 12 bytes left, a count of 2 passes and a count of 3 is refused before anything
            // is reserved.
            Value::Dictionary entries;
            entries.reserve(static_cast<std::size_t>(count));
            for (std::uint64_t i = 0; i < count; ++i) {
                std::string key;
                if (!utf8(key)) return false;
                Value item;
                if (!value(item, depth + 1)) return false;
                entries.emplace_back(std::move(key), std::move(item));
            }
            // Checked once all entries are read, so a repeated key refuses the archive instead of
            // one entry quietly winning.
            if (!uniqueKeys(entries)) return fail("duplicate dictionary key");
            out = Value(std::move(entries));
            return true;
        }
        }
        return fail("unknown tag " + std::to_string(tag));
    }

    // The root value must use up the input exactly; leftover bytes make the archive invalid.
    bool atEnd() { return position_ == length_ || fail("trailing bytes"); }
    const std::string& error() const { return error_; }

private:
    std::size_t remaining() const { return length_ - position_; }

    // Keeps only the first reason, and returns false so that callers can return its result
    // directly. The position is where reading stopped: an unknown root tag is byte 4 but is
    // reported at byte 5, as the tag has been consumed.
    bool fail(std::string why) {
        if (error_.empty()) error_ = std::move(why) + " at byte " + std::to_string(position_);
        return false;
    }
    bool byte(std::uint8_t& out) {
        if (remaining() < 1) return fail("truncated");
        out = bytes_[position_++];
        return true;
    }
    bool integer(std::uint64_t& out, int width) {
        if (remaining() < static_cast<std::size_t>(width)) return fail("truncated");
        out = 0;
        // Each byte is widened before the shift, because shifting a plain int by up to 56 bits
        // would be undefined.
        for (int i = 0; i < width; ++i) out |= static_cast<std::uint64_t>(bytes_[position_ + i]) << (8 * i);
        position_ += static_cast<std::size_t>(width);
        return true;
    }
    // Gives a view into the input without copying; callers must copy what they keep.
    bool bytes(std::string_view& out) {
        std::uint64_t length = 0;
        if (!integer(length, 4)) return false;
        if (length > remaining()) return fail("length beyond the end");
        out = std::string_view(reinterpret_cast<const char*>(bytes_ + position_), static_cast<std::size_t>(length));
        position_ += static_cast<std::size_t>(length);
        return true;
    }
    // Used for both string values and dictionary keys, so neither can hold malformed UTF-8 after
    // decoding.
    bool utf8(std::string& out) {
        std::string_view raw;
        if (!bytes(raw)) return false;
        if (!platform::isValidUTF8(raw)) return fail("string that is not UTF-8");
        out.assign(raw);
        return true;
    }
    static bool uniqueKeys(const Value::Dictionary& entries) {
        // Small dictionaries (requests, replies) are checked pairwise; large ones
        // (word counts) through a sorted copy of the keys.
        if (entries.size() <= 16) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                for (std::size_t j = i + 1; j < entries.size(); ++j) {
                    if (entries[i].first == entries[j].first) return false;
                }
            }
            return true;
        }
        std::vector<std::string_view> keys;
        keys.reserve(entries.size());
        for (const auto& entry : entries) keys.emplace_back(entry.first);
        // Sorting puts equal keys side by side, so one pass over neighbours finds a repeat. The
        // views are sorted, and the entries keep their order.
        std::sort(keys.begin(), keys.end());
        return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
    }

    const std::uint8_t* bytes_;
    std::size_t length_;
    std::size_t position_ = 0;
    std::string error_;
};

}  // namespace

// Gives nothing when a container is nested too deeply or a length or count does not fit in four
// bytes.
std::optional<Data> archive(const Value& value) {
    Data out(kMagic, kMagic + 3);
    out.push_back(kArchiveVersion);
    if (!Writer(out).value(value, 0)) return std::nullopt;
    return out;
}

std::optional<Value> unarchive(const std::uint8_t* bytes, std::size_t length, std::string* whyNot) {
    Reader reader(bytes, length);
    Value root;
    // The order matters: header() moves the position past the first four bytes, and atEnd() means
    // something only once the root has been read.
    if (reader.header() && reader.value(root, 0) && reader.atEnd()) return root;
    // `whyNot` may be null, and it is left untouched on success.
    if (whyNot) *whyNot = reader.error();
    return std::nullopt;
}

}  // namespace platform::xpc
