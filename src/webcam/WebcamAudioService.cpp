/*
 * Turns the webcam pieces of a timeline into one cached sound file and a clip that plays it.
 * materializeWith() drives the work: it filters and sorts the pieces, probes the camera file,
 * derives a cache name from its identity and the pieces, and returns early when a file of the
 * expected length exists. Otherwise it has the whole camera sound decoded, and render() lays the
 * pieces out in frames on a worker. The result is written under a temporary name and takes the
 * cached name only after the camera's identity and the frame count have been checked.
 */
#include "webcam/WebcamAudioService.h"

#include "audio/AudioReplacementService.h"
#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioMixService.h"
#include "core/MorvaneError.h"
#include "platform/NumberText.h"
#include "platform/PcmFile.h"
#include "platform/WorkerTask.h"
#include "platform/crypto/Digest.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/ScopeExit.h"
#include "tools/StagedOutput.h"
#include "tools/StagedPrefixes.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <span>

namespace morvane::WebcamAudioService {

namespace {

VideoAudioMixError notCovered() {
    return VideoAudioMixError(QStringLiteral("Запись камеры не покрывает выбранную часть звука."));
}

VideoAudioMixError changedDuringPreparation() {
    return VideoAudioMixError(
        QStringLiteral("Запись камеры изменилась во время подготовки звука."));
}

// The order by start matters twice: render() only writes forward, and cacheKey() depends on the
// sequence. The sort is stable, so pieces with equal starts keep their list order, which decides
// which of them is heard.
std::vector<VideoMediaOverlay> soundingPieces(std::vector<VideoMediaOverlay> pieces) {
    std::erase_if(pieces, [](const VideoMediaOverlay& piece) {
        return !piece.enabled || piece.muted || piece.kind != VideoMediaKind::video;
    });
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    return pieces;
}

// One piece from 0 to 2.5 s with offset 1 and gain 1 adds "0:2.5:1:1" to the identity. Seventeen
// significant digits tell any two different doubles apart, so the slightest move of a piece gives
// another file name. Piece and group ids are left out, as they do not affect the samples.
QString cacheKey(const QString& identity, const std::vector<VideoMediaOverlay>& pieces) {
    std::string text = identity.toStdString();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const VideoMediaOverlay& piece = pieces[i];
        if (i > 0)
            text += ';';
        text += NumberText::general17(piece.start) + ':' + NumberText::general17(piece.end) + ':' +
                NumberText::general17(piece.sourceOffset) + ':' +
                NumberText::general17(piece.gain());
    }
    return Digest::sha256(QByteArray::fromStdString(text));
}

// Needs at least one piece, the first with a group id; materializeWith() checks both before
// calling. The file already has the timeline's silence in it, so the clip starts at 0 with no
// source offset, and its duration equals its end.
VideoAudioClip resultClip(const std::vector<VideoMediaOverlay>& pieces, const QString& path,
                          double latestEnd) {
    const QUuid group = *pieces.front().webcamGroupID;
    VideoAudioClip clip;
    clip.id = pieces.size() == 1 ? pieces.front().id : group;
    clip.trackID = group;
    clip.name = clipName;
    clip.sourcePath = path;
    clip.sourceStreamIndex = 0;
    clip.sourceDuration = latestEnd;
    clip.sourceOffset = 0;
    clip.start = 0;
    clip.end = latestEnd;
    clip.gain = 1;
    clip.enabled = true;
    return clip;
}

// ffmpeg beside ffprobe when it is executable there, else the one found by name.
QString locateFfmpeg(const QString& ffprobe, const Lookups& lookups) {
    const QString beside = QFileInfo(ffprobe).dir().filePath(QStringLiteral("ffmpeg"));
    // This check does not go through `lookups`, so a replaced locateExecutable hides ffmpeg only
    // when none lies beside ffprobe.
    if (const std::optional<QString> found = ToolLocator::firstExecutable({beside}))
        return *found;
    if (const std::optional<QString> found = lookups.locateExecutable(QStringLiteral("ffmpeg")))
        return *found;
    throw MorvaneError::missingTool(QStringLiteral("ffmpeg"));
}

// One piece as frames of the 48 kHz clock.
struct Stretch {
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::int64_t sourceFrame = 0;
    float gain = 1;
};

// Start and end are converted separately, not as start plus length, so pieces that touch in time
// also touch in frames: an end and a start at 2 s both become frame 96,000, with no gap or overlap
// from rounding.
std::vector<Stretch> stretchesOf(const std::vector<VideoMediaOverlay>& pieces) {
    std::vector<Stretch> stretches;
    for (const VideoMediaOverlay& piece : pieces)
        stretches.push_back({VideoAudioClip::audioFrame(piece.start),
                             VideoAudioClip::audioFrame(piece.end),
                             VideoAudioClip::audioFrame(piece.sourceOffset), float(piece.gain())});
    return stretches;
}

// Writes `frames` frames into `work`: each stretch's camera frames at its place, silence around
// them. The write position never moves back: a stretch that begins before it is read from as far
// into the stretch. Blocking; runs on a worker.
void render(QString camera, std::vector<Stretch> stretches, std::int64_t frames, QString work,
            CancellationTokenPtr token) {
    PcmFile source = PcmFile::open(camera);
    // The output copies the source's format, and the code below counts two samples a frame, so
    // this check guards both files.
    if (source.sampleRate() != int(VideoAudioClip::sampleRate) || source.channels() != 2)
        throw MorvaneError(MorvaneError::Case::noAudioTrack);
    PcmFile output = PcmFile::createLike(work, source);
    std::vector<float> block;
    try {
        block.resize(std::size_t(blockFrames * 2));
    } catch (const std::bad_alloc&) {
        throw MorvaneError(MorvaneError::Case::noAudioTrack);
    }
    std::int64_t position = 0;
    // Does nothing when `position` has already reached `until`, which is how overlapping stretches
    // pass through without added silence.
    const auto silenceUntil = [&](std::int64_t until) {
        while (position < until) {
            token->checkCancellation();
            // The last block is cut to what remains: 10,000 frames go out as 8192 and then 1808.
            const std::int64_t n = std::min(blockFrames, until - position);
            std::fill_n(block.begin(), n * 2, 0.0f);
            output.write(block.data(), n);
            position += n;
        }
    };
    for (const Stretch& stretch : stretches) {
        silenceUntil(stretch.first);
        // Comes before the coverage check, so a stretch that is hidden, or whose bounds fall on
        // the same frame, cannot fail the render.
        if (position >= stretch.end)
            continue;
        // With a stretch of frames 48,000 to 144,000, source frame 0 and the position already at
        // 96,000, reading starts at source frame 48,000, which keeps the sound in step with the
        // picture.
        const std::int64_t from = stretch.sourceFrame + (position - stretch.first);
        // PcmFile refuses a seek past the end: that is a stretch the recording does not cover.
        if (from >= source.frameCount())
            throw notCovered();
        source.seek(from);
        while (position < stretch.end) {
            token->checkCancellation();
            const std::int64_t n = std::min(blockFrames, stretch.end - position);
            // The check above catches a stretch that begins past the recording's end; a short read
            // catches one that begins inside it and runs out.
            if (source.read(block.data(), n) < n)
                throw notCovered();
            if (stretch.gain != 1.0f)
                for (float& sample : std::span(block.data(), std::size_t(n * 2)))
                    sample *= stretch.gain;
            output.write(block.data(), n);
            position += n;
        }
    }
    // The piece that ends last normally brings the position here already, as `frames` comes from
    // the same end time.
    silenceUntil(frames);
    // The caller reopens this file to count its frames as soon as the worker is done.
    output.close();
}

} // namespace

