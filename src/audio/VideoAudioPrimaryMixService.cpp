/*
 * Builds one stereo sound file for a timeline by picking each frame from one of two inputs, and
 * caches it under a name hashed from everything that shapes the result. materialize takes the file
 * identities for that hash first and returns early when a fitting file exists. Otherwise it awaits
 * the screencast's preparation, then the webcam's, and hands both paths to a worker that links or
 * mixes them into a work file. The identities are compared again before publishing, so that order
 * must stay: identify, prepare, mix, compare, publish, prune.
 */
#include "audio/VideoAudioPrimaryMixService.h"

#include "audio/AudioReplacementService.h"
#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioMixService.h"
#include "audio/VideoAudioPrimaryMixKey.h"
#include "core/MorvaneError.h"
#include "platform/PcmFile.h"
#include "platform/WorkerTask.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/ScopeExit.h"
#include "tools/StagedOutput.h"
#include "tools/StagedPrefixes.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <set>

namespace morvane::VideoAudioPrimaryMixService {

namespace {

// Seconds: 365 × 86,400.
constexpr double maximumDuration = 31'536'000;

VideoAudioMixError changedDuringPreparation() {
    return VideoAudioMixError(
        QStringLiteral("Основной звук изменился во время подготовки. Повторите её."));
}

QString identityOf(const QString& path) {
    return AudioReplacementService::identity(QUrl::fromLocalFile(path));
}

// The identities of the distinct recordings of the pieces, sorted.
std::vector<QString> cameraIdentities(const std::vector<VideoMediaOverlay>& pieces) {
    // Cleaning the paths before they enter the set makes "a/./b" and "a/b" one entry, so a
    // recording cut into several pieces is identified once.
    std::set<QString> paths;
    for (const VideoMediaOverlay& piece : pieces)
        paths.insert(QDir::cleanPath(piece.sourcePath));
    std::vector<QString> identities;
    for (const QString& path : paths)
        identities.push_back(identityOf(path));
    // The set is ordered by path, not by identity; sorting again makes the list depend on the
    // identities alone, both in the key and when materialize compares two lists.
    std::sort(identities.begin(), identities.end());
    return identities;
}

// The fixed ID is what VideoAudioRealtimeMaterials::referenceFor checks to recognise this clip.
// Stream 0 is the file's only sound, and the clip spans it from 0 to `duration`.
VideoAudioClip primaryClip(const QString& path, double duration) {
    VideoAudioClip clip;
    clip.id = VideoAudioClip::primaryMixID();
    clip.name = clipName;
    clip.sourcePath = path;
    clip.sourceStreamIndex = 0;
    clip.sourceDuration = duration;
    clip.start = 0;
    clip.end = duration;
    return clip;
}

// One input of the mix: its block of interleaved frames and how many it holds.
struct MixInput {
    // Unset when there is no path; `length` then stays 0 and copy() gives silence without touching
    // `file` or `block`.
    std::optional<PcmFile> file;
    std::vector<float> block;
    std::int64_t length = 0;

    explicit MixInput(const std::optional<QString>& path) {
        if (!path)
            return;
        file.emplace(PcmFile::open(*path));
        block.resize(std::size_t(mixBlockFrames * file->channels()));
    }

    // Replaces the previous block, so copy() must take its frames before the next read. A short
    // read near the file's end leaves `length` below `frames`.
    void read(std::int64_t frames) { length = file ? file->read(block.data(), frames) : 0; }

