/*
 * Offers the sounds a clip can be ducked under and checks the source its ducking names. The two
 * functions share no state and work from the same clip list: choices() builds primary-mix and
 * whole-track sources, while issue() also judges single-clip and original-stream sources, which
 * choices() does not offer. Both count a logical track as usable through its enabled clips.
 */
#include "audio/editing/VideoAudioSidechainRules.h"

#include "audio/VideoAudioDuckingParameters.h"

#include <algorithm>
#include <set>

namespace morvane::VideoAudioSidechainRules {

namespace {

using Kind = VideoAudioDuckingSource::Kind;

bool isPrimary(const VideoAudioClip& clip) {
    return clip.id == VideoAudioClip::primaryMixID();
}

} // namespace

std::vector<VideoAudioSidechainChoice> choices(const VideoAudioClip& clip,
                                               const std::vector<VideoAudioClip>& sidechainClips) {
    std::vector<VideoAudioSidechainChoice> result;
    if (!isPrimary(clip))
        result.push_back({VideoAudioDuckingSource::primaryMix(), primaryTitle});
    std::set<QUuid> tracks;
    for (const VideoAudioClip& candidate : sidechainClips) {
        const QUuid track = candidate.logicalTrackID();
        // The insert comes last in the test, so a clip that is switched off does not claim its
        // track. If a track holds clips A (off), B and C (both on), A is skipped, B gives the
        // track its entry and name, and C fails the insert.
        if (!candidate.enabled || isPrimary(candidate) || track == clip.logicalTrackID() ||
            !tracks.insert(track).second)
            continue;
        result.push_back({VideoAudioDuckingSource::track(track),
                          candidate.name + QStringLiteral(" · вся дорожка")});
    }
    return result;
}

std::optional<QString> issue(const VideoAudioClip& clip,
                             const std::vector<VideoAudioClip>& sidechainClips,
                             const std::vector<AudioTrack>& audioTracks, bool hasSelectedTrack) {
    if (const auto& spans = clip.ducking.timeline) {
        for (const VideoAudioDuckingSpan& span : *spans) {
            if (!span.configuration.enabled)
                continue;
            // Each enabled span is checked as if its settings were the whole clip's. The copy
            // keeps the clip's id and track, which the self-reference tests below need; the
            // recursive call gets to those tests only when the span's ducking carries no timeline.
            VideoAudioClip part = clip;
            part.ducking = span.configuration.ducking();
            if (std::optional<QString> found =
                    issue(part, sidechainClips, audioTracks, hasSelectedTrack))
                return found;
        }
        return std::nullopt;
    }
    const std::optional<VideoAudioDuckingSource>& source = clip.ducking.source;
    // With no source named, the primary clip is warned at once, while other clips need the video
    // to have a selected audio track.
    if (!source) {
        if (isPrimary(clip))
            return QStringLiteral("Выберите другую дорожку, по которой приглушать основной звук.");
        if (!hasSelectedTrack)
            return QStringLiteral(
                "У видео нет основной аудиодорожки. Выберите другой источник сайдчейна.");
        return std::nullopt;
    }
    const auto anyClip = [&](auto&& test) {
        return std::any_of(sidechainClips.begin(), sidechainClips.end(), test);
    };
    switch (source->kind) {
    case Kind::originalStream:
        if (std::none_of(audioTracks.begin(), audioTracks.end(),
                         [&](const AudioTrack& track) { return track.id == source->streamIndex; }))
            return QStringLiteral("Выбранная исходная аудиодорожка недоступна. Выберите другой "
                                  "источник сайдчейна.");
        return std::nullopt;
    case Kind::audioClip:
        if (!anyClip([&](const VideoAudioClip& c) {
                return c.id == source->id && c.id != clip.id && c.enabled;
            }))
            return QStringLiteral("Источник сайдчейна удалён или отключён. Дорожка играет без "
                                  "приглушения; выберите другой источник.");
        return std::nullopt;
    case Kind::track:
        // The clip's own track is refused even when another enabled clip lies on it.
        if (source->id == clip.logicalTrackID() || !anyClip([&](const VideoAudioClip& c) {
                return c.enabled && c.logicalTrackID() == source->id;
            }))
            return QStringLiteral("Дорожка источника удалена или отключена. Выберите другой "
                                  "источник.");
        return std::nullopt;
    case Kind::primaryMix:
        if (isPrimary(clip))
            return QStringLiteral("Основная дорожка не может приглушать сама себя.");
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace morvane::VideoAudioSidechainRules
