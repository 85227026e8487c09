/*
 * Assembles what the editor plays: the source picture, one of the source's sounds if asked for,
 * and the added clips. Arguments are checked first, then a worker opens the files, and build lays
 * the source tracks before the clip tracks. The realtime form over a path prepares a mixer for the
 * clips and runs the same assembly with empty clip lists, while the form over a ready composition
 * takes it whole and only looks up the sound track. Failures leave as exceptions, so a caller gets
 * a complete result or none, and audioMix accepts only results that carry a mixer.
 */
#include "audio/VideoAudioPreview.h"

#include "audio/VideoAudioPreviewError.h"
#include "core/MorvaneError.h"
#include "platform/WorkerTask.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace morvane::VideoAudioPreview {
namespace {

// Seconds of slack when lengths are compared: in a 10 s movie a clip ending at 10.0005 passes and
// one ending at 10.002 is refused.
constexpr double tolerance = 0.001;

[[noreturn]] void fail(MorvaneError::Case errorCase) {
    throw MorvaneError(errorCase);
}

[[noreturn]] void fail(VideoAudioPreviewError::Case errorCase, const QString& name) {
    throw VideoAudioPreviewError(errorCase, name);
}

// The finite tests matter because an infinite duration would pass the comparison with zero. A
// start later than zero is fine, since build keeps it as the track's position.
bool usableRange(const av::MediaTrack& track) {
    return std::isfinite(track.start) && track.start >= 0 && std::isfinite(track.duration) &&
           track.duration > 0;
}

// The second value is a length, not an end; each is converted to ticks on its own.
av::TimeRange rangeOf(double start, double duration) {
    return {av::MediaTime::ticks(start), av::MediaTime::ticks(duration)};
}

// One track per enabled clip, playing the clip's prepared file from the clip's start.
void addClipTracks(Prepared& result, const std::vector<VideoAudioClip>& clips,
                   const std::vector<VideoAudioPreparedClip>& prepared, double duration,
                   const CancellationTokenPtr& token) {
    // Holds pointers into `prepared`, which must outlive the loop. Ids are unique here because
    // prepare has refused duplicates, so no entry overwrites another.
    std::map<QUuid, const VideoAudioPreparedClip*> byID;
    for (const VideoAudioPreparedClip& clip : prepared)
        byID[clip.clip.id] = &clip;
    for (const VideoAudioClip& clip : clips) {
        // Skipped before the file checks, so a disabled clip with missing media does not fail the
        // preview.
        if (!clip.enabled)
            continue;
        checkCancellation(token);
        const QString sourcePath = clip.sourceURL().toLocalFile();
        // The sound is read from the prepared file, yet the clip's own media must still exist: a
        // usable cached file does not hide a deleted source.
        if (!QFileInfo(sourcePath).isFile())
            fail(VideoAudioPreviewError::Case::missingFile, QFileInfo(sourcePath).fileName());
        const auto found = byID.find(clip.id);
        // The id alone is not enough: a clip edited since its preparation keeps the id but may
        // need different sound.
        if (found == byID.end() || !found->second->clip.hasSamePreparation(clip))
            fail(VideoAudioPreviewError::Case::notPrepared, clip.name);
        const VideoAudioPreparedClip& made = *found->second;
        if (!QFileInfo(made.path).isFile())
            fail(VideoAudioPreviewError::Case::missingFile, QFileInfo(made.path).fileName());
        const av::MediaAsset file = av::MediaAsset::open(made.path);
        const av::MediaTrack* sound = file.firstAudioTrack();
        if (!sound)
            fail(MorvaneError::Case::noAudioTrack);
        // The clip may end past the movie by the tolerance, so its window is cut at the movie's
        // end: a clip from 8 to 10.0005 in a 10 s movie gets 2 s.
        const double window = std::min(clip.end, duration) - clip.start;
        // Writing the test as !(window > 0) refuses NaN as well as a clip that starts at or after
        // the movie's end.
        if (!std::isfinite(sound->start) || sound->start < 0 || !std::isfinite(sound->duration) ||
            window > sound->duration + tolerance || !(window > 0))
            fail(VideoAudioPreviewError::Case::incompleteAudio, clip.name);
        const int track = result.asset.addTrack(av::MediaType::audio);
        // The shorter length is taken so the range never reads past the file: a 2 s window over a
        // 1.9995 s file passes the check above and inserts 1.9995 s.
        result.asset.insertTimeRange(track, made.path, sound->id,
                                     rangeOf(sound->start, std::min(window, sound->duration)),
                                     av::MediaTime::ticks(clip.start));
        result.audioTrackIDs[clip.id] = track;
        result.clips[clip.id] = made;
    }
}

Prepared build(const QString& sourcePath, std::optional<int> ordinal,
               const std::vector<VideoAudioClip>& clips,
               const std::vector<VideoAudioPreparedClip>& prepared,
               const CancellationTokenPtr& token) {
    checkCancellation(token);
    const av::MediaAsset source = av::MediaAsset::open(sourcePath);
    const double duration = source.duration();
    // Disabled clips count here too, unlike in addClipTracks: one that ends too late refuses the
    // whole preview.
    if (!std::isfinite(duration) || duration <= 0 ||
        std::any_of(clips.begin(), clips.end(),
                    [&](const VideoAudioClip& clip) { return clip.end > duration + tolerance; }))
        fail(MorvaneError::Case::invalidRange);
    Prepared result;
    result.duration = duration;
    const av::MediaTrack* video = source.firstVideoTrack();
    // The track is added only once the earlier tests hold, under the id it has in the source file.
    if (!video || !usableRange(*video) || !result.asset.addTrack(av::MediaType::video, video->id))
        fail(MorvaneError::Case::videoNotPlayable);
    checkCancellation(token);
    // Placed at its own start rather than at zero, as the sound below is, so an offset between
    // picture and sound survives: a track starting at 0.04 s stays at 0.04 s.
    result.asset.insertTimeRange(video->id, sourcePath, video->id,
                                 rangeOf(video->start, video->duration),
                                 av::MediaTime::ticks(video->start));
    if (ordinal) {
        const std::vector<av::MediaTrack> sounds = source.tracks(av::MediaType::audio);
        // The cast relies on prepare having refused negative ordinals. With two sound tracks,
        // ordinal 1 is the last one and 2 fails.
        if (std::size_t(*ordinal) >= sounds.size())
            fail(MorvaneError::Case::noAudioTrack);
        const av::MediaTrack& sound = sounds[std::size_t(*ordinal)];
        if (!usableRange(sound) || !result.asset.addTrack(av::MediaType::audio, sound.id))
            fail(MorvaneError::Case::noAudioTrack);
        result.asset.insertTimeRange(sound.id, sourcePath, sound.id,
                                     rangeOf(sound.start, sound.duration),
                                     av::MediaTime::ticks(sound.start));
        result.originalAudioTrackID = sound.id;
    }
    addClipTracks(result, clips, prepared, duration, token);
    checkCancellation(token);
    return result;
}

} // namespace

