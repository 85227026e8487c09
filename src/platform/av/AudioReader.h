#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/AudioMix.h"
#include "platform/av/AvHandles.h"
#include "platform/av/MediaAsset.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::av {

// Decodes one audio stream of a file to 48 kHz interleaved float stereo. Positions are whole
// output samples from the media's start (sample n sounds at n / 48 000 s after it, as
// StreamDecoder::mediaStart says); where the stream has no sound (before it starts, after it
// ends) the output is silence. One reader is used by one
// thread at a time.
class AudioReader {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

    // Opens the audio track (the first when absent). Throws MediaError(noAudioTrack, cannotOpen).
    explicit AudioReader(const QString& path, std::optional<int> trackId = std::nullopt);

    const MediaTrack& track() const { return audioTrack; }

    // `frameCount` stereo frames from sample `start`, scaled by the mix's volume of this
    // track at each sample's time (composition time = file time here). Throws MediaError,
    // CancelledError.
    std::vector<float> read(std::int64_t start, std::int64_t frameCount,
                            const AudioMix* mix = nullptr, const CancellationTokenPtr& token = {});

    // `read` on a worker thread.
    static QCoro::Task<std::vector<float>> readAsync(QString path, std::optional<int> trackId,
                                                     std::int64_t start, std::int64_t frameCount,
                                                     std::optional<AudioMix> mix,
                                                     CancellationTokenPtr token);

private:
    // Seeks so that decoding continues at or before sample `start`.
    void restartAt(std::int64_t start);

    MediaAsset media;
    MediaTrack audioTrack;
    FormatContextPtr format;
    CodecContextPtr decoder;
    PacketPtr packet;
    FramePtr decoded;
    // The media's start in the stream's time base.
    std::int64_t origin = 0;
    // Decoding state kept between reads, so that a read that starts where the previous one
    // ended goes on without a seek (playback reads block after block).
    ResampleContextPtr resampler;
    // The output sample that the resampler's next output sample sounds at.
    std::optional<std::int64_t> position;
    // Converted samples past the end of the previous read, from sample `carryStart`.
    std::vector<float> carry;
    std::int64_t carryStart = 0;
    // Where the previous read ended.
    std::optional<std::int64_t> readEnd;
    bool drained = false;
};

} // namespace morvane::av
