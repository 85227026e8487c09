#include "render/FragmentExporter.h"

#include "audio/AudioLoudnessNormalizer.h"
#include "audio/VideoAudioMixService.h"
#include "audio/VideoAudioPrimaryMixService.h"
#include "core/FragmentExportError.h"
#include "core/MorvaneError.h"
#include "document/ClipSegment.h"
#include "platform/TemporaryFolder.h"
#include "reframe/VerticalReframe.h"
#include "render/FragmentEffectQueries.h"
#include "render/FragmentExportStages.h"
#include "render/FragmentPicture.h"
#include "render/WrittenLengthError.h"
#include "tools/ConcatList.h"
#include "tools/FFmpegExporter.h"
#include "tools/FFprobeService.h"
#include "tools/FileSystemError.h"
#include "tools/OutputGuard.h"
#include "tools/ScopeExit.h"
#include "tools/SoundInputSeek.h"
#include "tools/SourceDataEnd.h"
#include "tools/StagedOutput.h"
#include "tools/ToolLocator.h"
#include "tools/TrackingFrameTimeline.h"
#include "tools/UntaggedVideoColour.h"
#include "zoom/VideoAutoZoomTrackingError.h"

#include "platform/WorkerTask.h"
#include "platform/av/EdgePackets.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaError.h"
#include "platform/av/PacketBytes.h"
#include "platform/av/VideoFrameReader.h"
#include "webcam/WebcamAudioService.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

