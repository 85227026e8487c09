/*
 * Lays media overlays over a base composition and gathers what a renderer needs to show them. The
 * base is copied into the result first, then the enabled overlays are handled one by one in order
 * of start: pictures are decoded into a map by overlay id, videos become segments on added tracks
 * whose ids are recorded. One builder lives for one call and carries the decoded pictures, the
 * opened files and the webcam groups' tracks from overlay to overlay. Frame duration and total
 * length are read last, from the finished composition. Separate helpers lengthen a base with black
 * and tell whether two overlay lists would give the same composition.
 */
#include "media/render/VideoMediaCompositionBuild.h"

#include "media/VideoMediaError.h"
#include "media/VideoMediaPictureLoader.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaError.h"
#include "platform/av/MediaTime.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace morvane::VideoMediaComposition {

namespace {

// The decoded pictures of one composition together, in bytes.
constexpr qint64 maximumPictureBytes = 268'435'456;
// In seconds: 365 × 86,400, the longest length extendBase accepts.
constexpr double maximumDuration = 31'536'000;
constexpr double fallbackFrameRate = 30;
constexpr double negligibleExcess = 1e-6;

using Case = VideoMediaError::Case;

const av::CompositionTrack* firstVideoTrack(const av::Composition& composition) {
    for (const av::CompositionTrack& track : composition.tracks())
        if (track.type == av::MediaType::video)
            return &track;
    return nullptr;
}

// Reads only the last segment, so it relies on the segments standing in time order. An empty track
// ends at 0, which lets a first insert land at any time from 0 on.
std::int64_t trackEnd(const av::CompositionTrack& track) {
    return track.segments.empty() ? 0 : track.segments.back().target.end();
}

// The duration comes out zero or negative when the ranges do not meet: 0–5 and 8–10 give start 8,
// duration −3. Callers must test for duration <= 0 before using the result.
av::TimeRange intersection(av::TimeRange a, av::TimeRange b) {
    const std::int64_t start = std::max(a.start, b.start);
    return {start, std::min(a.end(), b.end()) - start};
}

// Both ends are converted to ticks and then subtracted, so start + duration is exactly the
// converted end; converting the length by itself could round to a different tick.
av::TimeRange trackRange(const av::MediaTrack& track) {
    const std::int64_t start = av::MediaTime::ticks(track.start);
    return {start, av::MediaTime::ticks(track.end()) - start};
}

// The frame duration of the base: that of the file its first material comes from.
std::int64_t baseFrameDuration(const av::CompositionTrack& track) {
    double rate = fallbackFrameRate;
    for (const av::CompositionSegment& segment : track.segments) {
        if (segment.kind != av::CompositionSegment::Kind::media)
            continue;
        // A file that cannot be opened only costs the exact rate: the fallback of 30 frames per
        // second stays in force and the build goes on.
        try {
            const av::MediaAsset asset = av::MediaAsset::open(segment.path);
            if (const av::MediaTrack* source = asset.track(segment.sourceTrackId);
                source && std::isfinite(source->frameRate) && source->frameRate > 0)
                rate = source->frameRate;
        } catch (const av::MediaError&) {
        }
        // Only the first media segment counts, even when its file gave no usable rate; later ones
        // are not tried.
        break;
    }
    return std::llround(double(av::MediaTime::ticksPerSecond) / rate);
}

// Builds the overlay tracks onto one composition.
class Builder {
public:
    // Keeps references, so the result and the token must outlive the builder.
    Builder(Prepared& result, const CancellationTokenPtr& token) : result(result), token(token) {}

    // Each file is decoded once; its overlays share the one picture.
    void addPicture(const VideoMediaOverlay& overlay) {
        // The cache is keyed by path, so a file counts once towards the byte limit however many
        // overlays show it. Two files of 150 MiB each fail at the second, since 300 is over 256;
        // one such file used twice passes.
        auto found = pictures.find(overlay.sourcePath);
        if (found == pictures.end()) {
            QImage picture = VideoMediaPictureLoader::loadImage(overlay.sourcePath).image;
            const qint64 bytes = picture.sizeInBytes();
            if (pictureBytes + bytes > maximumPictureBytes)
                throw VideoMediaError(Case::picturesTooLarge, overlay.name);
            pictureBytes += bytes;
            found = pictures.emplace(overlay.sourcePath, std::move(picture)).first;
        }
        // QImage shares its pixel data between copies, so an entry for each overlay id costs no
        // second picture.
        result.images.emplace(overlay.id, found->second);
    }

