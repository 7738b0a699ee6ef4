#pragma once
// One mail message file made searchable: its main header values, every header
// field and (unless only the header is wanted) the text of every text part.
// Three layouts are read:
//   - ".emlx": a first line with the message's byte count, then the message,
//     then data of the mail program that is never read;
//   - ".eml" and the files of a maildir ("cur" and "new" folders): the whole
//     file is the message.
// The message's raw bytes go to the MIME parser (gmime), which decodes each
// part's transfer encoding and character set, so messages in legacy 8-bit
// character sets are read as well as UTF-8 ones. HTML parts that begin with
// "<html>" are searched as their document text.
//
// No shared state: each object reads its own file; any thread.

#include "platform/foundation/URL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvix {

class emlxParse {
public:
    // What a row shows in place of a missing or empty subject.
    static constexpr const char* kNoSubjectPlaceholder = "(no subject)";
    // Files larger than this are not read: no mail program writes such a
    // message, and the whole file would be held in memory.
    static constexpr std::uintmax_t kMaxMessageBytes = 256ull << 20;

    struct HeaderField {
        std::string name;
        std::string body;  // decoded to UTF-8, unfolded
        bool operator==(const HeaderField&) const = default;
    };

    struct Header {
        std::string subject;  // the first "Subject" field; empty when there is none
        std::string from;     // the first "From" field; empty when there is none
        std::string to;       // the first "To" field; empty when there is none
        std::vector<HeaderField> addFields;  // every header field, in message order
        bool operator==(const Header&) const = default;
        // The subject, or kNoSubjectPlaceholder when it is empty.
        std::string displayName() const;
    };

    // How the file lays out its message.
    enum class Layout { emlx, wholeFile };
    // emlx for the extension "emlx", wholeFile for everything else.
    static Layout layoutFor(const std::string& path);

    // Reads and parses the file; none when the file cannot be read or is larger
    // than kMaxMessageBytes (logged),
    // an ".emlx" count line is missing or not a whole number, or the MIME
    // parser rejects the message (logged). A count larger than the file takes
    // the rest of the file; a negative count gives none. With
    // `onlyLoadHeaders` the text parts are not decoded.
    static std::optional<emlxParse> read(const platform::URL& fileURL, bool onlyLoadHeaders);
    // The same over bytes already in memory (`fileURL` only names them in logs).
    static std::optional<emlxParse> parse(const platform::URL& fileURL, std::string_view fileBytes, Layout layout,
                                          bool onlyLoadHeaders);

    const platform::URL& fileURL() const { return fileURL_; }
    const Header& header() const { return header_; }
    // The header bodies in header order, then the texts of the text parts.
    const std::vector<std::string>& textContent() const { return textContent_; }

    // Whether every word occurs, ignoring case, as a plain substring of some
    // text of textContent (header values included). False without any text;
    // true for no words when there is a text.
    bool search(const std::vector<std::string>& forWords) const;

    // The message bytes an ".emlx" file holds: after its first line, as many
    // as that line counts, cut at the end of the file. None without a line
    // feed, for a line that is not an optionally signed whole number between
    // blanks, or for a negative count.
    static std::optional<std::string_view> emlxMessageBytes(std::string_view fileBytes);

private:
    emlxParse(platform::URL fileURL, Header header, std::vector<std::string> textContent)
        : fileURL_(std::move(fileURL)), header_(std::move(header)), textContent_(std::move(textContent)) {}

    platform::URL fileURL_;
    Header header_;
    std::vector<std::string> textContent_;
};

}  // namespace corvix