namespace morvane::FragmentExporter {

namespace {

// The request's stages in the fixed order of EffectStage.
std::vector<const FragmentExportStage*> stages(const FragmentExportRequest& request) {
    std::vector<const FragmentExportStage*> ordered;
    for (const EffectStage kind : effectStageOrder)
        if (const FragmentExportStage* stage = FragmentExportStages::find(request.stages, kind))
            ordered.push_back(stage);
    return ordered;
}

const FragmentExportStage* stageFor(const FragmentExportRequest& request, EffectStage kind) {
    return FragmentExportStages::find(request.stages, kind);
}

MorvaneError invalidRange() {
    return MorvaneError(MorvaneError::Case::invalidRange);
}

QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

QString located(const QString& name) {
    const std::optional<QString> program = ToolLocator::locateExecutable(name);
    if (!program)
        throw MorvaneError::missingTool(name);
    return *program;
}

// A canvas size is a request error unless both sides are finite and within 1…32768.
bool isUsableCanvas(const std::optional<QSizeF>& canvas) {
    const auto usable = [](double side) {
        return std::isfinite(side) && side >= 1 && side <= 32768;
    };
    return !canvas || (usable(canvas->width()) && usable(canvas->height()));
}

// The head of every run, the joins' too. Not "-xerror": it fails a join of B-frame parts on
// timestamps the muxer repairs where they meet. A part that is broken or short fails the joined
// file's length check, and a source that ends early is found before anything runs.
QStringList head() {
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
            QStringLiteral("error"),        QStringLiteral("-y"),       QStringLiteral("-progress"),
            QStringLiteral("pipe:1"),       QStringLiteral("-nostats")};
}

QStringList timestampOptions() {
    // ffmpeg 5.1's form of "match the source time base" (it has no "filter" value).
    return {QStringLiteral("-enc_time_base:v"), QStringLiteral("-1"), QStringLiteral("-fps_mode:v"),
            QStringLiteral("passthrough")};
}

void report(const std::function<void(double)>& onProgress, double value) {
    if (onProgress)
        onProgress(value);
}

// The blur regions of the source's own picture (not of an inserted media).
std::vector<VideoBlurRegion> blurRegionsOfFrame(const FragmentExportRequest& request) {
    std::vector<VideoBlurRegion> regions;
    for (const VideoBlurRegion& region : request.blurRegions)
        if (!region.targetMediaID)
            regions.push_back(region);
    return regions;
}

// The video overlays whose own sound is heard in the fragment, in order: unmuted and inside it,
// and no webcam piece while the primary soundtrack is ducked (the camera is part of it then).
std::vector<VideoMediaOverlay> heardMedia(const FragmentExportRequest& request,
                                          bool primaryDuckingActive) {
    std::vector<VideoMediaOverlay> heard;
    if (!request.includeMediaAudio)
        return heard;
    const double end = request.startTime + request.duration;
    for (const VideoMediaOverlay& overlay : request.videoMedia)
        if (overlay.kind == VideoMediaKind::video && !overlay.muted &&
            overlay.intersects(request.startTime, end) &&
            !(primaryDuckingActive && overlay.webcamGroupID))
            heard.push_back(overlay);
    return heard;
}

// The overlays that a ducked clip of `mixClips` names as its side chain inside the fragment, by
// id or by logical track, in order.
std::vector<VideoMediaOverlay> sidechainMedia(const FragmentExportRequest& request,
                                              const std::vector<VideoAudioClip>& mixClips,
                                              double fragmentEnd) {
    const std::set<QUuid> ids =
        VideoAudioClip::requiredSidechainIDs(mixClips, request.startTime, fragmentEnd);
    const std::set<QUuid> tracks =
        VideoAudioClip::requiredSidechainTrackIDs(mixClips, request.startTime, fragmentEnd);
    std::vector<VideoMediaOverlay> named;
    for (const VideoMediaOverlay& overlay : request.videoMedia)
        if (ids.contains(overlay.id) || tracks.contains(overlay.logicalAudioTrackID()))
            named.push_back(overlay);
    return named;
}

// The checks and the routing that come before any program runs or any file is made, and the
// values derived from the request. Sets `smartScenes` for a plan exported scene by scene.
FragmentExportPlan checked(const FragmentExportRequest& request, bool& smartScenes) {
    if (!std::isfinite(request.duration) || !std::isfinite(request.startTime) ||
        request.startTime < 0 || !(request.duration > 0))
        throw invalidRange();
    FragmentExportPlan plan;
    plan.fragmentEnd = request.startTime + request.duration;
    if (!request.audioOnly &&
        FragmentEffectQueries::anyMediaTargetedBlurActive(request.blurRegions, request.videoMedia,
                                                          request.startTime, request.duration))
        throw invalidRange();
    plan.sourceStart = request.sourceStartTime.value_or(request.startTime);
    if (!std::isfinite(plan.sourceStart) || plan.sourceStart < 0)
        throw invalidRange();
    if (!FeatureTable::validForExport(request, false, FeatureExportCheck::always))
        throw invalidRange();

    QStringList sources = request.protectedAudioSources + request.protectedMediaSources;
    FeatureTable::forEachFile(request, [&](FeaturePaths, const QString& path) { sources << path; });
    if (request.preparedAudioClips)
        for (const VideoAudioPreparedClip& prepared : *request.preparedAudioClips)
            sources << prepared.path;
    OutputGuard::check(OutputGuard::resolvedPath(request.output), sources);

    plan.primaryDuckingActive =
        request.primaryAudioDucking &&
        request.primaryAudioDucking->intersectsEffect(request.startTime, plan.fragmentEnd);
    // The primary soundtrack joins the clips only while its ducking acts, so the clips in range
    // and the heard overlays (clips of their own in the mix) decide the rest.
    const bool mediaSounds = !heardMedia(request, plan.primaryDuckingActive).empty();
    if (mediaSounds && !request.mediaAudio)
        throw FragmentExportError(FragmentExportError::Case::media);
    plan.addedAudio =
        plan.primaryDuckingActive || request.originalAudioMuted || request.renderAudioTimeline ||
        FragmentEffectQueries::anyAudioClipInRange(request.audioClips.vector(), request.startTime,
                                                   request.duration) ||
        mediaSounds;

    smartScenes = false;
    if (request.audioOnly || plan.addedAudio)
        return plan;

    if (!FeatureTable::validForExport(request, false, FeatureExportCheck::withPictures))
        throw invalidRange();
    const double start = request.startTime;
    plan.drawn = FeatureTable::drawnIn(request, start, plan.fragmentEnd);
    if (FragmentEffectQueries::anyZoomTrackingIncompatible(
            plan.drawn.autoZooms.vector(), request.autoZoomPlan, request.verticalReframe))
        throw VideoAutoZoomTrackingError();

    for (const EffectStage stage : effectStageOrder)
        if (FeatureTable::carries(plan.drawn, stage))
            if (std::optional<FragmentExportError> refused = FragmentExportStages::refusal(
                    request.stages, stage, request, plan.drawn, start, plan.fragmentEnd))
                throw *refused;

    const auto& subtitles = request.subtitles;
    plan.subtitlesNeedFrameTimes =
        plan.hasCaptions() && FragmentEffectQueries::anyStyledCueInRange(subtitles->cues.vector(),
                                                                         start, request.duration);
    // What draws on the picture or lays it out for 9:16 keeps the frames' own times: counted
    // from the first frame, a picture that begins after its sound would be written early by
    // that much.
    const auto& reframe = request.verticalReframe;
    plan.keepsSourceTimestamps = request.preserveVideoTimestamps || reframe.has_value() ||
                                 FeatureTable::drawsAny(plan.drawn);
    if (!isUsableCanvas(request.effectsCanvas) || !isUsableCanvas(request.joinedCanvas))
        throw invalidRange();

    if (reframe && reframe->stackedLayout && reframe->stackedLayout->smart &&
        reframe->stackedLayout->smart->scenes) {
        if (!reframe->isValid() || !reframe->covers(start, plan.fragmentEnd))
            throw invalidRange();
        smartScenes = true;
    }
    return plan;
}

QString canvasFitOf(const QSizeF& canvas) {
    return FragmentPicture::canvasFit(static_cast<std::int64_t>(canvas.width()),
                                      static_cast<std::int64_t>(canvas.height()));
}

// How the source's picture stands at a fragment's start, from its packet index, on the media
// engine's time axis (which ffmpeg's -ss counts on too).
struct SourceStart {
    // The start of the frame shown at the fragment's start, and of the key frame at or before
    // that frame.
    double frame = 0;
    double keyFrame = 0;
    // Whether the container's seek by time may land past its target (MPEG transport streams
    // land on the key frame after it).
    bool seeksLate = false;
    // The picture stream, and the key frame's presentation time in its time base.
    int stream = 0;
    std::int64_t keyFramePts = 0;
    // Whether the key frame is the stream's first frame.
    bool firstKeyFrame = false;
    // Where the packet of the frame shown at the fragment's start begins in the file, when the
    // demuxer tells it and no other frame's packet is filed there.
    std::optional<std::int64_t> framePosition;
    // Whether the picture's width and height are both even.
    bool evenSides = false;
};

// The position of frame `shown`'s packet, when it is known and no other frame shares it (a
// demuxer that does not tell a packet's start files it under an earlier packet's).
std::optional<std::int64_t> uniquePosition(const av::PacketIndex& index, std::size_t shown) {
    const auto& entries = index.entries();
    const std::int64_t position = entries[shown].position;
    if (position < 0 || std::count_if(entries.begin(), entries.end(), [&](const auto& entry) {
                            return entry.position == position;
                        }) != 1)
        return std::nullopt;
    return position;
}

// None when the engine cannot read the source's picture or nothing is shown at `at`, and for a
// source that is no regular file (a pipe can be read once, by ffmpeg).
std::optional<SourceStart> sourceStartOf(const QString& input, int videoStreamIndex, double at,
                                         const CancellationTokenPtr& token) {
    if (!QFileInfo(input).isFile())
        return std::nullopt;
    try {
        const av::MediaAsset asset = av::MediaAsset::open(input);
        const auto& tracks = asset.tracks();
        const auto chosen = std::find_if(tracks.begin(), tracks.end(), [&](const auto& track) {
            return track.streamIndex == videoStreamIndex && track.type == av::MediaType::video;
        });
        const av::MediaTrack* video = chosen != tracks.end() ? &*chosen : asset.firstVideoTrack();
        if (!video)
            return std::nullopt;
        const std::shared_ptr<const av::PacketIndex> index = asset.packetIndex(video->id, token);
        const std::optional<std::size_t> shown = index->frameAt(index->streamTime(at));
        if (!shown)
            return std::nullopt;
        const auto& entries = index->entries();
        const std::size_t keyFrame = index->keyFrameAtOrBefore(*shown);
        const std::int64_t key = entries[keyFrame].pts;
        return SourceStart{index->seconds(entries[*shown].pts),
                           index->seconds(key),
                           asset.timestampsJump(),
                           video->streamIndex,
                           key,
                           keyFrame == 0,
                           uniquePosition(*index, *shown),
                           video->codedSize.width() > 0 && video->codedSize.width() % 2 == 0 &&
                               video->codedSize.height() > 0 && video->codedSize.height() % 2 == 0};
    } catch (const av::MediaError&) {
        return std::nullopt;
    }
}

// The input options that seek an encode of the source, with the source time the encode's
// timeline begins at (`target`) and that time as the written options point at it (`written`,
// the options' numbers being rounded to microseconds).
struct InputSeek {
    QStringList options;
    // The output options that drop what comes before the timeline's start where no input seek
    // does.
    QStringList outputOptions;
    double target = 0;
    double written = 0;
};

// The input options that seek an encode of the source to `sourceStart`. ffmpeg seeks the input
// exactly (decoding from the key frame before and dropping the frames shown before the seek), so
// the seek aims at the start of the frame shown at `sourceStart`: that frame begins the file,
// not the next one. Where the container's seek lands past its target, the input is seeked a
// second before the key frame at or before that frame (a seek by time there finds the packets
// before its target and starts on the next key frame) and its timestamps are moved back by the
// rest, so that the frame begins the file's timeline at 0 and the frames before it are dropped
// as they are after an exact seek; every filter then counts from the fragment's start.
//
// A picture that begins after `sourceStart` (a camera's, after its sound) is not seeked: the
// demuxer seeks the picture stream, lands on its first packet, past the target, and puts the
// sound there too, which drops the sound before it. The input is read from its start instead,
// which holds no more than the sound before that picture, its timeline moved to begin at
// `sourceStart`, and the output's "-ss 0" drops the sound before.
InputSeek inputSeek(double sourceStart, const std::optional<SourceStart>& start) {
    if (sourceStart <= 0)
        return {};
    if (start && start->frame > sourceStart + 0.000001) {
        const QString offset = FFmpegExporter::number(-sourceStart);
        return {{QStringLiteral("-itsoffset"), offset},
                {QStringLiteral("-ss"), QStringLiteral("0")},
                sourceStart,
                -offset.toDouble()};
    }
    const double seek = start && start->frame + 0.000001 < sourceStart ? start->frame : sourceStart;
    const QString written = FFmpegExporter::number(seek);
    if (!start || !start->seeksLate)
        return {{QStringLiteral("-ss"), written}, {}, seek, written.toDouble()};
    const double early = std::max(0.0, start->keyFrame - 1.0);
    const QString from = FFmpegExporter::number(early);
    const QString offset = FFmpegExporter::number(early - seek);
    // "-ss" even at 0: it makes ffmpeg drop the frames before the moved timeline's start.
    return {{QStringLiteral("-ss"), from, QStringLiteral("-itsoffset"), offset},
            {},
            seek,
            from.toDouble() - offset.toDouble()};
}

// The "-t" of an encode seeked by `seek` that ends `duration` after the seek's target, or up to
// a microsecond before: the times are written rounded to microseconds, and a length rounded past
// a frame that begins at the end would take that frame in, which the next part of a joined
// timeline begins with (the join then fails on two frames at one time). The length counts from
// the time the written seek options point at.
QString encodedLength(const InputSeek& seek, double duration) {
    // A tolerance far below a microsecond keeps a whole number of microseconds whole.
    const double micros = std::floor((seek.target + duration - seek.written) * 1e6 + 1e-3);
    return FFmpegExporter::number(std::max(micros, 0.0) / 1e6);
}

// The value of FFREPORT that makes ffmpeg write its messages down to the informative ones into
// `path`, whatever its console level: the path escaped for the option parser and the name
// template ('%' doubled).
QString reportSetting(const QString& path) {
    QString escaped;
    for (const QChar c : path) {
        if (c == u'%')
            escaped += u'%';
        else if (c == u'\\' || c == u':' || c == u'\'')
            escaped += u'\\';
        escaped += c;
    }
    return QStringLiteral("file=") + escaped + QStringLiteral(":level=32");
}

QCoro::Task<FragmentCommand> assemble(FragmentExportRequest request, FragmentExportPlan plan,
                                      CancellationTokenPtr token) {
    const std::vector<const FragmentExportStage*> ordered = stages(request);
    if (std::any_of(ordered.begin(), ordered.end(), [&](const FragmentExportStage* stage) {
            return stage->applies(request, plan) && stage->needsFrameTimes(request, plan);
        })) {
        const QString ffprobe = located(QStringLiteral("ffprobe"));
        plan.frameStamps = co_await TrackingFrameTimeline::frames(
            request.input, ffprobe, static_cast<int>(request.videoStreamIndex), plan.sourceStart,
            request.duration, request.startTime, token);
    }

    FragmentCommand command;
    command.destination = OutputGuard::resolvedPath(request.output);
    command.staged =
        command.workFiles.add(StagedOutput::forDestination(request.input, command.destination));

    QStringList arguments = head();
    if (request.audioOnly) {
        QCoro::Task<std::optional<double>> reading =
            SoundInputSeek::pictureStartFor(request.input, plan.sourceStart, token);
        const std::optional<double> pictureStart = co_await std::move(reading);
        arguments << SoundInputSeek::options(plan.sourceStart, pictureStart) << QStringLiteral("-i")
                  << absolute(request.input);
        if (!request.audioStreamIndex)
            throw MorvaneError(MorvaneError::Case::noAudioTrack);
        arguments << QStringLiteral("-ss") << QStringLiteral("0") << QStringLiteral("-t")
                  << FFmpegExporter::number(request.duration) << QStringLiteral("-map")
                  << QStringLiteral("0:%1").arg(*request.audioStreamIndex) << QStringLiteral("-vn")
                  << QStringLiteral("-sn") << QStringLiteral("-dn")
                  << QStringLiteral("-map_metadata") << QStringLiteral("0")
                  << QStringLiteral("-map_chapters") << QStringLiteral("-1")
                  << QStringLiteral("-c:a") << QStringLiteral("copy")
                  << QStringLiteral("-avoid_negative_ts") << QStringLiteral("make_zero");
        command.end = PacketEnd::decoding;
        if (request.intermediateAudio) {
            command.end = PacketEnd::presentation;
            const QString ffprobe = located(QStringLiteral("ffprobe"));
            const int channels = co_await VideoAudioMixService::audioChannelCount(
                request.input, *request.audioStreamIndex, ffprobe, token);
            arguments << QStringLiteral("-c:a") << QStringLiteral("pcm_f32le")
                      << QStringLiteral("-ar") << QStringLiteral("48000") << QStringLiteral("-ac")
                      << QStringLiteral("2") << QStringLiteral("-af")
                      << (channels == 1 ? QStringLiteral("pan=stereo|c0=c0|c1=c0,") : QString()) +
                             QStringLiteral("aresample=48000:first_pts=0,apad,atrim=duration=") +
                             FFmpegExporter::number(request.duration);
        }
        if (plan.keepsSourceTimestamps)
            arguments << timestampOptions();
        arguments << command.staged;
        command.arguments = arguments;
        co_return command;
    }

    const QString input = request.input;
    const int videoStream = static_cast<int>(request.videoStreamIndex);
    const double sourceStart = plan.sourceStart;
    QCoro::Task<std::optional<SourceStart>> reading =
        runOnWorker([input, videoStream, sourceStart, token] {
            return sourceStartOf(input, videoStream, sourceStart, token);
        });
    const std::optional<SourceStart> start = co_await std::move(reading);
    token->checkCancellation();
    // The source's seek options go in front of its "-i" once the kind of cut is known.
    const qsizetype inputAt = arguments.size();
    arguments << QStringLiteral("-i") << absolute(request.input);

    // A picture without a layout stage is only made even, which the encoder needs.
    plan.layoutFilter = FragmentPicture::evenSides();
    for (const FragmentExportStage* stage : ordered)
        if (stage->applies(request, plan))
            stage->prepare(request, plan, command.workFiles);
    for (const FragmentExportStage* stage : ordered)
        if (stage->applies(request, plan)) {
            QCoro::Task<void> rendering = stage->render(request, plan, token);
            co_await std::move(rendering);
        }
    plan.graph = plan.inputGraph;
    if (const FragmentExportStage* layout = stageFor(request, EffectStage::layout))
        layout->appendChain(request, plan);
    if (!plan.label.isEmpty()) {
        if (const FragmentExportStage* blur = stageFor(request, EffectStage::blur);
            blur && blur->applies(request, plan))
            blur->appendChain(request, plan);
        const auto [text, label] = finishVisualGraph(plan.label, request, plan);
        plan.graph += text;
        plan.label = label;
        if (const FragmentExportStage* captions = stageFor(request, EffectStage::subtitles);
            captions && captions->applies(request, plan))
            captions->appendChain(request, plan);
    }
    arguments << plan.extraInputs;

    const bool sourcePicture =
        !request.verticalReframe && !plan.hasCaptions() && !plan.hasEffects();
    const bool streamCopy = request.mode == ExportMode::lossless && sourcePicture;
    // A stream copy starts on the key frame its input seek finds (checked afterwards). It seeks
    // the key frame itself where the index tells it, so that the key frame is shown at 0: MP4's
    // edit list would hide what comes before the seek's time. From the first key frame it does
    // not seek at all: seeking a Matroska file without cues to its first key frame copies
    // nothing.
    const double copyStart = !streamCopy || !start  ? plan.sourceStart
                             : start->firstKeyFrame ? 0
                                                    : start->keyFrame;
    const InputSeek seek =
        streamCopy ? inputSeek(copyStart, std::nullopt) : inputSeek(plan.sourceStart, start);
    arguments = arguments.mid(0, inputAt) + seek.options + arguments.mid(inputAt);
    if (start && sourcePicture && !request.joinedCanvas)
        command.firstFrame = streamCopy ? start->keyFrame : start->frame;
    if (start && streamCopy)
        command.firstPacket = std::pair(start->stream, start->keyFramePts);
    if (streamCopy) {
        command.streamCopy = true;
        command.end = PacketEnd::decoding;
        // No "-avoid_negative_ts make_zero": it moves the earliest decoding time to 0, so a
        // picture with reordered frames would begin a reorder delay late, after the sound, and
        // the file would outlast the fragment by that delay. Each muxer's own rule keeps them
        // together: MP4 and QuickTime hold the negative decoding times and the sound's priming
        // in their edit lists, Matroska moves the earliest presentation time to 0.
        arguments << QStringLiteral("-t")
                  << FFmpegExporter::number(plan.sourceStart + request.duration - copyStart)
                  << QStringLiteral("-map") << QStringLiteral("0")
                  << QStringLiteral("-map_metadata") << QStringLiteral("0")
                  << QStringLiteral("-map_chapters") << QStringLiteral("0") << QStringLiteral("-c")
                  << QStringLiteral("copy");
    } else {
        const QString videoMap = plan.label.isEmpty()
                                     ? QStringLiteral("0:%1").arg(request.videoStreamIndex)
                                     : u'[' + plan.label + u']';
        arguments << seek.outputOptions << QStringLiteral("-t")
                  << encodedLength(seek, request.duration) << QStringLiteral("-map") << videoMap
                  << QStringLiteral("-map") << QStringLiteral("0:a?")
                  << QStringLiteral("-map_metadata") << QStringLiteral("0")
                  << QStringLiteral("-map_chapters") << QStringLiteral("-1")
                  << request.videoEncoding.value_or(
                         QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                     QStringLiteral("-preset"), QStringLiteral("fast"),
                                     QStringLiteral("-crf"), QStringLiteral("18"),
                                     QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")})
                  << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
                  << QStringLiteral("192k") << QStringLiteral("-movflags")
                  << QStringLiteral("+faststart");
        arguments << plan.colourOptions;
        // Frames of an untagged source are read, converted and tagged as the preview reads them.
        if (request.sourceHeight > 0) {
            const QStringList options = UntaggedVideoColour::tagOptions(request.sourceHeight);
            arguments = arguments.mid(0, arguments.indexOf(QStringLiteral("-i"))) + options +
                        arguments.mid(arguments.indexOf(QStringLiteral("-i")));
        }
        if (plan.label.isEmpty() && command.firstFrame && start->framePosition) {
            // A branch of the graph logs the source packet position of the first frame the
            // encode takes (showinfo, without its checksums, on a copy of the reference that
            // ends after one frame), which proves that frame without decoding the source again.
            command.frameLog = command.workFiles.add(
                TemporaryFolder::path() + u'/' +
                TemporaryFolder::ownedName(QStringLiteral("Morvane-frames-")) +
                QStringLiteral(".log"));
            command.environment[QStringLiteral("FFREPORT")] = reportSetting(command.frameLog);
            command.firstFramePosition = start->framePosition;
            // A picture with even sides needs no padding, which would copy every frame.
            const QString layout =
                plan.layoutFilter == FragmentPicture::evenSides() && start->evenSides
                    ? QStringLiteral("null")
                    : plan.layoutFilter;
            arguments << QStringLiteral("-vf")
                      << QStringLiteral("split[encoded][logged];[logged]trim=end_frame=1,"
                                        "showinfo=checksum=0,nullsink;[encoded]") +
                             layout;
        } else if (plan.label.isEmpty()) {
            arguments << QStringLiteral("-vf") << plan.layoutFilter;
        } else
            arguments << QStringLiteral("-filter_complex") << plan.graph;
    }

    bool intermediate = request.intermediateAudio;
    if (const auto& canvas = request.joinedCanvas) {
        const QString fit =
            canvasFitOf(*canvas) +
            (plan.keepsSourceTimestamps && !request.stillPicture
                 ? QString()
                 : QStringLiteral(",fps=") + FFmpegExporter::number(request.joinedFrameRate)) +
            QStringLiteral(",settb=AVTB");
        if (const qsizetype graph = arguments.indexOf(QStringLiteral("-filter_complex"));
            graph >= 0) {
            arguments[graph + 1] +=
                QStringLiteral(";[") + plan.label + u']' + fit + QStringLiteral("[joined]");
            arguments[arguments.indexOf(u'[' + plan.label + u']')] = QStringLiteral("[joined]");
        } else if (const qsizetype filter = arguments.indexOf(QStringLiteral("-vf")); filter >= 0) {
            arguments[filter + 1] += u',' + fit;
        }
        intermediate = true;
    }
    if (intermediate)
        arguments << QStringLiteral("-c:a") << QStringLiteral("pcm_f32le");
    // Every intermediate is encoded without reordered frames, as the parts of a join and the
    // scenes of a smart layout are: Matroska stores no decoding times, so the concat demuxer
    // takes the reorder delay of the first part for all, and a part that reorders behind one
    // that does not (one keeping the source's frame times) would go back in decoding time.
    if (intermediate)
        arguments << QStringLiteral("-bf:v") << QStringLiteral("0");
    if (plan.keepsSourceTimestamps)
        arguments << timestampOptions();
    arguments << command.staged;
    command.arguments = arguments;
    co_return command;
}

// A stream copy seeks on the output side this far before its key frame's decoding time, so that
// rounding the time to microseconds cannot pass the key frame (frames are over 1 ms apart).
constexpr double keyframeMargin = 0.0005;

// What a finished run wrote into `staged`, measured as its command cut it. Only the file's
// headers and the packets at its two ends are read, never the whole file again. Throws
// MorvaneError(malformedProbeOutput) for a file without sound or picture packets.
MediaExtent measuredNow(const QString& staged, PacketEnd end, const CancellationTokenPtr& token) {
    std::optional<MediaExtent> extent;
    try {
        extent = MediaExtent::fromEdgePackets(av::EdgePackets::read(staged, token), end);
    } catch (const av::MediaError&) {
    }
    token->checkCancellation();
    if (!extent)
        throw MorvaneError(MorvaneError::Case::malformedProbeOutput);
    return *extent;
}

// measuredNow() on a worker.
QCoro::Task<MediaExtent> measured(QString staged, PacketEnd end, CancellationTokenPtr token) {
    QCoro::Task<MediaExtent> reading =
        runOnWorker([staged, end, token] { return measuredNow(staged, end, token); });
    const MediaExtent extent = co_await std::move(reading);
    token->checkCancellation();
    co_return extent;
}

WrittenLengthError mismatch(double written, double expected) {
    return WrittenLengthError(written < expected ? WrittenLengthError::Case::shorter
                                                 : WrittenLengthError::Case::longer,
                              expected, written);
}

} // namespace

QCoro::Task<void> checkJoinedLength(QString staged, PacketEnd end, double expected, double frames,
                                    CancellationTokenPtr token) {
    QCoro::Task<MediaExtent> reading = measured(staged, end, token);
    const MediaExtent written = co_await std::move(reading);
    // A picture that begins after its sound (a camera's) lasts with the sound before it.
    if (written.lengthNear(expected) < expected && !written.lastsTogether(expected, frames))
        throw mismatch(written.lengthNear(expected), expected);
}

namespace {

// The stream copy `first` once more with the seek on the output side. ffmpeg then copies from the
// first key frame whose decoding time reaches the seek: exactly the key frame, where seeking the
// input lands a key frame early (containers that seek by decoding time, AVI and Matroska, when
// frames are reordered) or late. `decoding` is the key frame's decoding time, `end` the
// fragment's end, both on the source's timeline.
QStringList outputSeekCopy(const QStringList& first, const QString& input, double decoding,
                           double end) {
    // Seeking the input a second before only saves reading the file from its start: it lands
    // on an earlier key frame, and the output seek drops what comes before the one wanted.
    const double inputSeek = std::max(decoding - 1, 0.0);
    QStringList arguments = head();
    if (inputSeek > 0)
        arguments << QStringLiteral("-ss") << FFmpegExporter::number(inputSeek);
    arguments << QStringLiteral("-i") << absolute(input) << QStringLiteral("-ss")
              << FFmpegExporter::number(decoding - keyframeMargin - inputSeek)
              << QStringLiteral("-t") << FFmpegExporter::number(end - decoding + keyframeMargin);
    // The copy's own options after its "-t" and duration, down to the staged file.
    arguments += first.mid(first.indexOf(QStringLiteral("-t")) + 2);
    return arguments;
}

// Cuts a stream copy once more from `key` (outputSeekCopy) and measures what it wrote.
QCoro::Task<MediaExtent> recut(FragmentExportRequest request, QStringList first, QString staged,
                               KeyframeTimes key, double end, CancellationTokenPtr token) {
    const QStringList arguments = outputSeekCopy(first, request.input, key.decoded, end);
    QCoro::Task<void> run = FFmpegExporter::run(request.executable, arguments, token,
                                                request.duration, request.onProgress);
    co_await std::move(run);
    QCoro::Task<MediaExtent> reading = measured(staged, PacketEnd::decoding, token);
    co_return co_await std::move(reading);
}

// Whether the first frame of `written` is the source's frame shown at `shown`: both are read
// small and compared by their brightness, which an encode keeps within a few levels while
// another moment of the video differs far more. Pictures the engine cannot read are no evidence
// either way. Throws CancelledError.
bool beginsWithFrame(const QString& written, const QString& source, int videoStream, double shown,
                     const CancellationTokenPtr& token) {
    constexpr double lowestPsnr = 30;
    try {
        av::VideoFrameReader::Options options;
        options.maximumSize = QSize(160, 160);
        const av::MediaAsset asset = av::MediaAsset::open(source);
        for (const av::MediaTrack& track : asset.tracks())
            if (track.streamIndex == videoStream && track.type == av::MediaType::video)
                options.trackId = track.id;
        av::VideoFrameReader sourceReader(source, options);
        // Inside the frame: its start printed to a microsecond may round below it.
        const QImage expected = sourceReader.frameAt(shown + 0.0001, token)
                                    .image.convertToFormat(QImage::Format_Grayscale8);
        options.trackId.reset();
        av::VideoFrameReader writtenReader(written, options);
        const std::optional<av::VideoFrame> first = writtenReader.readOn(0, false, token);
        if (!first)
            return true;
        const QImage actual = first->image.convertToFormat(QImage::Format_Grayscale8);
        if (actual.size() != expected.size())
            return true;
        double squares = 0;
        for (int y = 0; y < actual.height(); ++y) {
            const uchar* a = actual.constScanLine(y);
            const uchar* b = expected.constScanLine(y);
            for (int x = 0; x < actual.width(); ++x)
                squares += double(a[x] - b[x]) * double(a[x] - b[x]);
        }
        const double mean = squares / (double(actual.width()) * actual.height());
        return mean == 0 || 10 * std::log10(255.0 * 255.0 / mean) >= lowestPsnr;
    } catch (const av::MediaError&) {
        return true;
    }
}

// The source position of the packet of the first frame that ffmpeg's showinfo filter logged
// into `log` (FFREPORT's file), if it logged one.
std::optional<std::int64_t> firstLoggedPosition(const QString& log) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    static const QRegularExpression frame(
        QStringLiteral(R"(\[Parsed_showinfo_\d+ @ [^\]]*\] n: *0 [^\n]*? pos: *(-?\d+) )"));
    const QRegularExpressionMatch match = frame.match(QString::fromUtf8(file.readAll()));
    if (!match.hasMatch())
        return std::nullopt;
    bool number = false;
    const std::int64_t position = match.captured(1).toLongLong(&number);
    return number ? std::optional(position) : std::nullopt;
}

// The evidence that a written file begins with the source's frame shown at `frame`. A stream
// copy's first picture packet may hold the same bytes as the source's `packet`; an encode's
// log (`frameLog`) may show that the first frame it took came from the packet at `position`.
struct FirstFrame {
    std::optional<double> frame;
    std::optional<std::pair<int, std::int64_t>> packet;
    std::optional<std::int64_t> position;
    QString frameLog;
};

// Whether `staged` begins with the source's frame shown at `first.frame` (always, without one).
// When the copied packet's bytes or the encode's logged packet position show it, nothing is
// decoded; otherwise the pictures are compared. Throws CancelledError.
bool beginsNow(const QString& staged, const QString& input, int videoStream,
               const FirstFrame& first, const CancellationTokenPtr& token) {
    if (!first.frame)
        return true;
    if (first.position && !first.frameLog.isEmpty() &&
        firstLoggedPosition(first.frameLog) == first.position)
        return true;
    if (first.packet) {
        const std::optional<QByteArray> copied = av::PacketBytes::firstPicture(staged);
        if (copied &&
            copied == av::PacketBytes::at(input, first.packet->first, first.packet->second))
            return true;
    }
    token->checkCancellation();
    return beginsWithFrame(staged, input, videoStream, *first.frame, token);
}

// beginsNow() on a worker.
QCoro::Task<bool> begins(QString staged, FragmentExportRequest request, FirstFrame first,
                         CancellationTokenPtr token) {
    QCoro::Task<bool> comparing =
        runOnWorker([staged, input = request.input,
                     stream = static_cast<int>(request.videoStreamIndex), first = std::move(first),
                     token] { return beginsNow(staged, input, stream, first, token); });
    const bool result = co_await std::move(comparing);
    token->checkCancellation();
    co_return result;
}

// The first look at what a fragment's command wrote: its extent and whether it begins with the
// frame it must (measuredNow, beginsNow), or the error either threw.
struct WrittenLook {
    std::optional<MediaExtent> written;
    bool beginsRight = false;
    std::exception_ptr error;
};

// Takes the first look on a worker. The task never throws: it may be started while ffmpeg still
// exits and be awaited only after a failure of the run.
QCoro::Task<WrittenLook> look(const FragmentExportRequest& request, const QString& staged,
                              PacketEnd end, const FirstFrame& first,
                              const CancellationTokenPtr& token) {
    return runOnWorker([staged, end, input = request.input,
                        stream = static_cast<int>(request.videoStreamIndex), first, token] {
        WrittenLook seen;
        try {
            seen.written = measuredNow(staged, end, token);
            seen.beginsRight = beginsNow(staged, input, stream, first, token);
        } catch (...) {
            seen.error = std::current_exception();
        }
        return seen;
    });
}

// Checks what a fragment's command wrote: it must last the fragment and begin with the frame
// `first.frame` (FragmentCommand::firstFrame). A stream copy lasts from the key frame at or
// before the fragment's start instead; when it does not, or does not begin with that key frame
// (a seek by time that landed on the next one), it is cut again from that key frame with the
// seek on the output side. Throws WrittenLengthError when the file still misses.
QCoro::Task<void> checkFragment(FragmentExportRequest request, QStringList arguments,
                                QString staged, bool streamCopy, double sourceStart,
                                FirstFrame first, WrittenLook seen, CancellationTokenPtr token) {
    const std::optional<double> firstFrame = first.frame;
    const auto startsElsewhere = [&] {
        return WrittenLengthError(WrittenLengthError::Case::startsElsewhere, request.duration,
                                  request.duration, firstFrame.value_or(sourceStart));
    };
    if (seen.error)
        std::rethrow_exception(seen.error);
    const MediaExtent written = *seen.written;
    // The file may begin with sound before its first picture, as the source does there.
    const bool lasts = written.lastsTogether(request.duration);
    const bool beginsRight = seen.beginsRight;
    if (lasts && beginsRight)
        co_return;
    if (!streamCopy || sourceStart <= 0) {
        if (!lasts)
            throw mismatch(written.lengthNear(request.duration), request.duration);
        throw startsElsewhere();
    }
    const QString ffprobe = located(QStringLiteral("ffprobe"));
    QCoro::Task<std::optional<KeyframeTimes>> finding = FFprobeService::keyframeBefore(
        request.input, ffprobe, static_cast<int>(request.videoStreamIndex), sourceStart, token);
    const std::optional<KeyframeTimes> key = co_await std::move(finding);
    token->checkCancellation();
    if (!key) {
        if (!lasts)
            throw mismatch(written.lengthNear(request.duration), request.duration);
        throw startsElsewhere();
    }
    const double fragmentEnd = sourceStart + request.duration;
    const double promised = fragmentEnd - key->shown;
    if (written.lasts(promised) && beginsRight)
        co_return;
    QCoro::Task<MediaExtent> cutting = recut(request, arguments, staged, *key, fragmentEnd, token);
    const MediaExtent again = co_await std::move(cutting);
    if (again.lasts(promised)) {
        QCoro::Task<bool> lookingAgain = begins(staged, request, first, token);
        if (co_await std::move(lookingAgain))
            co_return;
        throw startsElsewhere();
    }
    if (again.length() < promised)
        throw mismatch(again.length(), promised);
    throw WrittenLengthError(WrittenLengthError::Case::keyframeMissed, promised, again.length(),
                             key->shown);
}

// The webcam groups a plan links anywhere: panels of the layout and of every scene, the
// layout's managed groups, over the plan's timed sub-plans too.
void gatherLinkedGroups(const VerticalReframe& plan, std::set<QUuid>& groups) {
    if (plan.stackedLayout && plan.stackedLayout->smart) {
        const SmartLayout& smart = *plan.stackedLayout->smart;
        const auto addPanels = [&](const std::vector<SmartPanel>& panels) {
            for (const SmartPanel& panel : panels)
                if (panel.webcamGroupID)
                    groups.insert(*panel.webcamGroupID);
        };
        addPanels(smart.panels);
        if (smart.scenes)
            for (const SmartScene& scene : *smart.scenes)
                addPanels(scene.panels);
        if (smart.managedWebcamGroups)
            groups.insert(smart.managedWebcamGroups->begin(), smart.managedWebcamGroups->end());
    }
    if (plan.timelinePlans)
        for (const TimedVerticalReframe& slice : *plan.timelinePlans)
            if (slice.plan)
                gatherLinkedGroups(*slice.plan, groups);
}

QCoro::Task<void> exportSmartScenes(FragmentExportRequest request, FragmentExportPlan fragment,
                                    CancellationTokenPtr token) {
    const VerticalReframe& plan = *request.verticalReframe;
    const SmartLayout& smart = *plan.stackedLayout->smart;
    struct Piece {
        SmartScene scene;
        double start;
        double end;
    };
    std::vector<Piece> pieces;
    for (const SmartScene& scene : *smart.scenes) {
        const double start = std::max(request.startTime, scene.start);
        const double end = std::min(fragment.fragmentEnd, scene.end);
        if (start < end)
            pieces.push_back({scene, start, end});
    }
    if (pieces.empty())
        throw invalidRange();

    const QString destination = OutputGuard::resolvedPath(request.output);
    const QString staged = StagedOutput::forDestination(request.input, destination);
    const ScopeExit removeStaged([staged] { QFile::remove(staged); });
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-scenes-"));

    std::set<QUuid> linked;
    gatherLinkedGroups(plan, linked);
    const std::vector<QUuid> managedGroups(linked.begin(), linked.end());

    std::vector<ConcatList::Entry> list;
    double elapsed = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        token->checkCancellation();
        const Piece& piece = pieces[i];
        VerticalReframe scenePlan = plan;
        scenePlan.stackedLayout->smart = SmartLayout::make(
            piece.scene.panels, std::nullopt, std::nullopt, std::nullopt, managedGroups);
        const double length = piece.end - piece.start;
        const double base = elapsed / request.duration * 0.9;
        const double span = length / request.duration * 0.9;
        const QString name = QStringLiteral("scene-%1.mkv").arg(i);

        FragmentExportRequest part;
        part.executable = request.executable;
        part.stages = request.stages;
        part.input = request.input;
        part.output = folder.filePath(name);
        part.startTime = piece.start;
        part.duration = length;
        part.sourceStartTime = fragment.sourceStart + (piece.start - request.startTime);
        part.mode = ExportMode::precise;
        part.videoStreamIndex = request.videoStreamIndex;
        // The chosen sound goes into every scene.
        part.audioStreamIndex = request.audioStreamIndex;
        static_cast<EffectRecords&>(part) = fragment.drawn;
        part.verticalReframe = scenePlan;
        part.subtitles = request.subtitles;
        part.sourceWidth = request.sourceWidth;
        part.sourceHeight = request.sourceHeight;
        part.effectsCanvas = request.effectsCanvas;
        part.autoZoomPlan = request.autoZoomPlan;
        part.joinedCanvas = request.joinedCanvas;
        part.joinedFrameRate = request.joinedFrameRate;
        part.intermediateAudio = true;
        part.preserveVideoTimestamps = request.preserveVideoTimestamps;
        part.stillPicture = request.stillPicture;
        part.includeMediaAudio = false;
        const auto& onProgress = request.onProgress;
        if (onProgress)
            part.onProgress = [onProgress, base, span](double p) { onProgress(base + span * p); };
        co_await exportReachedFragment(std::move(part), token);

        list.push_back({name, FFmpegExporter::number(length)});
        elapsed += length;
    }
    const QString listPath = folder.filePath(QStringLiteral("scenes.ffconcat"));
    ConcatList::write(listPath, list);
    token->checkCancellation();

