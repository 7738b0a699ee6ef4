#pragma once
// The model behind a search window's inspector: it turns the window's relevant
// rows into display-ready facts. One row gives an Item at once from what the row
// holds, completed a moment later by the file's tags and, for pictures, the
// pixel size, both read on a background queue; several rows give their number
// and total size; none gives nothing. On request it takes three digests of the
// single file on a background queue. Every piece of background work carries the
// URL it was started for and is dropped on arrival when the model has moved on.
//
// Needs no display. Made with make(); every call, and every change published on
// `changed`, happens on the main thread.

#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Publisher.h"
#include "Corvix/results/UINode.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvix {

class InspectorViewModel : public std::enable_shared_from_this<InspectorViewModel> {
    struct Passkey {};

public:
    struct Tag {
        std::string name;
        std::optional<LabelColor> color;  // only the colour labels have one
        bool operator==(const Tag&) const = default;
    };

    struct HashRow {
        std::string label;  // "MD5"
        std::string value;  // lower-case hex
        bool operator==(const HashRow&) const = default;
    };

    struct Item {
        platform::URL url;
        std::string name;
        std::string kind;
        std::string sizeText;  // may be empty
        std::optional<std::string> created;
        std::optional<std::string> modified;
        std::optional<std::string> lastOpened;
        bool isFile = false;  // whether digests are offered
        std::optional<std::string> dimensions;  // "640 × 480", after the background load
        std::vector<Tag> tags;                  // after the background load
        std::string path;
        std::optional<std::string> byteCountText;   // "1,234,567 bytes"; none for 0
        std::optional<std::string> typeIdentifier;  // the MIME name the file name gives
        bool operator==(const Item&) const = default;
    };

    struct Multiple {
        std::int64_t count = 0;
        std::string totalSize;
        bool operator==(const Multiple&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    using State = std::variant<Multiple, Item, Empty>;

    struct Done {
        std::vector<HashRow> rows;
        bool operator==(const Done&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Computing {
        bool operator==(const Computing&) const = default;
    };
    using HashState = std::variant<Done, Failed, Idle, Computing>;

    static std::shared_ptr<InspectorViewModel> make();
    explicit InspectorViewModel(Passkey) {}

    // The window's relevant rows, in order, and whether the inspector is shown.
    // A hidden inspector changes nothing and starts no work.
    void update(const std::vector<UINodePtr>& nodes, bool enabled);
    // Starts the digests of the single item; nothing in another state.
    void computeHashes();

    const State& state() const { return state_; }
    const HashState& hashState() const { return hashState_; }
    // Told after state() or hashState() changed.
    Publisher<> changed;

    // The colour label of that name; none for any other tag.
    static std::optional<LabelColor> tagColor(const std::string& name);
    // "width × height" of a picture, read from its header; none for other files.
    static std::optional<std::string> imagePixelSize(const platform::URL& url);
    // MD5, SHA-1 and SHA-256 of the file, from one read; the reason on failure.
    static std::variant<std::vector<HashRow>, std::string> computeCommonHashes(const platform::URL& url);
    // The exact count with digit grouping and " bytes"; none for 0.
    static std::optional<std::string> byteCountText(std::uint64_t count);
    // The date (seconds since 1970) as the program shows dates; none for 0 or less.
    static std::optional<std::string> dateText(std::int64_t secondsSince1970);
    // Whether a row of this kind is treated as a file (digests offered). A file
    // row that carries content-summary lines is the file itself; a summary line
    // is not a file of its own.
    static bool isFileKind(UINode::Kind kind);

private:
    void loadTagsAndDimensions(const platform::URL& url);
    void setState(State state);
    void setHashState(HashState state);

    State state_ = Empty{};
    HashState hashState_ = Idle{};
    std::optional<platform::URL> currentURL_;
};

}  // namespace corvix
