#pragma once
// A progress-and-cancel channel of its own for a test, over a notification
// table of its own, so tests neither see nor disturb the process's channel.

#include "Corvix/textextraction/WordsiftCommunications.h"
#include "platform/notify/NotifyCenter.h"

#include <functional>
#include <memory>

namespace textextraction::testing {

class TestChannel : public corvix::WordsiftCommunications {
public:
    explicit TestChannel(platform::NotifyCenter& center) : corvix::WordsiftCommunications(center) {}

    // Runs after every progress report, inside it (the engine is still waiting).
    std::function<void(float percentage)> afterProgress;

    void setProgress(float progress, const std::optional<platform::URL>& file) override {
        corvix::WordsiftCommunications::setProgress(progress, file);
        if (afterProgress) afterProgress(progress);
    }
};

}  // namespace textextraction::testing
