#pragma once

#include "audio/VideoAudioDucking.h"
#include "platform/Json.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

// A stretch of one audio stream of a media file placed on the edited timeline of a fragment,
// with its own gain, switch, name, logical track and side-chain ducking. `start` and `end` are
// timeline seconds; `sourceOffset` and `sourceDuration` are seconds of the media file.
struct VideoAudioClip {
    QUuid id;
    // Clips that share a trackID form one logical track; without one the clip is its own track.
    std::optional<QUuid> trackID;
    QString name;
    QString sourcePath;
    // Index among all streams of the file, as ffprobe numbers them.
    std::int64_t sourceStreamIndex = 0;
    double sourceDuration = 0;
    double sourceOffset = 0;
    double start = 0;
    double end = 0;
    // Linear factor, 1 = unchanged.
    double gain = 1;
    bool enabled = true;
    VideoAudioDucking ducking;

    bool operator==(const VideoAudioClip&) const = default;

    // Frames per second of the one timeline audio clock.
    static constexpr double sampleRate = 48'000;
    // The identity of the primary soundtrack (screencast and webcam sound) wherever it is
    // represented as a clip or named as a side chain.
    static QUuid primaryMixID();

    // A timeline or source time as a frame of the 48 kHz clock: non-finite and negative times
    // are frame 0, longer times than 365 days count as 365 days, halves round away from zero.
    static std::int64_t audioFrame(double seconds);

    QUuid logicalTrackID() const { return trackID.value_or(id); }
    // The file URL of sourcePath with "." and ".." components resolved.
    QUrl sourceURL() const;
    double duration() const { return end - start; }
    std::int64_t audioStartFrame() const;
    // Always after audioStartFrame: a clip covers at least one frame.
    std::int64_t audioEndFrame() const;
    std::int64_t audioFrameCount() const;
    std::int64_t sourceOffsetFrame() const;

    bool isValid() const;
    // At most 128 added clips plus the primary-soundtrack clip, unique ids, every clip valid.
    static bool valid(const std::vector<VideoAudioClip>& clips);

    // Enabled and overlapping the open range; touching ranges do not overlap.
    bool intersects(double rangeStart, double rangeEnd) const;
    // The same clip with a new window, its source moment kept under the same timeline moment;
    // no value when the result is not valid.
    std::optional<VideoAudioClip> trimmed(double newStart, double newEnd) const;
    // Whether both clips need the same prepared sound: file, stream, source window, timeline
    // window (exactly) and ducking; id, track, name, gain and switch do not matter.
    bool hasSamePreparation(const VideoAudioClip& other) const;

    // The clips (audioClip sources) and logical tracks (track sources) that the ducked clips of
    // the range listen to inside it.
    static std::set<QUuid> requiredSidechainIDs(const std::vector<VideoAudioClip>& clips,
                                                double rangeStart, double rangeEnd);
    static std::set<QUuid> requiredSidechainTrackIDs(const std::vector<VideoAudioClip>& clips,
                                                     double rangeStart, double rangeEnd);
};

// The reader is strict: every key but "trackID" is required, no default is filled in and no
// check is made (callers test isValid or valid).
void to_json(Json& j, const VideoAudioClip& clip);
void from_json(const Json& j, VideoAudioClip& clip);

} // namespace morvane