// Derived from the clip tracks alone, so it is empty for a realtime result, whose clips have no
// tracks.
std::set<int> Prepared::importedTrackIDs() const {
    std::set<int> tracks;
    for (const auto& [id, track] : audioTrackIDs)
        tracks.insert(track);
    return tracks;
}

std::shared_ptr<av::AudioSource> Prepared::timelineAudioSource() const {
    return liveMixer ? liveMixer->audioSource() : nullptr;
}

QCoro::Task<Prepared> prepare(QString sourcePath, std::optional<int> originalAudioOrdinal,
                              std::vector<VideoAudioClip> clips,
                              std::vector<VideoAudioPreparedClip> prepared,
                              CancellationTokenPtr token) {
    // Two prepared clips with one id would leave it open which file plays, so they are refused
    // before any file is opened.
    std::set<QUuid> ids;
    for (const VideoAudioPreparedClip& clip : prepared)
        if (!ids.insert(clip.clip.id).second)
            fail(MorvaneError::Case::invalidRange);
    if (!VideoAudioClip::valid(clips) || (originalAudioOrdinal && *originalAudioOrdinal < 0))
        fail(MorvaneError::Case::invalidRange);
    // The lambda owns the moved arguments, so the references build takes stay valid on the worker.
    // The token is copied because it is needed again after the wait.
    QCoro::Task<Prepared> building =
        runOnWorker([sourcePath = std::move(sourcePath), originalAudioOrdinal,
                     clips = std::move(clips), prepared = std::move(prepared), token] {
            return build(sourcePath, originalAudioOrdinal, clips, prepared, token);
        });
    Prepared result = co_await std::move(building);
    // Catches a cancellation that arrived after build's last check, so a stale result is dropped.
    checkCancellation(token);
    co_return result;
}

