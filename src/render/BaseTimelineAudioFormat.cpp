/*
 * Turns ffprobe's JSON into a list of audio stream formats. fromProbe() rejects an answer of the
 * wrong overall shape by throwing, but is lenient below that: incomplete streams are skipped and a
 * missing rate gets a default. The helpers take a null pointer for an absent member, so lookups
 * can be passed straight to them.
 */
#include "render/BaseTimelineAudioFormat.h"

#include "core/MorvaneError.h"
#include "platform/Json.h"

#include <charconv>
#include <limits>
#include <string>

namespace morvane {

namespace {

std::optional<int> integer(const Json* value) {
    if (!value || !value->is_number_integer())
        return std::nullopt;
    // Read as 64 bits and checked before narrowing, so 2147483648 gives no value instead of a
    // wrapped one.
    const auto number = value->get<std::int64_t>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

// The pointer refers into object and is valid only while that lives.
const Json* member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

int sampleRate(const Json* value) {
    if (!value || !value->is_string())
        return 48000;
    const std::string text = value->get<std::string>();
    int rate = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    // The whole text must be a number: "44100" gives 44100, but "44100 Hz" falls back to 48000.
    if (error != std::errc() || end != text.data() + text.size())
        return 48000;
    return rate;
}

} // namespace

std::vector<BaseTimelineAudioFormat> BaseTimelineAudioFormat::fromProbe(const QByteArray& json) {
    // With exceptions off, bad text yields a discarded value, reported below as JsonError.
    const Json answer = Json::parse(json.begin(), json.end(), nullptr, false);
    if (answer.is_discarded())
        throw JsonError({}, "the probe's answer is no JSON");
    if (!answer.is_object())
        throw MorvaneError(MorvaneError::Case::malformedProbeOutput);
    std::vector<BaseTimelineAudioFormat> formats;
    const Json* streams = member(answer, "streams");
    // An answer without a stream array counts as a file without sound, not as an error.
    if (!streams || !streams->is_array())
        return formats;
    for (const Json& stream : *streams) {
        if (!stream.is_object())
            continue;
        const auto index = integer(member(stream, "index"));
        const auto channels = integer(member(stream, "channels"));
        if (!index || !channels)
            continue;
        BaseTimelineAudioFormat format;
        format.index = *index;
        format.channels = *channels;
        format.rate = sampleRate(member(stream, "sample_rate"));
        if (const Json* layout = member(stream, "channel_layout"); layout && layout->is_string())
            format.layout = QString::fromStdString(layout->get<std::string>());
        formats.push_back(std::move(format));
    }
    return formats;
}

// The index is kept, so the result still names the same stream.
BaseTimelineAudioFormat BaseTimelineAudioFormat::stereo() const {
    return {index, 2, 48000, QStringLiteral("stereo")};
}

} // namespace morvane
