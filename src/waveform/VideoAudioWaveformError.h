#pragma once

#include "platform/DescribedError.h"

namespace morvane::VideoAudioWaveformService {

// Every refused input and every unreadable result of the waveform readers.
class WaveformError : public DescribedError {
public:
    enum class Case { invalidAudio };

    explicit WaveformError(Case errorCase = Case::invalidAudio) : which(errorCase) {}
    Case errorCase() const { return which; }
    QString errorDescription() const override;

private:
    Case which;
};

} // namespace morvane::VideoAudioWaveformService
