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

// A slice's normalised intermediate as an input of the joined run (the timeline mixes in other
// media); silence, which the graph makes itself, has neither arguments nor label. Taken by value:
// the coroutine outlives its caller's temporaries.
QCoro::Task<PartInput> mediaInput(Parts parts, BaseTimelineSlice slice, int input,
                                  CancellationTokenPtr token) {
    if (!parts.stream || slice.isBlack)
        co_return PartInput{};
    const bool isImage = slice.source && slice.source->isImage.value_or(false);
    QCoro::Task<QString> normalizing = BaseTimelineMediaService::normalized(
        slice.source ? slice.source->path : parts.input, slice.sourceStart, slice.duration(),
        parts.width, parts.height, parts.audioCount, parts.tools, isImage, token);
    const QString intermediate = co_await std::move(normalizing);
    co_return PartInput{{QStringLiteral("-i"), intermediate},
                        QStringLiteral("[%1:%2]").arg(input).arg(parts.ordinal)};
}

// Opening the source parses its whole sample table, which costs about as much as decoding a
// tenth of its length of sound: a slice this close behind the end of an input's last slice is
// read on by that input rather than by a new opening that seeks to it.
constexpr double sharedReadingFraction = 0.1;

// One input of the source in the joined run: seeks to `start` (seconds of the source) and reads
// on to `end`, sounding `slices` (positions in the timeline's slices) one after another.
struct SourceReading {
    double start = 0;
    double end = 0;
    std::vector<std::size_t> slices;
};

// The inputs that sound the slices of a source lasting `sourceDuration`. A slice shares an input
// whose last slice ends at or before its start, at most sharedReadingFraction of the source's
// length before it; any other slice (one earlier in the
// source than every input has reached, one overlapping what was read, one far ahead) opens an
// input of its own. An input is thus only ever read forwards, and a slice's sound is decoded
// when the join asks for it: nothing waits in memory for a later slice.
std::vector<SourceReading> sourceReadings(const std::vector<BaseTimelineSlice>& slices,
                                          double sourceDuration) {
    const double gap = sourceDuration * sharedReadingFraction;
    std::vector<SourceReading> readings;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        if (slices[i].isBlack)
            continue;
        const double start = slices[i].sourceStart;
        const double end = start + slices[i].duration();
        const auto shared = std::find_if(
            readings.begin(), readings.end(), [start, gap](const SourceReading& reading) {
                return reading.end <= start && start - reading.end <= gap;
            });
        if (shared == readings.end()) {
            readings.push_back({start, end, {i}});
            continue;
        }
        shared->end = end;
        shared->slices.push_back(i);
    }
    return readings;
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

    // One run: each slice is made exactly as long as itself and 48 kHz float stereo by its
    // chain, and the chains are concatenated in timeline order. With inserted media every
    // sounding slice reads an intermediate of its own; otherwise the source's slices are read by
    // the inputs of sourceReadings.
    const std::vector<BaseTimelineSlice> slices = timeline.slices();
    QStringList arguments = quietStart();
    QString graph;
    // The head of each slice's chain: the stream it reads and, on a shared input, the trim to
    // its own stretch on a clock that starts with it; empty for silence.
    std::vector<QString> heads(slices.size());
    if (parts.media) {
        int inputs = 0;
        for (std::size_t i = 0; i < slices.size(); ++i) {
            token->checkCancellation();
            QCoro::Task<PartInput> preparing = mediaInput(parts, slices[i], inputs, token);
            const PartInput part = co_await std::move(preparing);
            token->checkCancellation();
            if (!part.arguments.isEmpty()) {
                arguments << part.arguments;
                ++inputs;
            }
            heads[i] = part.label;
        }
    } else if (parts.stream) {
        const std::vector<SourceReading> readings = sourceReadings(slices, timeline.sourceDuration);
        for (std::size_t k = 0; k < readings.size(); ++k) {
            const SourceReading& reading = readings[k];
            if (reading.start > 0)
                arguments << QStringLiteral("-ss") << FFmpegExporter::number(reading.start);
            // Read no further than the last slice: the graph pads a shorter sound itself.
            arguments << QStringLiteral("-t") << FFmpegExporter::number(reading.end - reading.start)
                      << QStringLiteral("-i") << parts.input;
            const QString stream = QStringLiteral("[%1:%2]").arg(k).arg(*parts.stream);
            if (reading.slices.size() == 1) {
                heads[reading.slices.front()] = stream;
                continue;
            }
            graph += stream + QStringLiteral("asplit=%1").arg(reading.slices.size());
            for (std::size_t j = 0; j < reading.slices.size(); ++j) {
                const BaseTimelineSlice& slice = slices[reading.slices[j]];
                const QString branch = QStringLiteral("[r%1s%2]").arg(k).arg(j);
                const QString offset = FFmpegExporter::number(slice.sourceStart - reading.start);
                graph += branch;
                heads[reading.slices[j]] =
                    branch + QStringLiteral("atrim=start=") + offset + QStringLiteral(":end=") +
                    FFmpegExporter::number(slice.sourceStart - reading.start + slice.duration()) +
                    QStringLiteral(",asetpts=PTS-") + offset + QStringLiteral("/TB,");
            }
            graph += u';';
        }
    }
    QString joinedLabels;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const bool silent = heads[i].isEmpty();
        const bool mono = !silent && !parts.media && parts.channels == 1;
        const QString output = QStringLiteral("[p%1]").arg(i);
        graph += (silent ? silence + u',' : heads[i]) + partFilter(slices[i].duration(), mono) +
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
