#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace morvane {

// One audio stream of a file as the export of an edited main track needs it: for silent black
// clips with the same streams and for choosing the stream of each piece.
struct BaseTimelineAudioFormat {
    // The stream's index in its file.
    int index = 0;
    int channels = 0;
    int rate = 48000;
    std::optional<QString> layout;

    bool operator==(const BaseTimelineAudioFormat&) const = default;

    // The streams of ffprobe's answer to "-select_streams a -show_streams -of json", in the
    // order of "streams": those with an integral "index" and "channels" (others are skipped),
    // "sample_rate" read from its text (48000 when absent or no number), "channel_layout" when
    // present. Throws MorvaneError malformedProbeOutput for JSON that is no object, JsonError
    // for output that is no JSON.
    static std::vector<BaseTimelineAudioFormat> fromProbe(const QByteArray& json);

    // The stereo 48 kHz form every stream takes in the uniform intermediates.
    BaseTimelineAudioFormat stereo() const;
};

} // namespace morvane
