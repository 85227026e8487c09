/*
 * Exports an edited main track by driving ffmpeg and ffprobe as processes. The public entry points
 * for a single fragment, for joined fragments and for the analysis copy fill a Run and hand it to
 * one worker. That worker plans pieces, renders them one after another into a work folder, joins
 * them from a concat list with the picture copied, checks the length and publishes the staged file
 * to its destination. Sound that mixing or ducking listens to is made beforehand as reference
 * files. Failures and cancellation travel as exceptions, and the destination is touched only by
 * the last step.
 */
#include "render/BaseTimelineService.h"

#include "audio/AudioLoudnessNormalizer.h"
#include "audio/VideoAudioMixService.h"
#include "core/MorvaneError.h"
#include "document/FeatureTable.h"
#include "platform/NumberText.h"
#include "platform/TemporaryFolder.h"
#include "platform/Uuid.h"
#include "reframe/VerticalReframe.h"
#include "render/BaseTimelineMediaService.h"
#include "render/FragmentExportRequest.h"
#include "render/FragmentExporter.h"
#include "tools/ConcatList.h"
#include "tools/FFmpegExporter.h"
#include "tools/FFprobeService.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/OutputGuard.h"
#include "tools/ProcessRunner.h"
#include "tools/ScopeExit.h"
#include "tools/SourceDataEnd.h"
#include "tools/StagedOutput.h"
#include "tools/StagedPrefixes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