    // The pieces carry every sound of the source, in its order: the join keeps the chosen one.
    QStringList maps{QStringLiteral("-map"), QStringLiteral("0")};
    if (request.audioStreamIndex) {
        const QString ffprobe = located(QStringLiteral("ffprobe"));
        QCoro::Task<MediaInfo> probing = FFprobeService::mediaInfo(request.input, ffprobe, token);
        const MediaInfo info = co_await std::move(probing);
        token->checkCancellation();
        for (const AudioTrack& track : info.audioTracks)
            if (track.id == *request.audioStreamIndex)
                maps = {QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
                        QStringLiteral("0:a:") + QString::number(track.ordinal)};
    }

    QStringList arguments = head();
    arguments << QStringLiteral("-f") << QStringLiteral("concat") << QStringLiteral("-safe")
              << QStringLiteral("1") << QStringLiteral("-auto_convert") << QStringLiteral("1")
              << QStringLiteral("-i") << listPath << QStringLiteral("-t")
              << FFmpegExporter::number(request.duration) << maps << QStringLiteral("-map_metadata")
              << QStringLiteral("0") << QStringLiteral("-map_chapters") << QStringLiteral("-1")
              << QStringLiteral("-c:v") << QStringLiteral("copy");
    if (request.joinedCanvas || request.intermediateAudio)
        arguments << QStringLiteral("-c:a") << QStringLiteral("pcm_f32le");
    else
        arguments << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
                  << QStringLiteral("192k");
    if (wantsFastStart(request.output))
        arguments << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    arguments << staged;
    const auto& onProgress = request.onProgress;
    // A named task: g++ 12 destroys a lambda temporary inside a co_await expression twice.
    QCoro::Task<void> join =
        FFmpegExporter::run(request.executable, arguments, token, request.duration,
                            [onProgress](double p) { report(onProgress, 0.9 + 0.1 * p); });
    co_await std::move(join);
    // Every scene is encoded: the join ends where its frames do.
    QCoro::Task<void> checking =
        checkJoinedLength(staged, PacketEnd::presentation, request.duration,
                          static_cast<double>(pieces.size() + 1), token);
    co_await std::move(checking);
    FFmpegExporter::publish(staged, destination, *token);
    report(onProgress, 1.0);
}