    // Frame i of the block on both output channels (a mono input on both); silence past its end.
    void copy(std::int64_t i, float* left, float* right) const {
        // This test must come before `file` is used, because it also covers the input without a
        // file.
        if (i >= length) {
            *left = *right = 0;
            return;
        }
        // Frames are interleaved, so frame i begins at sample i × channels. The right channel's
        // index is 0 for mono and 1 for stereo; with six channels only the first two are heard.
        const int channels = file->channels();
        const float* frame = block.data() + i * channels;
        *left = frame[0];
        *right = frame[std::min(1, channels - 1)];
    }
};

// Writes `frames` frames into `work`, each from the webcam file inside the webcam stretches and
// from the screencast elsewhere. Blocking; runs on a worker.
void mix(std::optional<QString> screencast, std::optional<QString> webcam,
         std::vector<std::pair<std::int64_t, std::int64_t>> stretches, std::int64_t frames,
         QString work, CancellationTokenPtr token) {
    // Optionals let the inputs be built inside the try block and still be used after it. Only a
    // failed allocation is translated there; errors from opening a file pass through unchanged.
    std::optional<MixInput> screen;
    std::optional<MixInput> camera;
    std::vector<float> output;
    try {
        screen.emplace(screencast);
        camera.emplace(webcam);
        output.resize(std::size_t(mixBlockFrames * 2));
    } catch (const std::bad_alloc&) {
        throw MorvaneError(MorvaneError::Case::noAudioTrack);
    }
    PcmFile file = PcmFile::createFloatCaf(work, int(VideoAudioClip::sampleRate), 2);
    // Kept across blocks and only moved forward, so the stretches must be in time order and must
    // not overlap.
    std::size_t cursor = 0;
    for (std::int64_t position = 0; position < frames;) {
        token->checkCancellation();
        // The last block may be shorter: 20,000 frames are written as 8192, 8192 and 3616.
        const std::int64_t n = std::min(frames - position, mixBlockFrames);
        // Both inputs are read for each block, even when only one is heard, so that they stay at
        // the same timeline position when the sound switches.
        screen->read(n);
        camera->read(n);
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t f = position + i;
            // Stretches exclude their end frame. With [100, 200), frame 99 is the screencast's,
            // 100 to 199 are the webcam's, and at 200 the cursor moves on. A loop rather than a
            // single step also passes over empty stretches.
            while (cursor < stretches.size() && stretches[cursor].second <= f)
                ++cursor;
            const bool fromCamera = cursor < stretches.size() && stretches[cursor].first <= f;
            (fromCamera ? *camera : *screen)
                .copy(i, &output[std::size_t(2 * i)], &output[std::size_t(2 * i + 1)]);
        }
        file.write(output.data(), n);
        position += n;
    }
    // Closed before the worker returns, because materialize reopens the file to count its frames.
    file.close();
}

} // namespace

