#include "render/BaseTimelineService.h"

#include "audio/VideoAudioMixService.h"
#include "core/MorvaneError.h"
#include "platform/FileFacts.h"
#include "platform/NumberText.h"
#include "platform/Uuid.h"
#include "platform/crypto/Digest.h"
#include "render/BaseTimelineMediaService.h"
#include "tools/FFmpegExporter.h"
#include "tools/FFprobeService.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/ScopeExit.h"
#include "tools/StagedPrefixes.h"
#include "tracking/SourceIdentityError.h"
#include "tracking/TrackingReprojection.h"

#include <QDir>
#include <QUuid>

#include <algorithm>

namespace morvane::BaseTimelineService {

namespace {

const QString silence = QStringLiteral("anullsrc=r=48000:cl=stereo");

QStringList quietStart() {
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-v"),
            QStringLiteral("error"), QStringLiteral("-y")};
}

// The filter that makes a part exactly `duration` long from the material's first sample, a mono
// stream copied to both sides.
QString partFilter(double duration, bool mono) {
    return QStringLiteral("atrim=start=0,") +
           (mono ? QStringLiteral("pan=stereo|c0=c0|c1=c0,") : QString()) +
           QStringLiteral("aresample=48000:first_pts=0,apad,atrim=duration=") +
           FFmpegExporter::number(duration);
}

bool hasInsertedMedia(const BaseTimeline& timeline) {
    return std::any_of(timeline.spans.begin(), timeline.spans.end(),
                       [](const BaseTimelineSpan& span) { return span.source.has_value(); });
}

// What the parts of one call share.
struct Parts {
    QString input;
    std::optional<int> stream;
    MediaTools tools;
    bool media = false;
    // The source's channel count when known (mono handling only for the source's own pieces).
    std::optional<int> channels;
    // For a timeline with inserted media: the source's canvas, stream count and the position
    // (from 1) of the chosen stream among its audio streams.
    int width = 0;
    int height = 0;
    int audioCount = 1;
    int ordinal = 1;
};

// One slice's input of the joined run: its input options and the graph's label of the stream
// it sounds; neither for silence, which the graph makes itself.
struct PartInput {
    QStringList arguments;
    QString label;
};

// Taken by value: the coroutine outlives its caller's temporaries.
QCoro::Task<PartInput> partInput(Parts parts, BaseTimelineSlice slice, int input,
                                 CancellationTokenPtr token) {
    const double duration = slice.duration();
    if (!parts.stream || slice.isBlack)
        co_return PartInput{};
    if (parts.media) {
        const bool isImage = slice.source && slice.source->isImage.value_or(false);
        QCoro::Task<QString> normalizing = BaseTimelineMediaService::normalized(
            slice.source ? slice.source->path : parts.input, slice.sourceStart, duration,
            parts.width, parts.height, parts.audioCount, parts.tools, isImage, token);
        const QString intermediate = co_await std::move(normalizing);
        co_return PartInput{{QStringLiteral("-i"), intermediate},
                            QStringLiteral("[%1:%2]").arg(input).arg(parts.ordinal)};
    }
    QStringList arguments;
    if (slice.sourceStart > 0)
        arguments << QStringLiteral("-ss") << FFmpegExporter::number(slice.sourceStart);
    // Read no further than the slice: the graph pads a shorter sound itself.
    arguments << QStringLiteral("-t") << FFmpegExporter::number(duration) << QStringLiteral("-i")
              << parts.input;
    co_return PartInput{arguments, QStringLiteral("[%1:%2]").arg(input).arg(*parts.stream)};
}

} // namespace

QString cacheKey(const QString& inputPath, const BaseTimeline& timeline, const QString& suffix) {
    const std::optional<FileFacts> facts = FileFacts::read(inputPath);
    if (!facts)
        throw SourceIdentityError(inputPath);
    const QString a = facts->resolvedPath + u'|' + QString::number(facts->size) + u'|' +
                      facts->modificationTimeText() + u'|' + suffix + u'|';
    const QString b = TrackingReprojection::sourceIdentity(inputPath) + u'|' +
                      TrackingReprojection::clockIdentity(timeline, timeline.sourceDuration) +
                      u'|' + QString::fromStdString(NumberText::general17(timeline.duration()));
    std::vector<BaseTimelineSource> inserted;
    for (const BaseTimelineSpan& span : timeline.spans)
        if (span.source &&
            std::find(inserted.begin(), inserted.end(), *span.source) == inserted.end())
            inserted.push_back(*span.source);
    std::stable_sort(
        inserted.begin(), inserted.end(),
        [](const BaseTimelineSource& x, const BaseTimelineSource& y) { return x.path < y.path; });
    QByteArray hashed = a.toUtf8() + b.toUtf8();
    for (const BaseTimelineSource& source : inserted)
        hashed += TrackingReprojection::sourceIdentity(source.path).toUtf8();
    return Digest::sha256(hashed);
}