// A part's extension from outside: only plain ASCII letters and digits, which the concat
// demuxer's safe mode accepts; anything else gives "mkv".
QString safeExtension(const QString& path) {
    const QString extension = StagedOutput::pathExtension(path);
    const bool plain =
        !extension.isEmpty() && std::all_of(extension.begin(), extension.end(), [](QChar c) {
            return c.unicode() < 128 && c.isLetterOrNumber();
        });
    return plain ? extension : QStringLiteral("mkv");
}

// The sound route of a fragment whose sound is mixed: renders the primary soundtrack when its
// ducking acts or a clip ducks under it, gathers the clips to mix and the side chains, and hands
// the export to exportWithAddedAudio().
QCoro::Task<void> exportMixedSound(FragmentExportRequest request, FragmentExportPlan plan,
                                   CancellationTokenPtr token) {
    const QString ffprobe = located(QStringLiteral("ffprobe"));
    const std::vector<VideoAudioClip>& clips = request.audioClips.vector();
    const bool needsPrimaryMix =
        plan.primaryDuckingActive || FragmentEffectQueries::anyAudioClipDucksUnderPrimaryMix(
                                         clips, request.startTime, request.duration);
    std::optional<VideoAudioClip> primaryClip;
    if (needsPrimaryMix) {
        double length = 0;
        if (request.sourceDuration) {
            length = *request.sourceDuration;
        } else {
            QCoro::Task<double> probing =
                VideoAudioMixService::sourceDuration(request.input, ffprobe, token);
            length = std::max(co_await std::move(probing), plan.fragmentEnd);
            token->checkCancellation();
        }
        QCoro::Task<std::vector<std::int64_t>> listing =
            VideoAudioMixService::originalAudioStreamIndices(request.input, ffprobe, token);
        const std::vector<std::int64_t> streams = co_await std::move(listing);
        token->checkCancellation();
        std::optional<QString> reference;
        std::optional<std::int64_t> stream;
        if (request.audioReferenceStreamIndex) {
            reference = request.audioReference.value_or(request.input);
            stream = request.audioReferenceStreamIndex;
        } else if (request.audioReference) {
            reference = request.audioReference;
            stream = 0;
        } else if (request.audioStreamIndex) {
            reference = request.input;
            stream = request.audioStreamIndex;
        } else if (!streams.empty()) {
            reference = request.input;
            stream = streams.front();
        }
        QCoro::Task<VideoAudioClip> materializing = VideoAudioPrimaryMixService::materialize(
            reference, stream, length, request.videoMedia.vector(), request.originalAudioMuted,
            request.executable, ffprobe, VideoAudioMixService::defaultCacheDirectory(), {},
            WebcamAudioService::materialize, token);
        primaryClip = co_await std::move(materializing);
        token->checkCancellation();
    }

    std::vector<VideoAudioClip> mixClips = clips;
    if (plan.primaryDuckingActive && primaryClip) {
        VideoAudioClip ducked = *primaryClip;
        ducked.ducking = *request.primaryAudioDucking;
        mixClips.push_back(std::move(ducked));
    }
    if (std::vector<VideoMediaOverlay> heard = heardMedia(request, plan.primaryDuckingActive);
        !heard.empty()) {
        QCoro::Task<std::vector<VideoAudioClip>> hearing =
            request.mediaAudio.audioClips(std::move(heard), ffprobe, token);
        const std::vector<VideoAudioClip> mediaClips = co_await std::move(hearing);
        token->checkCancellation();
        mixClips.insert(mixClips.end(), mediaClips.begin(), mediaClips.end());
    }

    std::vector<VideoAudioClip> sidechains =
        request.sidechainClips.empty() ? clips : request.sidechainClips;
    if (primaryClip) {
        std::erase_if(sidechains,
                      [&](const VideoAudioClip& clip) { return clip.id == primaryClip->id; });
        sidechains.push_back(*primaryClip);
    }
    if (std::vector<VideoMediaOverlay> named = sidechainMedia(request, mixClips, plan.fragmentEnd);
        !named.empty()) {
        if (!request.mediaAudio)
            throw FragmentExportError(FragmentExportError::Case::media);
        QCoro::Task<std::vector<VideoAudioClip>> listening =
            request.mediaAudio.sidechainClips(std::move(named), ffprobe, token);
        const std::vector<VideoAudioClip> mediaSidechains = co_await std::move(listening);
        token->checkCancellation();
        for (const VideoAudioClip& clip : mediaSidechains)
            if (std::none_of(sidechains.begin(), sidechains.end(),
                             [&](const VideoAudioClip& known) { return known.id == clip.id; }))
                sidechains.push_back(clip);
    }

    if (mixClips.size() != clips.size())
        request.preparedAudioClips.reset();
    request.audioClips = std::move(mixClips);
    request.sidechainClips = std::move(sidechains);
    request.sourceStartTime = plan.sourceStart;
    request.blurRegions = blurRegionsOfFrame(request);
    QCoro::Task<void> exporting =
        exportWithAddedAudio(std::move(request), plan.primaryDuckingActive, token);
    co_await std::move(exporting);
}

} // namespace

