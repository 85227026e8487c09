#pragma once

#include "platform/Json.h"

#include <QUuid>

#include <cstdint>

namespace morvane {

// The side chain of a ducking: the sound whose level pushes another sound down. A case with a
// payload; only the payload of the current case is meaningful, and comparison looks at the case
// and that payload alone. Make values through the four factories.
struct VideoAudioDuckingSource {
    enum class Kind { originalStream, audioClip, track, primaryMix };

    Kind kind = Kind::primaryMix;
    // The audio stream of the project's source video (originalStream).
    std::int64_t streamIndex = 0;
    // The added clip (audioClip) or the logical track (track).
    QUuid id;

    static VideoAudioDuckingSource originalStream(std::int64_t streamIndex);
    static VideoAudioDuckingSource audioClip(const QUuid& clipID);
    static VideoAudioDuckingSource track(const QUuid& trackID);
    static VideoAudioDuckingSource primaryMix();

    bool operator==(const VideoAudioDuckingSource& other) const;
    // A total order (case, then payload) for sets of sources.
    bool operator<(const VideoAudioDuckingSource& other) const;
};

// JSON: an object with exactly one case key whose value holds the payload under "_0":
// {"originalStream":{"_0":1}}, {"audioClip":{"_0":"<UUID>"}}, {"track":{"_0":"<UUID>"}},
// {"primaryMix":{}}.
void to_json(Json& j, const VideoAudioDuckingSource& source);
void from_json(const Json& j, VideoAudioDuckingSource& source);

} // namespace morvane
