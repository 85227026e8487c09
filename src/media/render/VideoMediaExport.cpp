/*
 * Turns media overlays into the audio clips that a mix is made from. Each file is probed for its
 * audio stream, and an overlay with sound is copied field by field into a clip. For the audible
 * mix, the webcam pieces are handed over together to be rendered into one clip, which comes before
 * those of the ordinary videos. The sidechain list skips that rendering and takes each enabled
 * video as it is.
 */
#include "media/render/VideoMediaExport.h"

#include "audio/VideoAudioMixService.h"
#include "webcam/WebcamAudioService.h"

#include <map>
#include <optional>

namespace morvane::VideoMediaExport {

namespace {

// The first audio stream of each file probed in one call; none for a file without sound.
using StreamIndices = std::map<QString, std::optional<std::int64_t>>;

// `known` is held by reference across the awaits, so the caller must keep it alive until the task
// is done; overlayClips does so by awaiting each probe before starting the next.
QCoro::Task<std::optional<std::int64_t>>
firstAudioStream(QString path, QString ffprobe, StreamIndices& known, CancellationTokenPtr token) {
    // A remembered empty value is an answer too: a file without sound is not probed again.
    if (const auto found = known.find(path); found != known.end())
        co_return found->second;
    QCoro::Task<std::vector<std::int64_t>> listing =
        VideoAudioMixService::originalAudioStreamIndices(path, ffprobe, token);
    const std::vector<std::int64_t> streams = co_await std::move(listing);
    std::optional<std::int64_t> index;
    // inspect runs only when the listing found a stream, so a file without sound yields an empty
    // index here.
    if (!streams.empty()) {
        QCoro::Task<VideoAudioSourceInfo> inspecting =
            VideoAudioMixService::inspect(path, ffprobe, token);
        index = (co_await std::move(inspecting)).streamIndex;
    }
    // Stored only after both probes succeeded; an error passes through and leaves nothing
    // remembered.
    known.emplace(path, index);
    co_return index;
}

// One clip for each overlay that `takes` accepts and whose file has sound, in order.
template <class Taken>
QCoro::Task<std::vector<VideoAudioClip>> overlayClips(std::vector<VideoMediaOverlay> overlays,
                                                      Taken takes, QString ffprobe,
                                                      CancellationTokenPtr token) {
    StreamIndices known;
    std::vector<VideoAudioClip> clips;
    for (const VideoMediaOverlay& overlay : overlays) {
        if (!takes(overlay))
            continue;
        token->checkCancellation();
        QCoro::Task<std::optional<std::int64_t>> probing =
            firstAudioStream(overlay.sourceURL().toLocalFile(), ffprobe, known, token);
        if (const std::optional<std::int64_t> stream = co_await std::move(probing))
            clips.push_back(audioClip(overlay, *stream));
    }
    co_return clips;
}

// Leaves muting aside; callers that care about it test it themselves.
bool isEnabledVideo(const VideoMediaOverlay& overlay) {
    return overlay.enabled && overlay.kind == VideoMediaKind::video;
}

} // namespace

VideoAudioClip audioClip(const VideoMediaOverlay& overlay, std::int64_t streamIndex) {
    VideoAudioClip clip;
    clip.id = overlay.id;
    clip.trackID = overlay.logicalAudioTrackID();
    clip.name = overlay.name;
    clip.sourcePath = overlay.sourcePath;
    clip.sourceStreamIndex = streamIndex;
    clip.sourceDuration = overlay.sourceDuration;
    clip.sourceOffset = overlay.sourceOffset;
    clip.start = overlay.start;
    clip.end = overlay.end;
    clip.gain = overlay.gain();
    clip.enabled = overlay.enabled;
    return clip;
}

QCoro::Task<std::vector<VideoAudioClip>> audioClips(std::vector<VideoMediaOverlay> overlays,
                                                    QString ffprobe, CancellationTokenPtr token) {
    QCoro::Task<std::vector<VideoAudioClip>> making = audioClipsWith(
        WebcamAudioService::materialize, std::move(overlays), std::move(ffprobe), token);
    co_return co_await std::move(making);
}

QCoro::Task<std::vector<VideoAudioClip>>
audioClipsWith(VideoAudioPrimaryMixService::WebcamAudio webcamAudio,
               std::vector<VideoMediaOverlay> overlays, QString ffprobe,
               CancellationTokenPtr token) {
    std::vector<VideoMediaOverlay> pieces;
    // Pieces are gathered whether enabled or muted, so webcamAudio gets every piece in list order.
    // They are copied here because the list itself is moved away further down.
    for (const VideoMediaOverlay& overlay : overlays)
        if (overlay.webcamGroupID)
            pieces.push_back(overlay);
    std::vector<VideoAudioClip> clips;
    if (!pieces.empty()) {
        QCoro::Task<std::optional<VideoAudioClip>> rendering = webcamAudio(
            std::move(pieces), ffprobe, {}, VideoAudioMixService::defaultCacheDirectory(), token);
        // An empty result means that the recording adds no clip.
        if (std::optional<VideoAudioClip> camera = co_await std::move(rendering))
            clips.push_back(std::move(*camera));
    }
    QCoro::Task<std::vector<VideoAudioClip>> videos = overlayClips(
        std::move(overlays),
        [](const VideoMediaOverlay& overlay) {
            // Webcam pieces are already in the rendered clip; taking them again would make them
            // heard twice.
            return !overlay.webcamGroupID && !overlay.muted && isEnabledVideo(overlay);
        },
        std::move(ffprobe), token);
    std::vector<VideoAudioClip> heard = co_await std::move(videos);
    clips.insert(clips.end(), heard.begin(), heard.end());
    co_return clips;
}

// Muted videos and single webcam pieces count here, unlike in audioClips. Three enabled pieces of
// one recording, a muted video and an unmuted one, all with sound, give five clips here but at
// most two there.
QCoro::Task<std::vector<VideoAudioClip>> sidechainClips(std::vector<VideoMediaOverlay> overlays,
                                                        QString ffprobe,
                                                        CancellationTokenPtr token) {
    QCoro::Task<std::vector<VideoAudioClip>> making =
        overlayClips(std::move(overlays), isEnabledVideo, std::move(ffprobe), token);
    co_return co_await std::move(making);
}

} // namespace morvane::VideoMediaExport