    // Places the part of the wanted source range that the file's track really covers, moved by as
    // much as was cut off its front. With start 10, end 14 and sourceOffset 2, the wanted range is
    // 2–6; if the track covers 3–5, that piece goes in at 10 + 3 − 2 = 11. Sound is cut against
    // its own track, so picture and sound may start at different times and still stay in sync.
    void addVideo(const VideoMediaOverlay& overlay) {
        const av::MediaAsset& asset = assetOf(overlay);
        const av::MediaTrack* video = asset.firstVideoTrack();
        if (!video)
            throw VideoMediaError(Case::notPlayable, overlay.name);
        const std::int64_t offset = av::MediaTime::ticks(overlay.sourceOffset);
        const av::TimeRange wanted{offset, av::MediaTime::ticks(overlay.end - overlay.start)};
        const std::int64_t start = av::MediaTime::ticks(overlay.start);
        const av::TimeRange shown = intersection(wanted, trackRange(*video));
        if (shown.duration <= 0)
            throw VideoMediaError(Case::notPlayable, overlay.name);
        const int videoTrack = trackFor(overlay, av::MediaType::video);
        insert(videoTrack, asset.path(), video->id, shown, start + shown.start - offset);
        result.mediaTrackIDs.emplace(overlay.id, videoTrack);

        // Sound that does not reach the wanted range is no failure: the overlay is silent.
        const av::MediaTrack* sound = asset.firstAudioTrack();
        if (!sound)
            return;
        const av::TimeRange heard = intersection(wanted, trackRange(*sound));
        if (heard.duration <= 0)
            return;
        // The track is requested only once there is sound to put on it, so a silent overlay leaves
        // no empty audio track behind.
        const int audioTrack = trackFor(overlay, av::MediaType::audio);
        insert(audioTrack, asset.path(), sound->id, heard, start + heard.start - offset);
        result.mediaAudioTrackIDs.emplace(overlay.id, audioTrack);
    }

private:
    // The pieces of one webcam recording share one opened file.
    const av::MediaAsset& assetOf(const VideoMediaOverlay& overlay) {
        // The returned reference points into a member. A map entry stays put while others are
        // added, but `single` is replaced by the next ordinary overlay, so the reference must not
        // be kept beyond the current addVideo call.
        if (overlay.webcamGroupID)
            if (const auto found = shared.find(overlay.sourcePath); found != shared.end())
                return found->second;
        try {
            av::MediaAsset asset = av::MediaAsset::open(overlay.sourcePath);
            if (overlay.webcamGroupID)
                return shared.insert_or_assign(overlay.sourcePath, std::move(asset)).first->second;
            single = std::move(asset);
            return *single;
        } catch (const av::MediaError&) {
            throw VideoMediaError(Case::notPlayable, overlay.name);
        }
    }

    // A fresh track for each ordinary overlay; one per media type for a webcam group.
    int trackFor(const VideoMediaOverlay& overlay, av::MediaType type) {
        if (!overlay.webcamGroupID)
            return result.asset.addTrack(type);
        auto& tracks = type == av::MediaType::video ? groupVideo : groupAudio;
        if (const auto found = tracks.find(*overlay.webcamGroupID); found != tracks.end())
            return found->second;
        // The right side runs first, so the group gets its entry only after addTrack has
        // succeeded.
        return tracks[*overlay.webcamGroupID] = result.asset.addTrack(type);
    }

    // Inserting shifts what follows on the track: the pieces of a webcam recording come in start
    // order and never overlap, so each lands after the material already there.
    void insert(int track, const QString& path, int sourceTrack, av::TimeRange source,
                std::int64_t at) {
        // Touching is allowed: after material ending at 5, a piece at 5 goes in and one at 4.9
        // throws.
        if (at < trackEnd(*result.asset.track(track)))
            throw VideoMediaError(Case::invalidGeometry);
        result.asset.insertTimeRange(track, path, sourceTrack, source, at);
    }

