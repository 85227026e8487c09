#pragma once

#include "audio/VideoAudioLiveMixer.h"
#include "platform/CancellationToken.h"
#include "platform/av/AudioMix.h"
#include "platform/av/Composition.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace morvane {

// The sound of the frame on screen, for frame steps with audition: finds the time span of the
// frame shown at a position of the played file or composition, decodes that span of the chosen
// audio track of a file, or of every audio track of a composition (with the item's mix), to
// 48 kHz float stereo, adds the live mix of the added audio clips over the same span when the
// item carries one, drops silence and hands back a cue that can be played from an in-memory
// WAVE file. One engine per editor; decoding is serialised.
class VideoFrameAudioPreview {
public:
    static constexpr int sampleRate = 48000;
    // The time a position may lie before a frame boundary and still count as the frame that
    // starts there (1/600 000 s).
    static constexpr double timingEpsilon = 1.0 / 600000;
    // At most 10 s of sound per cue.
    static constexpr std::int64_t maximumFrames = 480000;

    struct Request {
        // The file the player item plays, unless it plays a composition.
        QString path;
        // The composition the player item plays: all its audio tracks sound, with `mix`.
        std::optional<av::Composition> composition;
        std::optional<av::AudioMix> mix;
        // The live mix of the added audio clips that the item carries as its timeline sound.
        std::shared_ptr<VideoAudioLiveMixer> liveMixer;
        // The position of the chosen track among the file's audio tracks; none: the file is
        // silent.
        std::optional<int> audioOrdinal;
        // Seconds of the item's timeline: the time of the frame on screen.
        double position = 0;
        // The video track whose frames define the span (0: the first video track).
        int frameTimingTrackID = 0;
        // Frames on a fixed grid of this many seconds, when set.
        std::optional<double> fixedFrameDuration;
        // The frame duration when no frame timing is known.
        double fallbackFrameDuration = 1.0 / 30;
    };

    struct Cue {
        // Samples of the 48 kHz clock: the cue sounds from `first` up to `end`.
        std::int64_t first = 0;
        std::int64_t end = 0;
        // Interleaved left/right, 2 values per frame of the range, each in −1…1.
        std::vector<float> samples;

        // An in-memory WAVE file (IEEE float, 2 channels, 48 kHz, 32 bits) of the samples.
        QByteArray waveData() const;
        bool operator==(const Cue&) const = default;
    };

    // The cue of the frame at `request.position`, decoded on a worker; none outside the item,
    // without audio, or for silence. Throws CancelledError, the media errors of reading the
    // files and the live mixer's errors.
    static QCoro::Task<std::optional<Cue>> cue(std::shared_ptr<VideoFrameAudioPreview> engine,
                                               Request request, CancellationTokenPtr token = {});

    // The start of the frame `step` frames after the one containing `time` on a fixed grid of
    // `duration` (never before 0); `time` unchanged for unusable values.
    static double fixedFrame(double time, int step, double duration);

    // The span in seconds of the frame shown at the request's position, within `duration`.
    static std::optional<std::pair<double, double>> frameRange(const Request& request,
                                                               double duration);

private:
    // The item's own sound over the span of the frame, not yet cleaned; none where no frame
    // is. Blocks: runs on a worker.
    std::optional<Cue> decode(const Request& request, const CancellationTokenPtr& token);
    // None for silence; otherwise the samples made finite and limited to −1…1.
    static std::optional<Cue> cleaned(Cue cue);

    std::mutex serial;
};

} // namespace morvane