QCoro::Task<VideoAudioClip> materialize(std::optional<QString> reference,
                                        std::optional<std::int64_t> stream, double duration,
                                        std::vector<VideoMediaOverlay> media, bool originalMuted,
                                        QString ffmpeg, QString ffprobe, QString directory,
                                        std::vector<QString> retaining, WebcamAudio webcamAudio,
                                        CancellationTokenPtr token) {
    // NaN would pass both comparisons, hence the separate finiteness test.
    if (!std::isfinite(duration) || duration <= 0 || duration > maximumDuration)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    token->checkCancellation();
    Key key;
    key.route = Route(media, originalMuted);
    std::vector<VideoMediaOverlay> pieces;
    // The same filtered pieces serve the key, the webcam preparation, the stretches and the later
    // comparison, so all four agree on which recordings count.
    std::copy_if(media.begin(), media.end(), std::back_inserter(pieces), Route::isWebcamSound);
    // The reference is identified even when its sound is muted or no stream is named, so a change
    // to that file gives another key in those cases too.
    if (reference)
        key.reference = identityOf(*reference);
    key.stream = stream;
    key.duration = duration;
    key.cameras = cameraIdentities(pieces);
    const QString keyText = VideoAudioMixService::hash(Json(key));
    VideoAudioMixService::makeFolder(directory);
    const QString destination = QDir(directory).filePath(QStringLiteral("raw-main-mix-") + keyText +
                                                         QStringLiteral(".caf"));
    const std::int64_t frames = VideoAudioClip::audioFrame(duration);
    // A hit skips preparation, comparison and pruning. A file of another length counts as a miss
    // and is replaced below.
    if (VideoAudioMixService::holdsFrames(destination, frames))
        co_return primaryClip(destination, duration);

    std::optional<QString> screencast;
    if (reference && stream && !originalMuted) {
        VideoAudioClip original;
        // A fresh ID that serves only to find this clip's prepared stream in the returned
        // materials.
        original.id = QUuid::createUuid();
        original.name = QStringLiteral("Основной исходный звук");
        original.sourcePath = *reference;
        original.sourceStreamIndex = *stream;
        original.sourceDuration = duration;
        original.end = duration;
        VideoAudioPreparationRequest request{.clips = {original},
                                             .originalPath = *reference,
                                             .sourceDuration = duration,
                                             .ffmpeg = ffmpeg,
                                             .ffprobe = ffprobe,
                                             .cacheDirectory = directory,
                                             .retaining = retaining};
        const VideoAudioRealtimeMaterials materials =
            co_await VideoAudioMixService::prepareRealtime(std::move(request), {}, token);
        const auto found = materials.sources.find(original.id);
        if (found == materials.sources.end())
            throw MorvaneError(MorvaneError::Case::noAudioTrack);
        screencast = found->second.path;
    }

    std::optional<VideoAudioClip> webcam;
    if (webcamAudio) {
        // A copy, since `retaining` is needed again for the final pruning. The screencast's file
        // is added so that pruning during the webcam preparation spares it before the mix has read
        // it.
        std::vector<QString> kept = retaining;
        if (screencast)
            kept.push_back(*screencast);
        webcam = co_await webcamAudio(pieces, ffprobe, std::move(kept), directory, token);
    }
    // Stays empty without a webcam clip, which makes mix() take every frame from the screencast.
    std::vector<std::pair<std::int64_t, std::int64_t>> stretches;
    if (webcam)
        for (const BaseTimelineRange& range : VideoMediaOverlay::webcamAudioRanges(pieces))
            stretches.emplace_back(VideoAudioClip::audioFrame(range.start),
                                   VideoAudioClip::audioFrame(range.end));
    const std::optional<QString> webcamFile =
        webcam ? std::optional<QString>(webcam->sourceURL().toLocalFile()) : std::nullopt;

    const QString work =
        StagedOutput::path(directory, StagedPrefixes::primaryMix, QStringLiteral("caf"));
    // Set up before the worker starts, so a failed mix, a cancellation or a failed comparison
    // below also removes the work file.
    const ScopeExit removeWork([work] { QFile::remove(work); });
    // Awaited from a named task: GCC 12 mishandles temporaries in co_await when the coroutine
    // then throws.
    QCoro::Task<bool> mixing = runOnWorker([=] {
        // Without the camera the mix is the screencast's file as it stands.
        if (screencast && !webcamFile && VideoAudioMixService::isRawRendering(*screencast, frames))
            linkOrCopy(*screencast, work);
        else
            mix(screencast, webcamFile, stretches, frames, work, token);
        // The value carries nothing; the await below only waits for completion and passes on
        // exceptions.
        return true;
    });
    co_await std::move(mixing);

    // The linking branch never looks at the token, so a cancellation during it is noticed here.
    token->checkCancellation();
    // Publishing after a change would store sound from the new file under the old file's key,
    // where later calls would find it.
    if (reference && identityOf(*reference) != key.reference)
        throw changedDuringPreparation();
    if (cameraIdentities(pieces) != key.cameras)
        throw changedDuringPreparation();
    // Checks the length that holdsFrames will ask of the published file, and covers the linked
    // file too, which mix() did not write.
    if (PcmFile::open(work).frameCount() != frames)
        throw changedDuringPreparation();
    if (publishFile(work, destination, 1, Replace::yes) != PublishOutcome::published)
        throw FileSystemError(destination, QStringLiteral("the mixed file is empty"));

    // Pruning comes after the last use of the inputs. The new mix and both prepared inputs join
    // the caller's list, so this call does not delete its own files.
    std::vector<QString> kept = std::move(retaining);
    kept.push_back(destination);
    if (screencast)
        kept.push_back(*screencast);
    if (webcamFile)
        kept.push_back(*webcamFile);
    VideoAudioMixService::pruneCache(directory, kept);
    co_return primaryClip(destination, duration);
}

} // namespace morvane::VideoAudioPrimaryMixService