bool wantsFastStart(const QString& output) {
    const QString extension = StagedOutput::pathExtension(output).toLower();
    return extension == u"mp4" || extension == u"mov" || extension == u"m4a";
}

std::pair<QString, QString> finishVisualGraph(const QString& label,
                                              const FragmentExportRequest& request,
                                              FragmentExportPlan& plan) {
    const QString before = plan.graph;
    plan.label = label;
    for (const EffectStage kind :
         {EffectStage::media, EffectStage::zoom, EffectStage::text, EffectStage::dynamic})
        if (const FragmentExportStage* stage = stageFor(request, kind);
            stage && stage->applies(request, plan))
            stage->appendChain(request, plan);
    QString appended = plan.graph.mid(before.size());
    plan.graph = before;
    return {appended, plan.label};
}

QCoro::Task<std::optional<FragmentCommand>> command(FragmentExportRequest request,
                                                    CancellationTokenPtr token) {
    bool smartScenes = false;
    FragmentExportPlan plan = checked(request, smartScenes);
    if (smartScenes || plan.addedAudio)
        co_return std::nullopt;
    co_return co_await assemble(std::move(request), std::move(plan), token);
}

QCoro::Task<void> exportFragment(FragmentExportRequest request, CancellationTokenPtr token) {
    bool smartScenes = false;
    const FragmentExportPlan plan = checked(request, smartScenes);
    // A still picture is repeated for as long as it is asked to last.
    if (!request.stillPicture) {
        QCoro::Task<std::optional<av::EdgePackets>> reaching =
            SourceDataEnd::check(request.input, plan.sourceStart + request.duration, token);
        co_await std::move(reaching);
    }
    QCoro::Task<void> exporting = exportReachedFragment(std::move(request), token);
    co_await std::move(exporting);
}

