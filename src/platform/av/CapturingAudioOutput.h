#pragma once

#include "platform/av/NullAudioOutput.h"

#include <mutex>
#include <vector>

namespace morvane::av {

// A NullAudioOutput that also records every sample its pull function wrote, for tests. Recording
// goes on across stop() and start() until clear().
class CapturingAudioOutput : public NullAudioOutput {
public:
    CapturingAudioOutput();

    void start(Pull pull) override;

    // The samples pulled so far, interleaved stereo.
    std::vector<float> captured() const;
    void clear();

private:
    void record(const float* interleaved, std::int64_t frames);

    mutable std::mutex mutex;
    std::vector<float> samples;
};

} // namespace morvane::av