Lookups Lookups::standard() {
    return {.identity = AudioReplacementService::identity,
            .locateExecutable = ToolLocator::locateExecutable};
}

QCoro::Task<std::optional<VideoAudioClip>>
materialize(std::vector<VideoMediaOverlay> pieces, QString ffprobe, std::vector<QString> retaining,
            QString directory, CancellationTokenPtr token) {
    QCoro::Task<std::optional<VideoAudioClip>> materializing =
        materializeWith(Lookups::standard(), std::move(pieces), std::move(ffprobe),
                        std::move(retaining), std::move(directory), token);
    co_return co_await std::move(materializing);
}

// The parameters are taken by value because the coroutine's frame must own them across each
// co_await; a reference could outlive the caller's object.
QCoro::Task<std::optional<VideoAudioClip>>
materializeWith(Lookups lookups, std::vector<VideoMediaOverlay> pieces, QString ffprobe,
                std::vector<QString> retaining, QString directory, CancellationTokenPtr token) {
    pieces = soundingPieces(std::move(pieces));
    if (pieces.empty() || !pieces.front().webcamGroupID)
        co_return std::nullopt;
    // Refers into `pieces`, which therefore must not change from here on.
    const VideoMediaOverlay& first = pieces.front();
    double latestEnd = 0;
    // The piece that starts last need not end last: with pieces 0–10 and 2–5 the sound runs to 10.
    for (const VideoMediaOverlay& piece : pieces)
        latestEnd = std::max(latestEnd, piece.end);

    // Comes before makeFolder(), so a camera without sound returns with no directory created.
    QCoro::Task<std::vector<std::int64_t>> listing =
        VideoAudioMixService::originalAudioStreamIndices(first.sourcePath, ffprobe, token);
    const std::vector<std::int64_t> streams = co_await std::move(listing);
    if (streams.empty())
        co_return std::nullopt;
    QCoro::Task<VideoAudioSourceInfo> inspecting =
        VideoAudioMixService::inspect(first.sourcePath, ffprobe, token);
    const VideoAudioSourceInfo info = co_await std::move(inspecting);
    token->checkCancellation();

    // Read before decoding and compared again after the render, so that sound from a replaced
    // camera file is not stored under the old file's key.
    const QString identity = lookups.identity(first.sourceURL());
    const QString key = cacheKey(identity, pieces);
    VideoAudioMixService::makeFolder(directory);
    // The expected length, used both to accept a cached file and to check a new one: an end at 2.5
    // s gives 120,000 frames.
    const std::int64_t frames = VideoAudioClip::audioFrame(latestEnd);
    const QString destination =
        QDir(directory).filePath(QStringLiteral("raw-webcam-") + key + QStringLiteral(".caf"));
    // A hit returns before pruning as well, so only a fresh render trims the cache.
    if (VideoAudioMixService::holdsFrames(destination, frames))
        co_return resultClip(pieces, destination, latestEnd);

    const QString ffmpeg = locateFfmpeg(ffprobe, lookups);
    // Spans the whole recording, not just the pieces in use, so the decoded sound does not depend
    // on how the pieces are cut. The new id serves only to find the result in `materials.sources`.
    VideoAudioClip camera;
    camera.id = QUuid::createUuid();
    camera.name = cameraClipName;
    camera.sourcePath = first.sourcePath;
    camera.sourceStreamIndex = info.streamIndex;
    camera.sourceDuration = first.sourceDuration;
    camera.end = first.sourceDuration;
    VideoAudioPreparationRequest request{.clips = {camera},
                                         .originalPath = first.sourcePath,
                                         .sourceDuration = first.sourceDuration,
                                         .ffmpeg = ffmpeg,
                                         .ffprobe = ffprobe,
                                         .cacheDirectory = directory,
                                         .retaining = retaining};
    QCoro::Task<VideoAudioRealtimeMaterials> preparing =
        VideoAudioMixService::prepareRealtime(std::move(request), {}, token);
    const VideoAudioRealtimeMaterials materials = co_await std::move(preparing);
    const auto decoded = materials.sources.find(camera.id);
    if (decoded == materials.sources.end())
        throw MorvaneError(MorvaneError::Case::noAudioTrack);
    const QString cameraSound = decoded->second.path;

    // Lies in the same directory as the destination, so publishing can be a rename within one file
    // system.
    const QString work =
        StagedOutput::path(directory, StagedPrefixes::webcamAudio, QStringLiteral("caf"));
    // Set up before the render starts, so an exception or a cancellation also cleans up. Once the
    // file has been renamed, there is nothing left under this name to remove.
    const ScopeExit removeWork([work] { QFile::remove(work); });
    // The lambda holds copies, and the stretches are computed before the worker starts, so the
    // worker shares only the cancellation token with the coroutine.
    QCoro::Task<bool> rendering = runOnWorker([=, stretches = stretchesOf(pieces)] {
        render(cameraSound, stretches, frames, work, token);
        return true;
    });
    co_await std::move(rendering);

    token->checkCancellation();
    if (lookups.identity(first.sourceURL()) != identity)
        throw changedDuringPreparation();
    if (PcmFile::open(work).frameCount() != frames)
        throw changedDuringPreparation();
    // Must stay behind both checks: later calls accept a file by its name and frame count alone.
    if (publishFile(work, destination, 1, Replace::yes) != PublishOutcome::published)
        throw FileSystemError(destination, QStringLiteral("the rendered file is empty"));

    retaining.push_back(destination);
    retaining.push_back(cameraSound);
    VideoAudioMixService::pruneCache(directory, retaining);
    co_return resultClip(pieces, destination, latestEnd);
}

} // namespace morvane::WebcamAudioService