QCoro::Task<void> exportReachedFragment(FragmentExportRequest request, CancellationTokenPtr token) {
    bool smartScenes = false;
    FragmentExportPlan plan = checked(request, smartScenes);
    if (plan.addedAudio) {
        co_await exportMixedSound(std::move(request), std::move(plan), token);
        co_return;
    }
    if (smartScenes) {
        co_await exportSmartScenes(std::move(request), std::move(plan), token);
        co_return;
    }
    const double sourceStart = plan.sourceStart;
    const FragmentCommand command = co_await assemble(request, std::move(plan), token);
    const FirstFrame first{command.firstFrame, command.firstPacket, command.firstFramePosition,
                           command.frameLog};
    // The written file is looked at as soon as ffmpeg reports it complete, while ffmpeg still
    // exits (its teardown takes about as long as the look), and judged once the run succeeded.
    std::optional<QCoro::Task<WrittenLook>> looking;
    const auto startLooking = [&] {
        if (!looking)
            looking.emplace(look(request, command.staged, command.end, first, token));
    };
    std::exception_ptr failure;
    try {
        QCoro::Task<void> running =
            FFmpegExporter::run(request.executable, command.arguments, token, request.duration,
                                request.onProgress, command.environment, startLooking);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A look begun before the failure ends before the staged file goes.
        if (looking)
            co_await std::move(*looking);
        std::rethrow_exception(failure);
    }
    startLooking();
    const WrittenLook seen = co_await std::move(*looking);
    token->checkCancellation();
    QCoro::Task<void> checking = checkFragment(request, command.arguments, command.staged,
                                               command.streamCopy, sourceStart, first, seen, token);
    co_await std::move(checking);
    FFmpegExporter::publish(command.staged, command.destination, *token);
    report(request.onProgress, 1.0);
}