    Prepared& result;
    const CancellationTokenPtr& token;
    qint64 pictureBytes = 0;
    std::map<QString, QImage> pictures;
    std::map<QString, av::MediaAsset> shared;
    std::optional<av::MediaAsset> single;
    std::map<QUuid, int> groupVideo;
    std::map<QUuid, int> groupAudio;
};

} // namespace

Prepared prepare(const av::Composition& base, std::span<const VideoMediaOverlay> overlays,
                 const CancellationTokenPtr& token) {
    checkCancellation(token);
    // The whole list is checked, disabled overlays included, before any file is touched.
    if (!VideoMediaOverlay::valid(overlays) || base.duration() <= 0)
        throw VideoMediaError(Case::invalidGeometry);
    const av::CompositionTrack* baseVideo = firstVideoTrack(base);
    if (!baseVideo)
        throw VideoMediaError(Case::frameUnavailable);

    Prepared result;
    result.baseTrackID = baseVideo->id;
    // Black segments are left out, so baseRanges tells where the base shows real material.
    for (const av::CompositionSegment& segment : baseVideo->segments)
        if (segment.kind == av::CompositionSegment::Kind::media)
            result.baseRanges.push_back(segment.target);
    // The base tracks keep their ids; the overlays' tracks get fresh ones after them.
    result.asset = base;

    std::vector<const VideoMediaOverlay*> ordered;
    for (const VideoMediaOverlay& overlay : overlays)
        if (overlay.enabled)
            ordered.push_back(&overlay);
    // Webcam pieces sharing a track must arrive by ascending start, or insert rejects them. Equal
    // starts keep their order in the list.
    std::stable_sort(
        ordered.begin(), ordered.end(),
        [](const VideoMediaOverlay* a, const VideoMediaOverlay* b) { return a->start < b->start; });
    Builder builder(result, token);
    for (const VideoMediaOverlay* overlay : ordered) {
        checkCancellation(token);
        // Tested before opening, so that a missing file is reported as such and not as one that
        // cannot be played.
        if (!QFileInfo::exists(overlay->sourcePath))
            throw VideoMediaError(Case::missingFile, QFileInfo(overlay->sourcePath).fileName());
        if (overlay->kind == VideoMediaKind::image)
            builder.addPicture(*overlay);
        else
            builder.addVideo(*overlay);
    }
    // The overlays' tracks come after the base's, so the first video track here is still the
    // base's own.
    result.frameDuration = baseFrameDuration(*firstVideoTrack(result.asset));
    result.duration = result.asset.duration();
    checkCancellation(token);
    return result;
}

// With video lasting 10 s and a duration of 12, black fills 10–12. Without a video track, black
// covers 0–12 whatever the length of the sound.
av::Composition extendBase(av::Composition base, double duration) {
    if (!std::isfinite(duration) || duration <= 0 || duration > maximumDuration)
        throw VideoMediaError(Case::invalidGeometry);
    const std::int64_t target = av::MediaTime::ticks(duration);
    const std::int64_t length = base.duration();
    const av::CompositionTrack* video = firstVideoTrack(base);
    // An overlay ending within a microsecond of the end adds no sliver of black.
    if (video && target <= length + av::MediaTime::ticks(negligibleExcess))
        return base;
    const std::int64_t from = video ? length : 0;
    const int track = video ? video->id : base.addTrack(av::MediaType::video);
    base.insertBlackTimeRange(track, {from, target - from});
    return base;
}

bool sameMediaPreparation(std::span<const VideoMediaOverlay> a,
                          std::span<const VideoMediaOverlay> b) {
    // Lists of different length are unequal, and so is the same set in another order. Times are
    // compared exactly, so the smallest change of a start or end counts as a difference.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const VideoMediaOverlay& x, const VideoMediaOverlay& y) {
                          return x.id == y.id && x.sourcePath == y.sourcePath && x.kind == y.kind &&
                                 x.sourceDuration == y.sourceDuration &&
                                 x.sourceOffset == y.sourceOffset && x.start == y.start &&
                                 x.end == y.end && x.enabled == y.enabled;
                      });
}

} // namespace morvane::VideoMediaComposition
