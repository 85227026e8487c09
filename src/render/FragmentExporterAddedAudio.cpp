/*
 * Writes a fragment with mixed sound by gathering everything the final ffmpeg run needs into one
 * `AddedAudioMix`. The source is probed first, then the active clips get their prepared files,
 * then the picture is rendered into an intermediate file, and the mix pass puts both together.
 * Each step reads what earlier ones stored, so `arguments()` may be called only once they are
 * done. The staged file and work folder belong to locals of the coroutine and must outlive the mix
 * run.
 */
#include "render/FragmentExporter.h"

#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioMixService.h"
#include "core/MorvaneError.h"
#include "platform/TemporaryFolder.h"
#include "render/AddedAudioMix.h"
#include "tools/FFmpegExporter.h"
#include "tools/OutputGuard.h"
#include "tools/StagedOutput.h"
#include "tools/ToolLocator.h"

#include <algorithm>

namespace morvane::FragmentExporter {

namespace {

// Progress of one stage of the export, scaled into its share.
std::function<void(double)> stage(const std::function<void(double)>& onProgress, double base,
                                  double share) {
    // Calling an empty std::function throws, so without a listener the result stays empty instead
    // of wrapping nothing.
    if (!onProgress)
        return {};
    // With base 0.25 and share 0.55, a stage that is half done reports 0.25 + 0.55 × 0.5 = 0.525.
    // The callback is captured by copy and so outlives this call.
    return [onProgress, base, share](double p) { onProgress(base + share * p); };
}

// The clips' prepared files: the caller's when they still fit every active clip and nothing
// ducks under a side chain, otherwise rendered into the added-audio cache.
QCoro::Task<std::vector<VideoAudioPreparedClip>>
preparedClips(const FragmentExportRequest& request, std::vector<VideoAudioClip> active,
              QString reference, std::optional<std::int64_t> referenceStream,
              std::vector<std::int64_t> originalStreams, double sourceLength, QString ffprobe,
              CancellationTokenPtr token) {
    // One active clip with a ducking source is enough to have all the clips prepared anew, even
    // when the caller handed over files.
    const bool followsSource =
        std::any_of(active.begin(), active.end(),
                    [](const VideoAudioClip& clip) { return clip.ducking.source.has_value(); });
    // A list that is present but empty still takes this branch: it is refused if there are active
    // clips and gives an empty result if there are none.
    if (request.preparedAudioClips && !followsSource) {
        std::vector<VideoAudioPreparedClip> reused;
        for (const VideoAudioClip& clip : active) {
            const auto& given = *request.preparedAudioClips;
            const auto found =
                std::find_if(given.begin(), given.end(),
                             [&](const VideoAudioPreparedClip& p) { return p.matches(clip); });
            // Only the first file that matches the clip is tested against the reference sound, its
            // stream and the source length. If it fails, the export stops here and does not fall
            // back to preparing the clip.
            if (found == given.end() || !VideoAudioMixService::preparedMatches(
                                            *found, clip, reference, referenceStream, sourceLength))
                throw VideoAudioMixError(QStringLiteral(
                    "Добавленный звук ещё не подготовлен для этих параметров. Дождитесь "
                    "окончания обработки."));
            reused.push_back(*found);
        }
        co_return reused;
    }
    VideoAudioPreparationRequest preparation;
    preparation.clips = std::move(active);
    preparation.originalPath = reference;
    preparation.originalAudioStreamIndex = referenceStream;
    preparation.sourceDuration = sourceLength;
    preparation.ffmpeg = request.executable;
    preparation.ffprobe = ffprobe;
    preparation.cacheDirectory = VideoAudioMixService::defaultCacheDirectory();
    preparation.sidechainClips = request.sidechainClips;
    preparation.originalReferences = request.originalReferences;
    // Without a set from the caller, every audio stream listed in the source is offered as an
    // original stream.
    preparation.originalStreamIndices = request.sidechainOriginalStreamIndices.value_or(
        std::set<std::int64_t>(originalStreams.begin(), originalStreams.end()));
    QCoro::Task<std::vector<VideoAudioPreparedClip>> preparing = VideoAudioMixService::prepare(
        std::move(preparation), stage(request.onProgress, 0, 0.25), token);
    std::vector<VideoAudioPreparedClip> prepared = co_await std::move(preparing);
    // Catches a cancellation that came while the preparation was finishing, before the next stage
    // starts.
    token->checkCancellation();
    co_return prepared;
}

} // namespace

QCoro::Task<void> exportWithAddedAudio(FragmentExportRequest request, bool replacePrimaryAudio,
                                       CancellationTokenPtr token) {
    const std::optional<QString> ffprobe = ToolLocator::locateExecutable(QStringLiteral("ffprobe"));
    if (!ffprobe)
        throw MorvaneError::missingTool(QStringLiteral("ffprobe"));
    ExportWorkFiles workFiles;
    AddedAudioMix mix;
    mix.destination = OutputGuard::resolvedPath(request.output);
    // The staged path is registered before ffmpeg can create the file, so a failure at any later
    // step still removes it.
    mix.staged = workFiles.add(StagedOutput::forDestination(request.input, mix.destination));
    mix.audioOnly = request.audioOnly;
    mix.sourceStartTime = request.sourceStartTime.value_or(request.startTime);
    mix.startTime = request.startTime;
    mix.duration = request.duration;
    mix.originalAudioMuted = request.originalAudioMuted;
    mix.replacePrimaryAudio = replacePrimaryAudio;
    // A part of a joined file, or a file that is itself an intermediate, keeps its sound as PCM.
    mix.pcmOutput = request.joinedCanvas.has_value() || request.intermediateAudio;
    const double fragmentEnd = request.startTime + request.duration;
    // A fragment that starts at 10 and lasts 5 seconds tests the clips against 10 to 15; the
    // others are neither prepared nor mixed.
    for (const VideoAudioClip& clip : request.audioClips)
        if (clip.intersects(request.startTime, fragmentEnd))
            mix.activeClips.push_back(clip);

    QCoro::Task<std::vector<std::int64_t>> listing =
        VideoAudioMixService::originalAudioStreamIndices(request.input, *ffprobe, token);
    mix.originalStreams = co_await std::move(listing);
    token->checkCancellation();
    // A requested stream must exist in the source. Without a request the first audio stream is
    // taken, and a source with no sound leaves the primary stream unset.
    if (request.audioStreamIndex) {
        if (std::find(mix.originalStreams.begin(), mix.originalStreams.end(),
                      *request.audioStreamIndex) == mix.originalStreams.end())
            throw MorvaneError(MorvaneError::Case::noAudioTrack);
        mix.primaryStream = *request.audioStreamIndex;
    } else if (!mix.originalStreams.empty()) {
        mix.primaryStream = mix.originalStreams.front();
    }
    double sourceLength = 0;
    if (request.sourceDuration) {
        sourceLength = *request.sourceDuration;
    } else {
        QCoro::Task<double> probing =
            VideoAudioMixService::sourceDuration(request.input, *ffprobe, token);
        sourceLength = co_await std::move(probing);
        token->checkCancellation();
    }
    // A stream index has meaning only within its own file, so a separate reference brings its own
    // index, even an unset one, and the primary stream goes only with the source itself.
    const QString reference = request.audioReference.value_or(request.input);
    const std::optional<std::int64_t> referenceStream =
        request.audioReference ? request.audioReferenceStreamIndex : mix.primaryStream;

    // The coroutine takes `request` by reference; it stays valid because this frame holds the
    // request and awaits the task before going on.
    QCoro::Task<std::vector<VideoAudioPreparedClip>> preparing =
        preparedClips(request, mix.activeClips, reference, referenceStream, mix.originalStreams,
                      sourceLength, *ffprobe, token);
    mix.prepared = co_await std::move(preparing);
    QStringList preparedFiles;
    for (const VideoAudioPreparedClip& prepared : mix.prepared)
        preparedFiles << prepared.path;
    // Needs the prepared paths, so it cannot run earlier, yet it comes before the picture pass so
    // that a refusal costs no render.
    OutputGuard::check(mix.destination, preparedFiles);

    const WorkFolder folder =
        TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-audio-export-"));
    mix.input = request.input;
    if (!request.audioOnly) {
        // The picture is rendered once; the mix pass copies it. PCM never goes into MP4.
        FragmentExportRequest picture;
        // Copies only the effect records. The fields outside them are set one by one below, so a
        // new one reaches the picture pass only if it is added here.
        static_cast<EffectRecords&>(picture) = request;
        // The clips and the primary ducking belong to the mix pass. Left in, they would make this
        // a fragment with mixed sound again, which exportFragment() routes back here.
        picture.audioClips = {};
        picture.primaryAudioDucking.reset();
        picture.executable = request.executable;
        picture.stages = request.stages;
        picture.input = request.input;
        picture.output = folder.filePath(QStringLiteral("video-pcm.mkv"));
        picture.startTime = request.startTime;
        picture.duration = request.duration;
        picture.sourceStartTime = mix.sourceStartTime;
        picture.mode = ExportMode::precise;
        picture.videoStreamIndex = request.videoStreamIndex;
        picture.audioStreamIndex = mix.primaryStream;
        picture.sourceWidth = request.sourceWidth;
        picture.sourceHeight = request.sourceHeight;
        picture.effectsCanvas = request.effectsCanvas;
        picture.autoZoomPlan = request.autoZoomPlan;
        picture.joinedCanvas = request.joinedCanvas;
        picture.joinedFrameRate = request.joinedFrameRate;
        picture.intermediateAudio = true;
        picture.preserveVideoTimestamps = true;
        picture.stillPicture = request.stillPicture;
        picture.renderAudioTimeline = false;
        picture.includeMediaAudio = false;
        picture.videoEncoding = request.videoEncoding;
        picture.onProgress = stage(request.onProgress, 0.25, 0.55);
        // The path must be read before `picture` is moved into the call below.
        mix.input = picture.output;
        QCoro::Task<void> rendering = exportFragment(std::move(picture), token);
        co_await std::move(rendering);
    }
    // The stream is dereferenced unchecked, so mixesOriginal() may hold only when there is a
    // primary stream. Channels are counted in the source, not in the intermediate file, because
    // the index is the source's.
    if (mix.mixesOriginal()) {
        QCoro::Task<int> counting = VideoAudioMixService::audioChannelCount(
            request.input, *mix.primaryStream, *ffprobe, token);
        mix.primaryChannels = co_await std::move(counting);
        token->checkCancellation();
        mix.webcamRanges = VideoMediaOverlay::webcamAudioRanges(request.videoMedia.vector());
    }

    QCoro::Task<void> mixing =
        FFmpegExporter::run(request.executable, mix.arguments(), token, request.duration,
                            stage(request.onProgress, 0.8, 0.2));
    co_await std::move(mixing);
    // Nothing before this touches the destination, so a failed or cancelled run leaves the old
    // file in place.
    FFmpegExporter::publish(mix.staged, mix.destination, *token);
    if (request.onProgress)
        request.onProgress(1.0);
}

} // namespace morvane::FragmentExporter