QCoro::Task<void> exportJoined(JoinedExportRequest request, CancellationTokenPtr token) {
    const JoinedExportPlan& plan = request.plan;
    const QString destination = OutputGuard::resolvedPath(request.output);
    QStringList sources = plan.protectedAudioSources + plan.protectedMediaSources;
    for (const ClipSegment& segment : plan.segments)
        for (const VideoAudioClip& clip : segment.audioClips)
            sources << clip.sourceURL().toLocalFile();
    if (request.preparedAudioClips)
        for (const VideoAudioPreparedClip& prepared : *request.preparedAudioClips)
            sources << prepared.path;
    OutputGuard::check(destination, sources);
    double reach = 0;
    for (const ClipSegment& segment : plan.segments)
        reach = std::max(reach, segment.end);
    QCoro::Task<std::optional<av::EdgePackets>> reaching =
        SourceDataEnd::check(request.input, reach, token);
    co_await std::move(reaching);

    const bool audioTimeline =
        std::any_of(plan.segments.begin(), plan.segments.end(), [](const ClipSegment& segment) {
            const auto plays = [&](const auto& item) {
                return item.intersects(segment.start, segment.end);
            };
            return segment.originalAudioMuted ||
                   (segment.primaryAudioDucking && segment.primaryAudioDucking->enabled) ||
                   std::any_of(segment.audioClips.begin(), segment.audioClips.end(), plays) ||
                   std::any_of(segment.videoMedia.begin(), segment.videoMedia.end(),
                               [&](const VideoMediaOverlay& overlay) {
                                   return overlay.kind == VideoMediaKind::video && !overlay.muted &&
                                          plays(overlay);
                               });
        });
    const bool precise = plan.mode == ExportMode::precise;

    const QString staged = StagedOutput::forDestination(request.input, destination);
    const ScopeExit removeStaged([staged] { QFile::remove(staged); });
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-join-"));
    const bool levelled = plan.normalizeAudio;
    // Levelled parts carry PCM, so they are Matroska; each is first written as a raw file in the
    // container its export makes, levelled into its part, and the raw file removed.
    const QString extension = precise || audioTimeline || levelled ? QStringLiteral("mkv")
                                                                   : safeExtension(request.output);
    const QString rawExtension =
        precise || audioTimeline ? QStringLiteral("mkv") : safeExtension(request.input);
    // The share of a part's progress that its rendering takes when it is levelled after.
    const double renderShare = levelled ? 0.35 : 1.0;
    const double total = plan.duration();
    const double frameRate =
        std::isfinite(request.frameRate) && request.frameRate > 0 ? request.frameRate : 30.0;

    std::vector<ConcatList::Entry> list;
    double elapsed = 0;
    for (std::size_t i = 0; i < plan.segments.size(); ++i) {
        token->checkCancellation();
        const ClipSegment& segment = plan.segments[i];
        const QString name = QStringLiteral("part-%1.").arg(i) + extension;
        const double base = elapsed / total * 0.9;
        const double span = segment.duration() / total * 0.9;

        const QString raw = folder.filePath(QStringLiteral("raw-%1.").arg(i) + rawExtension);

        FragmentExportRequest part;
        part.executable = request.executable;
        part.stages = request.stages;
        part.mediaAudio = request.mediaAudio;
        part.input = request.input;
        part.output = levelled ? raw : folder.filePath(name);
        part.startTime = segment.start;
        part.duration = segment.duration();
        part.mode = plan.mode;
        part.videoStreamIndex = request.videoStreamIndex;
        part.audioStreamIndex = request.audioStreamIndex;
        part.audioOnly = segment.audioOnly;
        part.originalAudioMuted = segment.originalAudioMuted;
        static_cast<EffectRecords&>(part) = segment;
        part.preparedAudioClips = request.preparedAudioClips;
        part.sourceDuration = request.sourceDuration;
        part.sourceWidth = request.sourceWidth;
        part.sourceHeight = request.sourceHeight;
        if (precise)
            part.joinedCanvas =
                QSizeF(static_cast<double>(plan.width), static_cast<double>(plan.height));
        part.joinedFrameRate = frameRate;
        part.intermediateAudio = audioTimeline;
        part.renderAudioTimeline = audioTimeline;
        const auto& onProgress = request.onProgress;
        if (onProgress)
            part.onProgress = [onProgress, base, span, renderShare](double p) {
                onProgress(base + span * renderShare * p);
            };
        co_await exportReachedFragment(std::move(part), token);
        if (levelled) {
            QCoro::Task<void> levelling = AudioLoudnessNormalizer::normalize(
                request.executable, raw, folder.filePath(name), segment.duration(),
                [onProgress, base, span, renderShare](double p) {
                    report(onProgress, base + span * (renderShare + (1 - renderShare) * p));
                },
                token);
            co_await std::move(levelling);
            if (!QFile::remove(raw))
                throw FileSystemError(raw, QStringLiteral("the file cannot be removed"));
        }

        list.push_back({name, std::nullopt});
        elapsed += segment.duration();
    }
    const QString listPath = folder.filePath(QStringLiteral("parts.ffconcat"));
    ConcatList::write(listPath, list);
    token->checkCancellation();

    QStringList arguments = head();
    arguments << QStringLiteral("-f") << QStringLiteral("concat") << QStringLiteral("-safe")
              << QStringLiteral("1") << QStringLiteral("-auto_convert")
              << (precise ? QStringLiteral("1") : QStringLiteral("0")) << QStringLiteral("-i")
              << listPath << QStringLiteral("-map") << QStringLiteral("0") << QStringLiteral("-c")
              << QStringLiteral("copy") << QStringLiteral("-map_chapters") << QStringLiteral("-1");
    if (precise || audioTimeline || levelled)
        arguments << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
                  << QStringLiteral("192k");
    if (wantsFastStart(request.output))
        arguments << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    arguments << staged;
    const auto& onProgress = request.onProgress;
    // A named task: g++ 12 destroys a lambda temporary inside a co_await expression twice.
    QCoro::Task<void> join =
        FFmpegExporter::run(request.executable, arguments, token, total,
                            [onProgress](double p) { report(onProgress, 0.9 + 0.1 * p); });
    co_await std::move(join);
    // The parts end as they were cut: copied or encoded.
    QCoro::Task<void> checking = checkJoinedLength(
        staged, precise || audioTimeline ? PacketEnd::presentation : PacketEnd::decoding, total,
        static_cast<double>(plan.segments.size() + 1), token);
    co_await std::move(checking);
    FFmpegExporter::publish(staged, destination, *token);
    report(onProgress, 1.0);
}

} // namespace morvane::FragmentExporter
