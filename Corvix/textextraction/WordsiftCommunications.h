#pragma once
// The channel beside the service connection: progress of the running request
// from the service to the application, a cancel request from the application to
// the service, and the end of every request. Three notification names of the
// shared notification table (platform/notify), two of them with a 64-bit state
// in the formats below; a file is named in a state by a 32-bit hash of its path.
// Both programs hold this code; the service sets progress and posts, the
// application sets the cancel state and listens (NotifyDispatcher).

#include "Corvix/core/Locks.h"
#include "platform/foundation/URL.h"
#include "platform/notify/NotifyCenter.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace corvix {

class WordsiftCommunications {
public:
    static constexpr const char* kProgressName = "tavistrand.Quorvel.WordsiftTools.Progress";
    static constexpr const char* kCancelName = "tavistrand.Quorvel.WordsiftTools.Cancel";
    static constexpr const char* kExitProgressName = "tavistrand.Quorvel.WordsiftTools.ExitProgress";

    // The Progress state: bits 0-31 the IEEE 754 single-precision pattern of the
    // percentage, bits 32-63 the path hash. 50 % of /abc is 0x7C787EFA42480000.
    struct PackedProgress {
        float percentage = 0;  // 0 ... 100
        std::uint32_t filePathHash = 0;

        PackedProgress(float percentage, const std::optional<platform::URL>& file);
        explicit PackedProgress(std::uint64_t packed);
        std::uint64_t value() const;
    };

    // The Cancel state: bits 0-7 the message, bits 8-31 zero, bits 32-63 the path
    // hash. Cancelling /abc is 0x7C787EFA00000001. Any message above 1 read from
    // the state stops whatever request runs.
    struct PackedCancel {
        enum class Message : std::uint8_t { none = 0, cancelFile = 1 };
        Message message = Message::none;
        std::uint32_t filePathHash = 0;

        PackedCancel(Message message, const std::optional<platform::URL>& file);
        explicit PackedCancel(std::uint64_t packed);
        std::uint64_t value() const;
    };

    // Called with the status of every notification call that fails.
    using ErrorFunction = std::function<void(std::uint32_t status)>;

    // The process's channel, made on first use over NotifyCenter::shared().
    static WordsiftCommunications& shared();
    virtual ~WordsiftCommunications() = default;
    WordsiftCommunications(const WordsiftCommunications&) = delete;
    WordsiftCommunications& operator=(const WordsiftCommunications&) = delete;

    // Does nothing until replaced (the application logs). Any thread.
    void setError(ErrorFunction error);

    // Stores a cancel request. The file counts only with `cancelFile` (with any
    // other message the hash is 0). Posts nothing: the service polls.
    virtual void setCancel(PackedCancel::Message message, const std::optional<platform::URL>& file);
    // The stored cancel request; `none` when it cannot be read.
    virtual PackedCancel didCancel();
    // Clears the stored cancel request when it names `file` or is a message
    // above cancelFile, and leaves any other alone: several services share the
    // state, and a cancel meant for another's request must survive this one's
    // start and end. Atomic: a cancel stored meanwhile is never lost.
    virtual void clearCancelFor(const std::optional<platform::URL>& file);
    // Posts the end of a request.
    virtual void sendExitProgress();
    // Stores the progress of `file` and posts it, at most once per 0.2 seconds;
    // a report that is not posted is still in the state for the next reader.
    virtual void setProgress(float progress, const std::optional<platform::URL>& file);
    // The stored progress (hash 0 when it cannot be read).
    virtual PackedProgress getProgress();
    // The stored progress when it names `file`; none otherwise (always for no file).
    virtual std::optional<PackedProgress> getProgress(const std::optional<platform::URL>& file);

    // djb2 over the UTF-8 bytes of the URL's path with 64-bit wrap-around, the
    // low 32 bits: "" gives 5381, "/abc" 0x7C787EFA; no URL gives 0.
    static std::uint32_t hashFile(const std::optional<platform::URL>& url);
    // False without a URL, else whether the URL's hash is `hash`.
    static bool isHash(const std::optional<platform::URL>& url, std::uint32_t hash);

protected:
    // Registers the Progress and Cancel names on `center`. Tests make channels
    // of their own through a subclass; the program uses shared().
    explicit WordsiftCommunications(platform::NotifyCenter& center);

private:
    void callError(platform::NotifyStatus status);

    platform::NotifyCenter& center_;
    platform::NotifyCenter::Token progressToken_ = 0;
    platform::NotifyCenter::Token cancelToken_ = 0;
    DelayTimer progressPosts_{0.2};  // when the Progress name was last posted
    Locked<ErrorFunction> error_{ErrorFunction([](std::uint32_t) {})};
};

}  // namespace corvix