namespace morvane::BaseTimelineService {

namespace {

MorvaneError invalidRange() {
    return MorvaneError(MorvaneError::Case::invalidRange);
}

// Rounds an odd side up: 1079 becomes 1080, and 1080 stays. The yuv420p pictures made here need
// even sides.
int even(int side) {
    return side % 2 == 0 ? side : side + 1;
}

// A bitstream filter that shortens packets reaching past `total` seconds without encoding
// anything. With a time base of 1/1000 and a total of 10, a packet at 9980 lasting 40 gets min(40,
// 10000 - 9980) = 20, and one starting after the end gets 0. The commas are escaped because a bare
// comma would separate two filters.
QString packetTiming(double total) {
    return QStringLiteral("setts=duration=min(DURATION\\,max(0\\,") +
           QString::fromStdString(NumberText::general17(total)) + QStringLiteral("/TB-PTS))");
}

// Run before any other work, so the worker may read the first fragment freely. The negated
// comparisons also turn away a NaN start. All fragments must agree on `audioOnly`, since one join
// command serves them all.
void checkFragments(const BaseTimeline& timeline, std::span<const ClipSegment> clips,
                    const ExportSource& source) {
    if (!timeline.isValid() || clips.empty() || source.sourceWidth < 1 || source.sourceHeight < 1)
        throw invalidRange();
    for (const ClipSegment& clip : clips)
        if (!std::isfinite(clip.end) || !(clip.start < clip.end) || !(clip.start >= 0) ||
            clip.audioOnly != clips.front().audioOnly)
            throw invalidRange();
}

// Ducking that is set but takes no effect between the fragment's start and end does not count.
bool primaryDuckingActive(const ClipSegment& clip) {
    return clip.primaryAudioDucking &&
           clip.primaryAudioDucking->intersectsEffect(clip.start, clip.end);
}

// Whether the timeline's own sound must stand for the source's as the primary soundtrack: a
// fragment's ducking of it acts, or an enabled clip ducks or listens to it.
bool needsPrimaryReference(std::span<const ClipSegment> clips) {
    if (std::any_of(clips.begin(), clips.end(), primaryDuckingActive))
        return true;
    // Whether the added clip falls inside its fragment is not asked here, unlike in
    // needsMixedSound, so an enabled clip outside it can still call for the reference.
    for (const ClipSegment& clip : clips)
        for (const VideoAudioClip& audio : clip.audioClips)
            if (audio.enabled &&
                (audio.ducking.enabled ||
                 audio.ducking.detectorSources().contains(VideoAudioDuckingSource::primaryMix())))
                return true;
    return false;
}

// The source's audio streams that some ducking of the fragments names as its side chain, among
// those the file has.
std::set<std::int64_t> sidechainStreams(std::span<const ClipSegment> clips,
                                        const std::vector<BaseTimelineAudioFormat>& formats) {
    // A set, so that a stream named by several clips gets one reference file and not several.
    std::set<VideoAudioDuckingSource> sources;
    for (const ClipSegment& clip : clips) {
        for (const VideoAudioClip& audio : clip.audioClips)
            sources.merge(audio.ducking.detectorSources());
        if (clip.primaryAudioDucking)
            sources.merge(clip.primaryAudioDucking->detectorSources());
    }
    std::set<std::int64_t> streams;
    // A stream index missing from `formats` is dropped, so no reference is requested for a stream
    // the list does not hold.
    for (const VideoAudioDuckingSource& source : sources)
        if (source.kind == VideoAudioDuckingSource::Kind::originalStream &&
            std::any_of(formats.begin(), formats.end(), [&](const BaseTimelineAudioFormat& f) {
                return f.index == source.streamIndex;
            }))
            streams.insert(source.streamIndex);
    return streams;
}

// The sound of a finished export: AAC at 192 kbit/s.
QStringList soundEncoding() {
    return {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
            QStringLiteral("192k")};
}

// The edited track's sound (its reference soundtrack, made in `work`) encoded as an export's
// sound into "sound.m4a" in `work`, whose path it returns. Taken by value: the coroutine
// outlives its caller's temporaries.
QCoro::Task<QString> encodedSound(QString input, BaseTimeline timeline, std::optional<int> stream,
                                  MediaTools tools, QString work, CancellationTokenPtr token) {
    // `tools.ffmpeg` is dereferenced below without a test; exportClips has checked it before it
    // starts this coroutine.
    QCoro::Task<QString> referencing =
        audioReference(input, std::move(timeline), stream, tools, work, token);
    const QString reference = co_await std::move(referencing);
    token->checkCancellation();
    const QString encoded = work + QStringLiteral("/sound.m4a");
    QCoro::Task<void> encoding =
        FFmpegExporter::run(*tools.ffmpeg,
                            QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                                        QStringLiteral("-v"), QStringLiteral("error"),
                                        QStringLiteral("-y"), QStringLiteral("-i"), reference,
                                        QStringLiteral("-map"), QStringLiteral("0:a:0")}
                                << soundEncoding() << encoded,
                            token);
    co_await std::move(encoding);
    co_return encoded;
}

// All that exportClips needs for one export. The callers fill it by position, so a field inserted
// or moved here shifts their values. They leave `ffmpeg` and `ffprobe` empty, and the worker sets
// both from the source's tools once it has checked that they are present.
struct Run {
    ExportSource source;
    QString ffmpeg;
    QString ffprobe;
    BaseTimeline timeline;
    std::vector<ClipSegment> clips;
    // Used for black pieces and passed to the fragment exporter as the rate of the joined file.
    double frameRate = 30;
    // Makes the worker join and level the fragments one by one before the final join.
    bool normalizeAudio = false;
    // Files the output must not overwrite, in addition to those the worker finds in the fragments
    // and the timeline.
    QStringList protectedAudioSources;
    QStringList protectedMediaSources;
    Progress onProgress;
    // The pieces' video encoding; none: the fragment exporter's own.
    std::optional<QStringList> videoEncoding;
    // The sound is the edited track's own, encoded by a process of its own while the pieces are
    // rendered and joined with their pictures by stream copy, so that it is no serial tail of
    // the join (the analysis copy, one fragment over the whole track without effects). Not with
    // inserted media: their intermediates, made for the pictures, carry the sound already, and
    // the soundtrack would make every one of them a second time beside the pictures.
    bool separateSound = false;
};

// Renders, joins and publishes the fragments over the edited main track (the common worker of
// exportClip and exportJoined).
QCoro::Task<void> exportClips(Run run, QString outputPath, CancellationTokenPtr token) {
    checkFragments(run.timeline, run.clips, run.source);
    if (!run.source.tools.ffmpeg)
        throw MorvaneError::missingTool(QStringLiteral("ffmpeg"));
    if (!run.source.tools.ffprobe)
        throw MorvaneError::missingTool(QStringLiteral("ffprobe"));
    run.ffmpeg = *run.source.tools.ffmpeg;
    run.ffprobe = *run.source.tools.ffprobe;
    const QString& input = run.source.inputPath;

    QStringList audioSources = run.protectedAudioSources;
    QStringList mediaSources = run.protectedMediaSources;
    // The files used by the fragments are gathered by kind. The lists serve twice: for the check
    // of the destination just below and in the request made for every piece.
    for (const ClipSegment& clip : run.clips)
        FeatureTable::forEachFile(clip, [&](FeaturePaths paths, const QString& path) {
            (paths == FeaturePaths::audio ? audioSources : mediaSources) << path;
        });
    // One inserted file changes the path of the whole export: from then on the main source's
    // pieces go through intermediates too, so that all parts share one stream layout.
    bool insertedMedia = false;
    for (const BaseTimelineSpan& span : run.timeline.spans)
        if (span.source) {
            mediaSources << span.source->path;
            insertedMedia = true;
        }

    // The destination is compared with the inputs before the work folder is made or a process
    // writes anything.
    const QString destination = OutputGuard::resolvedPath(outputPath);
    protect(destination, QStringList{input} + audioSources + mediaSources);

    const WorkFolder work = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-base-export-"));
    // The join writes beside the destination and not onto it, so a failed export leaves an earlier
    // file there alone. The extension is kept because ffmpeg picks the container from the file
    // name.
    const QString staged =
        StagedOutput::path(QFileInfo(destination).path(), StagedPrefixes::baseTimelineOutput,
                           StagedOutput::pathExtension(destination));
    // Runs on every way out of the coroutine, exceptions and cancellation included.
    const ScopeExit removeStaged([staged] { QFile::remove(staged); });

    const std::vector<BaseTimelineExportPiece> pieces =
        BaseTimelineExportPiece::plan(run.timeline, run.clips);
    const double total = BaseTimelineExportPiece::totalDuration(pieces);
    const bool audioOnly = run.clips.front().audioOnly;
    // A source that ends before the last piece it plays is told before anything is made: its
    // pieces, intermediates and sound would be cut short or padded. The joins take no "-xerror",
    // which fails them on timestamps the muxer repairs; each joined file's length is checked.
    double sourceReach = 0;
    // Black pieces and inserted files do not read the main source and are passed over. Pieces of 3
    // s from 12 and of 5 s from 4 give a reach of 15, the furthest end and not the sum.
    for (const BaseTimelineExportPiece& piece : pieces)
        if (!piece.isBlack() && !piece.source)
            sourceReach = std::max(sourceReach, *piece.sourceStart + piece.duration());
    QCoro::Task<std::optional<av::EdgePackets>> reaching =
        SourceDataEnd::check(input, sourceReach, token);
    co_await std::move(reaching);

    auto formatsTask = audioFormats(input, run.ffprobe, token);
    std::vector<BaseTimelineAudioFormat> formats = co_await std::move(formatsTask);
    token->checkCancellation();
    // The concat join needs the same streams in every part. The formats are therefore made stereo
    // for black pieces and intermediates alike, and a source without sound gets one stereo format
    // so that inserted sound has a stream to live in.
    if (insertedMedia) {
        for (BaseTimelineAudioFormat& format : formats)
            format = format.stereo();
        if (formats.empty())
            formats.push_back(BaseTimelineAudioFormat{1, 2, 48000, QStringLiteral("stereo")});
    }
    // The caller's choice wins, then the first format listed. It stays empty when there is
    // neither, and the reference for the primary sound is then skipped.
    std::optional<int> audioStream = run.source.audioStreamIndex;
    if (!audioStream && !formats.empty())
        audioStream = formats.front().index;
    // The edited track's own sound, one file as long as the timeline, stands for the source's
    // wherever the mix or a side chain reads it.
    const QString cache = VideoAudioMixService::defaultCacheDirectory();
    std::optional<QString> primaryReference;
    if (audioStream && needsPrimaryReference(run.clips)) {
        QCoro::Task<QString> referencing =
            audioReference(input, run.timeline, audioStream, run.source.tools, cache, token);
        primaryReference = co_await std::move(referencing);
        token->checkCancellation();
    }
    // Keyed by the source's stream index, the same number by which a side chain names its stream.
    // These files go to the mix service's cache directory, whereas encodedSound has its reference
    // made in the work folder.
    std::map<std::int64_t, QString> streamReferences;
    for (const std::int64_t stream : sidechainStreams(run.clips, formats)) {
        QCoro::Task<QString> referencing = audioReference(
            input, run.timeline, static_cast<int>(stream), run.source.tools, cache, token);
        streamReferences[stream] = co_await std::move(referencing);
        token->checkCancellation();
    }

    // One canvas for all pieces, taken from the first fragment, because the join copies the
    // pictures and cannot scale them. Without a plan it is the source's size with even sides:
    // 1919×1080 gives 1920×1080.
    const ClipSegment& first = run.clips.front();
    const QSizeF joinedCanvas =
        first.verticalReframe ? QSizeF(static_cast<double>(first.verticalReframe->outputWidth),
                                       static_cast<double>(first.verticalReframe->outputHeight()))
                              : QSizeF(even(run.source.sourceWidth), even(run.source.sourceHeight));
    // The timeline's length or the latest fragment end, whichever is greater, so that no fragment
    // ends beyond the duration given to its request.
    double renderDuration = run.timeline.duration();
    for (const ClipSegment& clip : run.clips)
        renderDuration = std::max(renderDuration, clip.end);
    // Decided once for all pieces: a single fragment that needs mixing switches the audio timeline
    // on for the others as well.
    const bool soundTimeline = needsMixedSound(run.clips);
    std::set<std::int64_t> formatIndices;
    for (const BaseTimelineAudioFormat& format : formats)
        formatIndices.insert(format.index);
    // A generated black file holds the picture as stream 0 and then the sounds in the order of
    // `formats`, so the chosen stream is found by its position plus one. With source streams 2 and
    // 5 and 5 chosen, k is 1 and the index is 2. It stays empty when the choice is not among the
    // formats.
    std::optional<std::int64_t> intermediateStream;
    for (std::size_t k = 0; audioStream && k < formats.size(); ++k)
        if (formats[k].index == *audioStream) {
            intermediateStream = static_cast<std::int64_t>(k) + 1;
            break;
        }

    // Cancelled with the export, and on its own when the pictures fail.
    const CancellationTokenPtr soundToken = CancellationToken::create();
    const CancellationToken::Subscription soundFollows =
        token->onCancel([soundToken] { soundToken->cancel(); });
    // A QCoro task starts running when it is created, so the sound is already being made while the
    // loop below renders the pictures. It is awaited after the loop.
    std::optional<QCoro::Task<QString>> sound;
    if (run.separateSound && !insertedMedia)
        sound = encodedSound(input, run.timeline, audioStream, run.source.tools, work.path(),
                             soundToken);
    std::exception_ptr failure;
    // The exception is stored, not handled in place: the sound task must be awaited first, and C++
    // does not allow co_await inside a handler.
    try {
        double completed = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            token->checkCancellation();
            const BaseTimelineExportPiece& piece = pieces[i];
            const double length = piece.duration();
            // Only then is the main file read directly at the piece's own position. Otherwise the
            // input is a file made for this piece, which begins at 0.
            const bool fromSource = !piece.isBlack() && !piece.source && !insertedMedia;
            QString pieceInput = input;
            // Black pieces get a generated file with the same sound streams as the rest, so the
            // join finds no part without them.
            if (piece.isBlack()) {
                pieceInput = work.filePath(QStringLiteral("black-%1.mkv").arg(i));
                auto black =
                    blackSource(run.ffmpeg, pieceInput, run.source.sourceWidth,
                                run.source.sourceHeight, length, run.frameRate, formats, token);
                co_await std::move(black);
            } else if (!fromSource) {
                const bool isImage = piece.source && piece.source->isImage.value_or(false);
                // Cut from the inserted file or, if the piece has none, from the main input. The
                // number of sounds is passed along so that it agrees with the black pieces.
                auto intermediate = BaseTimelineMediaService::normalized(
                    piece.source ? piece.source->path : input, *piece.sourceStart, length,
                    run.source.sourceWidth, run.source.sourceHeight,
                    static_cast<int>(formats.size()), run.source.tools, isImage, token);
                pieceInput = co_await std::move(intermediate);
            }
            token->checkCancellation();

            FragmentExportRequest request;
            request.executable = run.ffmpeg;
            request.stages = run.source.stages;
            request.mediaAudio = run.source.mediaAudio;
            request.input = pieceInput;
            request.output = work.filePath(QStringLiteral("part-%1.mkv").arg(i));
            request.startTime = piece.start;
            request.duration = length;
            // An intermediate is already cut to the piece, so its offset is 0; applying the source
            // position again would seek past its content.
            request.sourceStartTime = fromSource ? *piece.sourceStart : 0.0;
            request.mode = ExportMode::precise;
            // The same split holds for stream numbers: the source's own index fits the source
            // file, while an intermediate has its picture first.
            request.videoStreamIndex = fromSource ? run.source.videoStreamIndex : 0;
            request.audioOnly = audioOnly;
            request.originalAudioMuted = piece.clip.originalAudioMuted;
            if (fromSource) {
                if (audioStream)
                    request.audioStreamIndex = *audioStream;
            } else {
                request.audioStreamIndex = intermediateStream;
            }
            // Assigns just the EffectRecords part of the fragment to the request. Fields outside
            // that base have to be set one by one, as the lines around this do.
            static_cast<EffectRecords&>(request) = piece.clip;
            request.sourceDuration = renderDuration;
            request.audioReference = primaryReference;
            if (primaryReference)
                request.audioReferenceStreamIndex = 0;
            request.sidechainClips = piece.clip.audioClips.vector();
            request.originalReferences = streamReferences;
            request.sidechainOriginalStreamIndices = formatIndices;
            // The main input is added here because it is not in `audioSources`, which holds the
            // caller's paths and those of the fragments.
            request.protectedAudioSources = audioSources + QStringList{input};
            request.protectedMediaSources = mediaSources;
            request.sourceWidth = run.source.sourceWidth;
            request.sourceHeight = run.source.sourceHeight;
            if (!audioOnly) {
                // The effects canvas may differ from piece to piece, following the piece's own
                // plan, while the joined canvas is the same for all of them.
                request.effectsCanvas =
                    piece.effectPlan
                        ? QSizeF(static_cast<double>(piece.effectPlan->outputWidth),
                                 static_cast<double>(piece.effectPlan->outputHeight()))
                        : QSizeF(even(run.source.sourceWidth), even(run.source.sourceHeight));
                request.joinedCanvas = joinedCanvas;
            }
            request.autoZoomPlan = piece.effectPlan;
            request.joinedFrameRate = run.frameRate;
            // A picture's intermediate repeats it at a rate of its own.
            request.stillPicture = piece.source && piece.source->isImage.value_or(false);
            request.intermediateAudio = true;
            request.preserveVideoTimestamps = true;
            request.renderAudioTimeline = soundTimeline;
            request.includeMediaAudio = true;
            request.videoEncoding = run.videoEncoding;
            // Rendering fills the first nine tenths, and 1.0 is reported after publishing. With 5
            // of 20 s completed and a 10 s piece half done, the value is 0.225 + 0.225 = 0.45.
            // `completed` is captured by value, so the callback keeps the figure from the start of
            // its piece.
            if (run.onProgress)
                request.onProgress = [onProgress = run.onProgress, completed, length,
                                      total](double fraction) {
                    onProgress(completed / total * 0.9 + fraction * length / total * 0.9);
                };
            // The source was found to reach every piece; the other inputs are made here.
            auto render = FragmentExporter::exportReachedFragment(std::move(request), token);
            co_await std::move(render);
            // Added after the render has succeeded, so the next piece's progress starts where this
            // one ended.
            completed += length;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The sound's process writes into the work folder: it ends before anything leaves.
    std::optional<QString> soundFile;
    if (sound) {
        // With the pictures lost the sound is of no use. It is cancelled but still awaited below,
        // since its process may be writing at this moment.
        if (failure)
            soundToken->cancel();
        try {
            soundFile = co_await std::move(*sound);
        } catch (...) {
            // The first failure is kept. A cancellation caused by the line above must not replace
            // the error that explains it.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);

    // The fragments' lists one after another; levelled, each fragment is first joined on its own
    // and brought to the common loudness, and the levelled fragments are joined instead.
    std::vector<ConcatList::Entry> entries;
    for (std::size_t clip = 0; clip < run.clips.size(); ++clip) {
        const std::vector<ConcatList::Entry> listed =
            BaseTimelineExportPiece::clipList(pieces, clip);
        // Without levelling the pieces go straight into the final list, and the picture and sound
        // pass through a single join.
        if (!run.normalizeAudio) {
            entries.insert(entries.end(), listed.begin(), listed.end());
            continue;
        }
        // The fragment's own length, added up from its pieces. It limits the group's join, is
        // handed to the normalizer and becomes the entry's duration in the final list.
        double sum = 0;
        for (const BaseTimelineExportPiece& piece : pieces)
            if (piece.clipIndex == clip)
                sum += piece.duration();
        const QString groupList = work.filePath(QStringLiteral("group-%1.ffconcat").arg(clip));
        const QString group = work.filePath(QStringLiteral("group-%1.mkv").arg(clip));
        const QString levelled = QStringLiteral("normalized-%1.mkv").arg(clip);
        ConcatList::write(groupList, listed);
        auto joining =
            FFmpegExporter::run(run.ffmpeg, groupArguments(groupList, sum, group), token);
        co_await std::move(joining);
        auto levelling = AudioLoudnessNormalizer::normalize(
            run.ffmpeg, group, work.filePath(levelled), sum, {}, token);
        co_await std::move(levelling);
        // The entry is a bare file name, which the concat demuxer resolves against the folder of
        // the list. Both lie in the work folder, and "-safe 1" turns absolute paths away.
        entries.push_back({levelled, FFmpegExporter::number(sum)});
    }

    const QString list = work.filePath(QStringLiteral("timeline.ffconcat"));
    ConcatList::write(list, entries);
    auto join = FFmpegExporter::run(
        run.ffmpeg, joinArguments(list, total, destination, audioOnly, staged, soundFile), token);
    co_await std::move(join);
    // Every part was encoded; the joined file must hold them all.
    QCoro::Task<void> checking = FragmentExporter::checkJoinedLength(
        staged, PacketEnd::presentation, total, static_cast<double>(entries.size() + 1), token);
    co_await std::move(checking);
    publish(staged, destination, *token);
    if (run.onProgress)
        run.onProgress(1.0);
}

} // namespace

// True as soon as one fragment's sound is more than the track's own: it is muted, ducked, or
// overlapped by an added clip or by a video overlay with sound. Overlays that are muted or are not
// videos do not count, and neither does anything outside its fragment's range.
bool needsMixedSound(std::span<const ClipSegment> clips) {
    return std::any_of(clips.begin(), clips.end(), [](const ClipSegment& clip) {
        return clip.originalAudioMuted || primaryDuckingActive(clip) ||
               std::any_of(clip.audioClips.begin(), clip.audioClips.end(),
                           [&](const VideoAudioClip& audio) {
                               return audio.intersects(clip.start, clip.end);
                           }) ||
               std::any_of(clip.videoMedia.begin(), clip.videoMedia.end(),
                           [&](const VideoMediaOverlay& overlay) {
                               return overlay.kind == VideoMediaKind::video && !overlay.muted &&
                                      overlay.intersects(clip.start, clip.end);
                           });
    });
}

// Asks ffprobe for the audio streams as JSON and leaves the reading to BaseTimelineAudioFormat.
// The parameters are taken by value because the coroutine may still be suspended when the caller's
// arguments are gone. A non-zero exit is reported as malformed output.
QCoro::Task<std::vector<BaseTimelineAudioFormat>> audioFormats(QString path, QString ffprobe,
                                                               CancellationTokenPtr token) {
    auto probe = ProcessRunner::run(ffprobe,
                                    {QStringLiteral("-v"), QStringLiteral("error"),
                                     QStringLiteral("-select_streams"), QStringLiteral("a"),
                                     QStringLiteral("-show_streams"), QStringLiteral("-of"),
                                     QStringLiteral("json"), path},
                                    token);
    const ProcessResult result = co_await std::move(probe);
    token->checkCancellation();
    if (result.terminationStatus != 0)
        throw MorvaneError(MorvaneError::Case::malformedProbeOutput);
    co_return BaseTimelineAudioFormat::fromProbe(result.standardOutput);
}

// The command for a black picture with one silent stream per format, in the order of `formats`.
// exportClips relies on that order when it works out the stream index inside an intermediate.
QStringList blackSourceArguments(const QString& output, int width, int height, double duration,
                                 double frameRate,
                                 const std::vector<BaseTimelineAudioFormat>& formats) {
    const QString rate =
        FFmpegExporter::number(std::isfinite(frameRate) && frameRate > 0 ? frameRate : 30.0);
    QStringList arguments{
        QStringLiteral("-hide_banner"),
        QStringLiteral("-nostdin"),
        QStringLiteral("-v"),
        QStringLiteral("error"),
        QStringLiteral("-y"),
        QStringLiteral("-f"),
        QStringLiteral("lavfi"),
        QStringLiteral("-i"),
        QStringLiteral("color=c=black:s=%1x%2:r=").arg(even(width)).arg(even(height)) + rate};
    // The silent input is added only if a stream will be mapped from it; without formats the file
    // has a picture alone.
    if (!formats.empty())
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("anullsrc=r=48000:cl=stereo");
    // Both generated inputs are endless, so this limit is what ends the file. Standing after the
    // inputs, it applies to the output.
    arguments << QStringLiteral("-t") << FFmpegExporter::number(duration) << QStringLiteral("-map")
              << QStringLiteral("0:v:0");
    // The one silent input is mapped again for each format and shaped by options numbered per
    // output stream. Formats of 1 and 6 channels give "-ac:a:0 1" and "-ac:a:1 6".
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const BaseTimelineAudioFormat& format = formats[i];
        arguments << QStringLiteral("-map") << QStringLiteral("1:a:0")
                  << QStringLiteral("-ac:a:%1").arg(i) << QString::number(format.channels)
                  << QStringLiteral("-ar:a:%1").arg(i) << QString::number(format.rate);
        // A format without a known layout is left to its channel count.
        if (format.layout)
            arguments << QStringLiteral("-channel_layout:a:%1").arg(i) << *format.layout;
    }
    // Lossless picture and uncompressed sound: the file is an intermediate that gets rendered
    // again, so speed counts for more than size.
    arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
              << QStringLiteral("ultrafast") << QStringLiteral("-crf") << QStringLiteral("0")
              << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-c:a")
              << QStringLiteral("pcm_f32le") << output;
    return arguments;
}

QCoro::Task<void> blackSource(QString ffmpeg, QString output, int width, int height,
                              double duration, double frameRate,
                              std::vector<BaseTimelineAudioFormat> formats,
                              CancellationTokenPtr token) {
    auto run = FFmpegExporter::run(
        ffmpeg, blackSourceArguments(output, width, height, duration, frameRate, formats), token);
    co_await std::move(run);
}

void protect(const QString& destination, const QStringList& sources) {
    OutputGuard::check(destination, sources);
}

// The last step for exports and analysis copies alike. Cancellation is looked at once more before
// the destination changes, and an unusable staged file or any outcome other than `published`
// becomes an error. An existing file is replaced.
void publish(const QString& staged, const QString& destination, const CancellationToken& token) {
    token.checkCancellation();
    if (!isUsableFile(staged) || publishFile(staged, destination, usableFileMinimumBytes,
                                             Replace::yes) != PublishOutcome::published)
        throw MorvaneError(MorvaneError::Case::malformedProbeOutput);
}

// Joins one fragment's pieces for levelling. All streams are copied without encoding, and the
// length is held to the sum of the pieces.
QStringList groupArguments(const QString& list, double sum, const QString& group) {
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-y"),
            QStringLiteral("-f"),
            QStringLiteral("concat"),
            QStringLiteral("-safe"),
            QStringLiteral("1"),
            QStringLiteral("-i"),
            list,
            QStringLiteral("-t"),
            FFmpegExporter::number(sum),
            QStringLiteral("-map"),
            QStringLiteral("0"),
            QStringLiteral("-c"),
            QStringLiteral("copy"),
            group};
}

// The final join: input 0 is the list and input 1, if present, the sound made separately. The
// picture is copied in either case, so the parts must already agree in size and encoding.
QStringList joinArguments(const QString& list, double total, const QString& destination,
                          bool audioOnly, const QString& staged,
                          const std::optional<QString>& sound) {
    QStringList arguments{QStringLiteral("-hide_banner"),
                          QStringLiteral("-nostdin"),
                          QStringLiteral("-v"),
                          QStringLiteral("error"),
                          QStringLiteral("-y"),
                          QStringLiteral("-f"),
                          QStringLiteral("concat"),
                          QStringLiteral("-safe"),
                          QStringLiteral("1"),
                          QStringLiteral("-auto_convert"),
                          QStringLiteral("1"),
                          QStringLiteral("-i"),
                          list};
    if (sound)
        arguments << QStringLiteral("-i") << *sound;
    arguments << QStringLiteral("-t") << FFmpegExporter::number(total);
    // With a separate sound the list gives its picture alone; mapping all of it would carry the
    // parts' sound along as well.
    if (sound)
        arguments << QStringLiteral("-map") << QStringLiteral("0:v") << QStringLiteral("-map")
                  << QStringLiteral("1:a");
    else
        arguments << QStringLiteral("-map") << QStringLiteral("0");
    // Chapters are dropped and the picture is not encoded a second time.
    arguments << QStringLiteral("-map_chapters") << QStringLiteral("-1") << QStringLiteral("-c:v")
              << QStringLiteral("copy");
    // The separate sound was encoded with the same settings by encodedSound, so it is copied.
    // Otherwise the parts' sound is encoded here, in one pass over the whole track.
    if (sound)
        arguments << QStringLiteral("-c:a") << QStringLiteral("copy");
    else
        arguments << soundEncoding();
    // Moves the index to the front of the file so that playback can begin before all of it is
    // loaded. The option belongs to the MP4 family, hence the test of the extension, in lower case
    // so that "MP4" matches too.
    const QString extension = StagedOutput::pathExtension(destination).toLower();
    if (extension == u"mp4" || extension == u"mov" || extension == u"m4a")
        arguments << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    // An audio-only export has no picture packets to trim.
    if (!audioOnly)
        arguments << QStringLiteral("-bsf:v") << packetTiming(total);
    arguments << staged;
    return arguments;
}

// One fragment without levelling. The picture encoding is left to the fragment exporter.
QCoro::Task<void> exportClip(ExportSource source, QString outputPath, BaseTimeline timeline,
                             ClipSegment clip, QStringList protectedAudioSourcePaths,
                             QStringList protectedMediaSourcePaths, Progress onProgress,
                             CancellationTokenPtr token) {
    // Read before `source` is moved into the Run below. A rate that is zero, negative or not
    // finite becomes 30.
    const double frameRate =
        std::isfinite(source.frameRate) && source.frameRate > 0 ? source.frameRate : 30.0;
    Run run{std::move(source),
            {},
            {},
            std::move(timeline),
            {std::move(clip)},
            frameRate,
            false,
            std::move(protectedAudioSourcePaths),
            std::move(protectedMediaSourcePaths),
            std::move(onProgress)};
    auto task = exportClips(std::move(run), std::move(outputPath), std::move(token));
    co_await std::move(task);
}

// Several fragments at the caller's frame rate. The plan decides on levelling, and its protected
// files are added to the caller's, so that neither list can be overwritten by the output.
QCoro::Task<void> exportJoined(ExportSource source, QString outputPath, BaseTimeline timeline,
                               JoinedExportPlan plan, double frameRate,
                               QStringList protectedAudioSourcePaths,
                               QStringList protectedMediaSourcePaths, Progress onProgress,
                               CancellationTokenPtr token) {
    Run run{std::move(source),
            {},
            {},
            std::move(timeline),
            plan.segments,
            frameRate,
            plan.normalizeAudio,
            protectedAudioSourcePaths + plan.protectedAudioSources,
            protectedMediaSourcePaths + plan.protectedMediaSources,
            std::move(onProgress)};
    auto task = exportClips(std::move(run), std::move(outputPath), std::move(token));
    co_await std::move(task);
}

QStringList analysisEncoding(double frameRate) {
    // Every frame cheap to reach exactly: a key frame every half second, no reordering.
    const double rate = std::isfinite(frameRate) && frameRate > 0 ? frameRate : 30.0;
    // Half a second in whole frames, and at least one: 30 gives 15, 29.97 also rounds to 15, and
    // 0.5 would round to 0 and is raised to 1.
    const int interval = std::max(1, static_cast<int>(std::lround(rate / 2)));
    return {QStringLiteral("-c:v"),     QStringLiteral("libx264"),  QStringLiteral("-preset"),
            QStringLiteral("veryfast"), QStringLiteral("-crf"),     QStringLiteral("14"),
            QStringLiteral("-g"),       QString::number(interval),  QStringLiteral("-bf"),
            QStringLiteral("0"),        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
}

// Returns a file that plays like the edited track, for analysis. For an unedited track this is the
// input path itself, so a caller must not treat the result as its own to delete. Otherwise it is a
// copy kept in `directory` and found again by its name on later calls.
QCoro::Task<QString> analysisSource(QString inputPath, BaseTimeline timeline, MediaTools tools,
                                    QString directory, CancellationTokenPtr token) {
    if (!timeline.isValid())
        throw invalidRange();
    // Answered before the tools and the folder are looked at, so an unedited track needs neither.
    if (timeline.isIdentity())
        co_return inputPath;
    if (!(timeline.duration() > 0))
        throw invalidRange();
    if (!tools.ffmpeg)
        throw MorvaneError::missingTool(QStringLiteral("ffmpeg"));
    if (!tools.ffprobe)
        throw MorvaneError::missingTool(QStringLiteral("ffprobe"));
    if (!QDir().mkpath(directory))
        throw FileSystemError(directory, QStringLiteral("the folder cannot be created"));
    // The name depends on the input, the timeline and the label. The encoding settings are not
    // part of it, so after a change to them the same label would go on finding copies made with
    // the old ones.
    const QString result = directory + QStringLiteral("/base-analysis-") +
                           cacheKey(inputPath, timeline, QStringLiteral("analysis-v1")) +
                           QStringLiteral(".mov");
    if (isUsableFile(result))
        co_return result;

    QCoro::Task<MediaInfo> probing = FFprobeService::mediaInfo(inputPath, *tools.ffprobe, token);
    const MediaInfo info = co_await std::move(probing);
    token->checkCancellation();
    // The nominal rate if there is one, else the inverse of the frame duration (0.04 s gives 25),
    // else 30.
    const double frameRate = info.nominalFrameRate > 0 ? info.nominalFrameRate
                             : info.frameDuration > 0  ? 1 / info.frameDuration
                                                       : 30.0;
    ExportSource source{tools,        inputPath,  info.videoStreamIndex,
                        std::nullopt, info.width, info.height};
    if (!info.audioTracks.empty())
        source.audioStreamIndex = info.audioTracks.front().id;
    // A single fragment over the whole track with no effects set, which is the case the separate
    // sound is meant for.
    ClipSegment whole;
    whole.start = 0;
    whole.end = timeline.duration();

    // Made in the result's folder under a fresh name, so two calls for the same copy do not write
    // into one file. The final name appears once the copy is complete, which is why finding a
    // usable file there is enough above.
    const QString temporary = directory + u'/' + StagedPrefixes::baseAnalysis +
                              Uuid::text(QUuid::createUuid()) + QStringLiteral(".mov");
    const ScopeExit removeTemporary([temporary] { QFile::remove(temporary); });
    // The last two values choose the analysis encoding and the separate sound; the worker ignores
    // the latter if the timeline has inserted media. `timeline` is moved away here, after the
    // cache key and the duration were taken from it.
    Run run{std::move(source),
            {},
            {},
            std::move(timeline),
            {std::move(whole)},
            frameRate,
            false,
            {},
            {},
            {},
            analysisEncoding(frameRate),
            true};
    // The worker publishes to the temporary path, and the copy gets its final name in a second
    // step. The token is passed as a copy because publishing still needs it.
    QCoro::Task<void> rendering = exportClips(std::move(run), temporary, token);
    co_await std::move(rendering);
    publish(temporary, result, *token);
    co_return result;
}

} // namespace morvane::BaseTimelineService
