/*
 * Decides how a list of videos is joined. The constructor checks the sources first, then settles
 * the mode from the incompatibilities found, and takes frame size, rate and container from the
 * first source. The durations depend on that settled mode and rate, because a re-encode works in
 * whole frames.
 */
#include "merge/VideoMergePlan.h"

#include "core/MorvaneError.h"
#include "merge/VideoMergeError.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace morvane {

namespace {

// Video and sound codecs that an MP4 holds when copied.
const QStringList mp4VideoCodecs{QStringLiteral("h264"), QStringLiteral("hevc"),
                                 QStringLiteral("mpeg4"), QStringLiteral("av1")};
const QStringList mp4AudioCodecs{QStringLiteral("aac"), QStringLiteral("mp3"),
                                 QStringLiteral("alac")};

// The finite test is needed besides "> 0": infinity would pass the latter and spoil the frame
// arithmetic in duration.
bool isUsable(const MergeSource& source) {
    return source.url.isLocalFile() && std::isfinite(source.info.duration) &&
           source.info.duration > 0 && source.info.width >= 1 && source.info.height >= 1;
}

// No choice is valid and means no sound is demanded; a chosen index must match a stream.
bool hasChosenAudio(const MergeSource& source) {
    return !source.audioIndex || source.selectedAudio();
}

// Two silent sources agree, but one silent and one with sound do not. Stream indexes are not
// compared, so the sound may sit at different positions in the files.
bool sameSound(const MergeSource& first, const MergeSource& other) {
    const std::optional<MergeStream> a = first.selectedAudio();
    const std::optional<MergeStream> b = other.selectedAudio();
    if (!a || !b)
        return !a && !b;
    return a->properties == b->properties;
}

// Compares text, so only exactly "0" passes; a missing rotation counts as not upright.
bool isUpright(const MergeSource& source) {
    const auto rotation = source.video.properties.find(QStringLiteral("rotation"));
    return rotation != source.video.properties.end() && rotation->second == u"0";
}

// Reasons turn automatic into a re-encode but make lossless throw; compatible ignores them.
VideoMergeMode resolvedMode(VideoMergeMode requested, const QStringList& reasons) {
    switch (requested) {
    case VideoMergeMode::automatic:
        return reasons.isEmpty() ? VideoMergeMode::lossless : VideoMergeMode::compatible;
    case VideoMergeMode::lossless:
        if (!reasons.isEmpty())
            throw VideoMergeError::incompatible(reasons);
        return VideoMergeMode::lossless;
    case VideoMergeMode::compatible:
        return VideoMergeMode::compatible;
    }
    return VideoMergeMode::compatible;
}

// Raised to even: 1919 gives 1920.
int even(int size) {
    return size + size % 2;
}

} // namespace

VideoMergePlan::VideoMergePlan(std::vector<MergeSource> sourceList, VideoMergeMode requestedMode,
                               bool normalizeAudioRequested)
    : sources(std::move(sourceList)) {
    // Tests the member, since the parameter has already been moved from.
    if (sources.size() < 2 || !std::all_of(sources.begin(), sources.end(), isUsable))
        throw VideoMergeError(VideoMergeError::Case::invalidSources);
    // Runs before the mode is resolved, so a missing chosen stream fails in every mode instead of
    // making automatic re-encode.
    if (!std::all_of(sources.begin(), sources.end(), hasChosenAudio))
        throw MorvaneError(MorvaneError::Case::noAudioTrack);

    mode = resolvedMode(requestedMode, incompatibilities(sources));

    const MergeSource& first = sources.front();
    width = even(first.info.width);
    height = even(first.info.height);
    // A rate that is not above 0 (NaN included) is unknown.
    const double rate = first.info.nominalFrameRate > 0 ? first.info.nominalFrameRate : 30.0;
    // A first source at 240 frames per second gives 120, one at 0.5 gives 1.
    frameRate = std::clamp(rate, 1.0, 120.0);

    // One source with sound is enough; a re-encode gives the silent ones generated silence.
    hasAudio = std::any_of(sources.begin(), sources.end(), [](const MergeSource& source) {
        return source.selectedAudio().has_value();
    });
    normalizeAudio = normalizeAudioRequested && hasAudio;

    // A copy keeps the first file's codecs (all files share them then); levelled sound is
    // re-encoded, so only the picture has to suit MP4.
    const std::optional<MergeStream> firstAudio = first.selectedAudio();
    // H.264 with Opus copies into mkv, but into mp4 once levelling replaces the sound.
    const bool copiesIntoMp4 =
        mp4VideoCodecs.contains(first.video.codec()) &&
        (normalizeAudio || !firstAudio || mp4AudioCodecs.contains(firstAudio->codec()));
    outputExtension = mode == VideoMergeMode::compatible || copiesIntoMp4 ? QStringLiteral("mp4")
                                                                          : QStringLiteral("mkv");
}

double VideoMergePlan::duration(const MergeSource& source) const {
    const double seconds = source.info.duration;
    if (mode != VideoMergeMode::compatible)
        return seconds;
    // At 30 frames per second, 10.01 s is 300.3 frames, raised to 301, or about 10.033 s.
    return std::ceil(seconds * frameRate - 0.000001) / frameRate;
}

// Each source is rounded before adding: two such clips make 602 frames, not the 601 that 20.02 s
// would give.
double VideoMergePlan::duration() const {
    return std::accumulate(
        sources.begin(), sources.end(), 0.0,
        [this](double sum, const MergeSource& source) { return sum + duration(source); });
}

QStringList VideoMergePlan::incompatibilities(const std::vector<MergeSource>& sources) {
    if (sources.empty())
        return {};
    const MergeSource& first = sources.front();
    const auto any = [&sources](auto&& test) {
        return std::any_of(sources.begin(), sources.end(), test);
    };
    QStringList reasons;
    // Tested separately because two sources that both lack the hash would compare equal below.
    if (any([](const MergeSource& source) {
            return !source.video.properties.contains(QStringLiteral("extradata_hash"));
        }))
        reasons << QStringLiteral("Не удалось подтвердить совместимость заголовков видеокодека.");
    if (any([&first](const MergeSource& source) {
            return source.video.properties != first.video.properties;
        }))
        reasons << QStringLiteral("Различаются параметры видео: кодек, размер, частота кадров, "
                                  "цвет или заголовки потока.");
    if (any([&first](const MergeSource& source) { return !sameSound(first, source); }))
        reasons << QStringLiteral(
            "Различаются параметры выбранного звука или в части файлов нет аудио.");
    // Sources that share a rotation of 90 pass the comparison above, so this test is what rules
    // out copying them.
    if (any([](const MergeSource& source) { return !isUpright(source); }))
        reasons << QStringLiteral("Поворот видео нужно применить к изображению.");
    if (any([](const MergeSource& source) { return !hasChosenAudio(source); }))
        reasons << QStringLiteral("Выбранная аудиодорожка недоступна.");
    return reasons;
}

} // namespace morvane