QCoro::Task<Prepared> prepareRealtime(QString sourcePath, std::optional<int> originalAudioOrdinal,
                                      std::vector<VideoAudioClip> clips,
                                      VideoAudioRealtimeMaterials materials, double at,
                                      CancellationTokenPtr token) {
    // Copies the path instead of moving it, since prepare needs it below.
    QCoro::Task<double> loading =
        runOnWorker([sourcePath] { return av::MediaAsset::open(sourcePath).duration(); });
    const double duration = co_await std::move(loading);
    QCoro::Task<std::shared_ptr<VideoAudioLiveMixer>> mixing =
        VideoAudioLiveMixer::prepare(std::move(materials), std::move(clips), duration, at, token);
    std::shared_ptr<VideoAudioLiveMixer> mixer = co_await std::move(mixing);
    // The composition carries the picture and the source's sound; the clips are the mixer's. On
    // a failure the mixer goes with this frame.
    QCoro::Task<Prepared> building =
        prepare(std::move(sourcePath), originalAudioOrdinal, {}, {}, token);
    Prepared result = co_await std::move(building);
    result.liveMixer = std::move(mixer);
    co_return result;
}

QCoro::Task<Prepared> prepareRealtime(av::Composition asset,
                                      std::optional<int> originalAudioOrdinal,
                                      std::vector<VideoAudioClip> clips,
                                      VideoAudioRealtimeMaterials materials, double at,
                                      CancellationTokenPtr token) {
    const double duration = av::MediaTime::seconds(asset.duration());
    // Checked before the mixer is started; !(duration > 0) refuses NaN too.
    if (!VideoAudioClip::valid(clips) || (originalAudioOrdinal && *originalAudioOrdinal < 0) ||
        !(duration > 0))
        fail(MorvaneError::Case::invalidRange);
    Prepared result;
    // Here this is the composition's own length, with no source file consulted.
    result.duration = duration;
    if (originalAudioOrdinal) {
        // The position advances only on audio tracks, because the type test comes first: among
        // video, audio, audio, ordinal 1 selects the third track.
        int position = 0;
        for (const av::CompositionTrack& track : asset.tracks())
            if (track.type == av::MediaType::audio && position++ == *originalAudioOrdinal)
                result.originalAudioTrackID = track.id;
        if (!result.originalAudioTrackID)
            fail(MorvaneError::Case::noAudioTrack);
    }
    // Moved only after the loop has read its tracks.
    result.asset = std::move(asset);
    QCoro::Task<std::shared_ptr<VideoAudioLiveMixer>> mixing =
        VideoAudioLiveMixer::prepare(std::move(materials), std::move(clips), duration, at, token);
    result.liveMixer = co_await std::move(mixing);
    co_return result;
}

// The clips are only checked, not turned into volumes. A result of prepare has no mixer and is
// refused as not prepared.
av::AudioMix audioMix(const Prepared& prepared, const std::vector<VideoAudioClip>& clips) {
    if (!VideoAudioClip::valid(clips))
        fail(MorvaneError::Case::invalidRange);
    if (!prepared.liveMixer || !prepared.liveMixer->canUpdate(clips))
        fail(VideoAudioPreviewError::Case::notPrepared, QStringLiteral("Аудио"));
    av::AudioMix mix;
    // Without a source sound the mix is returned with no volume set.
    if (prepared.originalAudioTrackID)
        mix.setVolume(*prepared.originalAudioTrackID, 1.0f, 0);
    return mix;
}

} // namespace morvane::VideoAudioPreview