QCoro::Task<QString> audioReference(QString inputPath, BaseTimeline timeline,
                                    std::optional<int> audioStreamIndex, MediaTools tools,
                                    QString directory, CancellationTokenPtr token) {
    if (!timeline.isValid())
        throw MorvaneError(MorvaneError::Case::invalidRange);
    if (!tools.ffmpeg)
        throw MorvaneError::missingTool(QStringLiteral("ffmpeg"));
    if (!QDir().mkpath(directory))
        throw FileSystemError(directory, QStringLiteral("the folder cannot be created"));
    const QString suffix =
        QStringLiteral("audio-v2-") +
        (audioStreamIndex ? QString::number(*audioStreamIndex) : QStringLiteral("silent"));
    const QString result = directory + QStringLiteral("/base-reference-") +
                           cacheKey(inputPath, timeline, suffix) + QStringLiteral(".caf");
    if (isUsableFile(result))
        co_return result;

    const QString work =
        directory + u'/' + StagedPrefixes::baseReference + Uuid::text(QUuid::createUuid());
    if (!QDir().mkdir(work))
        throw FileSystemError(work, QStringLiteral("the folder cannot be created"));
    const ScopeExit removeWork([work] { QDir(work).removeRecursively(); });
    const QString ffmpeg = *tools.ffmpeg;

    if (timeline.spans.empty()) {
        const QString silent = work + QStringLiteral("/silent.caf");
        QCoro::Task<void> making = FFmpegExporter::run(
            ffmpeg,
            quietStart() << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                         << silence << QStringLiteral("-t") << QStringLiteral("0.001")
                         << QStringLiteral("-c:a") << QStringLiteral("pcm_f32le") << silent,
            token);
        co_await std::move(making);
        publish(silent, result, *token);
        co_return result;
    }

    Parts parts{inputPath, audioStreamIndex, tools};
    parts.media = hasInsertedMedia(timeline);
    if (audioStreamIndex && !tools.ffprobe)
        throw MorvaneError::missingTool(QStringLiteral("ffprobe"));
    if (parts.media) {
        parts.channels = 2;
        if (audioStreamIndex) {
            QCoro::Task<MediaInfo> probing =
                FFprobeService::mediaInfo(inputPath, *tools.ffprobe, token);
            const MediaInfo info = co_await std::move(probing);
            token->checkCancellation();
            parts.width = info.width;
            parts.height = info.height;
            parts.audioCount = std::max<int>(1, static_cast<int>(info.audioTracks.size()));
            for (std::size_t k = 0; k < info.audioTracks.size(); ++k)
                if (info.audioTracks[k].id == *audioStreamIndex) {
                    parts.ordinal = static_cast<int>(k) + 1;
                    break;
                }
        }
    } else if (audioStreamIndex) {
        QCoro::Task<int> counting = VideoAudioMixService::audioChannelCount(
            inputPath, *audioStreamIndex, *tools.ffprobe, token);
        parts.channels = co_await std::move(counting);
        token->checkCancellation();
    }

    // One run: every slice is an input of its own (seeking to its start), made exactly as
    // long as the slice and 48 kHz float stereo by its chain, and the chains are concatenated
    // in timeline order.
    QStringList arguments = quietStart();
    QString graph;
    QString joinedLabels;
    const std::vector<BaseTimelineSlice> slices = timeline.slices();
    int inputs = 0;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        token->checkCancellation();
        QCoro::Task<PartInput> preparing = partInput(parts, slices[i], inputs, token);
        const PartInput part = co_await std::move(preparing);
        token->checkCancellation();
        if (!part.arguments.isEmpty()) {
            arguments << part.arguments;
            ++inputs;
        }
        const bool silent = part.label.isEmpty();
        const bool mono = !silent && !parts.media && parts.channels == 1;
        const QString output = QStringLiteral("[p%1]").arg(i);
        graph += (silent ? silence + u',' : part.label) + partFilter(slices[i].duration(), mono) +
                 QStringLiteral(",aformat=sample_fmts=flt:sample_rates=48000:channel_layouts="
                                "stereo") +
                 output + u';';
        joinedLabels += output;
    }
    graph += joinedLabels + QStringLiteral("concat=n=%1:v=0:a=1[joined]").arg(slices.size());
    const QString joined = work + QStringLiteral("/reference.caf");
    arguments << QStringLiteral("-filter_complex") << graph << QStringLiteral("-map")
              << QStringLiteral("[joined]") << QStringLiteral("-t")
              << FFmpegExporter::number(timeline.duration()) << QStringLiteral("-c:a")
              << QStringLiteral("pcm_f32le") << joined;
    QCoro::Task<void> joining = FFmpegExporter::run(ffmpeg, arguments, token);
    co_await std::move(joining);
    publish(joined, result, *token);
    co_return result;
}

} // namespace morvane::BaseTimelineService
