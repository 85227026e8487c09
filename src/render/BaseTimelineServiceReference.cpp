#include "render/BaseTimelineService.h"

#include "core/MorvaneError.h"
#include "platform/FileFacts.h"
#include "platform/NumberText.h"
#include "platform/Uuid.h"
#include "platform/WorkerTask.h"
#include "platform/av/AudioReader.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/PcmAudioWriter.h"
#include "platform/crypto/Digest.h"
#include "render/BaseTimelineMediaService.h"
#include "timeline/ClockIdentity.h"
#include "tools/FFprobeService.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/ScopeExit.h"
#include "tools/SourceIdentity.h"
#include "tools/SourceIdentityError.h"
#include "tools/StagedPrefixes.h"

#include <QDir>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace morvane::BaseTimelineService {

namespace {

constexpr int sampleRate = av::AudioReader::sampleRate;

// The sample of the soundtrack's clock at `seconds`. Each slice starts at the rounded sample of
// its own start, so neighbouring slices meet without a gap or an overlap and no rounding adds up
// over many slices.
std::int64_t sampleAt(double seconds) {
    return std::llround(seconds * sampleRate);
}

bool hasInsertedMedia(const BaseTimeline& timeline) {
    return std::any_of(timeline.spans.begin(), timeline.spans.end(),
                       [](const BaseTimelineSpan& span) { return span.source.has_value(); });
}

// One stretch of the soundtrack, in timeline order: `count` samples of an audio track of
// `path` from its sample `start`, or silence when there is no path.
struct Stretch {
    QString path;
    // The track: the one of this stream index, else the audio track at `audioPosition` (from 0)
    // among the file's audio tracks.
    std::optional<int> streamIndex;
    int audioPosition = 0;
    std::int64_t start = 0;
    std::int64_t count = 0;
};

// The id of the audio track that `stretch` reads. Throws MediaError.
int audioTrackId(const Stretch& stretch) {
    const std::vector<av::MediaTrack> audio =
        av::MediaAsset::open(stretch.path).tracks(av::MediaType::audio);
    const auto chosen =
        stretch.streamIndex
            ? std::find_if(audio.begin(), audio.end(),
                           [&stretch](const av::MediaTrack& track) {
                               return track.streamIndex == *stretch.streamIndex;
                           })
            : audio.begin() +
                  std::min<std::ptrdiff_t>(stretch.audioPosition, std::ptrdiff_t(audio.size()));
    if (chosen == audio.end())
        throw av::MediaError(av::MediaError::Case::noAudioTrack, stretch.path);
    return chosen->id;
}

// The stretches written one after another into the CAF file `output` as 48 kHz float stereo:
// each file and track opened once and read block by block, seeking only where a stretch does
// not go on from where the previous read of its track ended; the token is looked at between
// blocks. Throws FileSystemError naming `destination` when the file cannot be written,
// MediaError and CancelledError.
void writeSoundtrack(const std::vector<Stretch>& stretches, const QString& output,
                     const QString& destination, const CancellationTokenPtr& token) {
    constexpr std::int64_t block = sampleRate;
    // Readers by the stretch's file and track choice: the track is looked up, and the file
    // opened, once for all of its stretches.
    struct OpenedTrack {
        QString path;
        std::optional<int> streamIndex;
        int audioPosition = 0;
        std::unique_ptr<av::AudioReader> reader;
    };
    std::vector<OpenedTrack> opened;
    const auto readerFor = [&opened](const Stretch& stretch) {
        const auto known =
            std::find_if(opened.begin(), opened.end(), [&](const OpenedTrack& track) {
                return track.path == stretch.path && track.streamIndex == stretch.streamIndex &&
                       track.audioPosition == stretch.audioPosition;
            });
        if (known != opened.end())
            return known->reader.get();
        opened.push_back({stretch.path, stretch.streamIndex, stretch.audioPosition,
                          std::make_unique<av::AudioReader>(stretch.path, audioTrackId(stretch))});
        return opened.back().reader.get();
    };
    try {
        av::PcmAudioWriter writer(output, "caf");
        for (const Stretch& stretch : stretches) {
            av::AudioReader* reader = stretch.path.isEmpty() ? nullptr : readerFor(stretch);
            for (std::int64_t done = 0; done < stretch.count;) {
                token->checkCancellation();
                const std::int64_t count = std::min(block, stretch.count - done);
                if (reader) {
                    const std::vector<float> samples =
                        reader->read(stretch.start + done, count, nullptr, token);
                    writer.write(samples.data(), count);
                } else {
                    writer.writeSilence(count);
                }
                done += count;
            }
        }
        writer.finish();
    } catch (const av::AudioWriteError& error) {
        if (error.errorNumber() != 0)
            throw FileSystemError(destination, error.errorNumber());
        throw FileSystemError(destination, error.detail());
    }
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
    // Only the intermediates of inserted media are made by the programs.
    const bool media = hasInsertedMedia(timeline);
    if (media && !tools.ffmpeg)
        throw MorvaneError::missingTool(QStringLiteral("ffmpeg"));
    if (media && audioStreamIndex && !tools.ffprobe)
        throw MorvaneError::missingTool(QStringLiteral("ffprobe"));
    if (!QDir().mkpath(directory))
        throw FileSystemError(directory, QStringLiteral("the folder cannot be created"));
    const QString suffix =
        QStringLiteral("audio-v3-") +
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

    // With inserted media every sounding slice is read from its normalised intermediate (the
    // chosen stream at its position among the source's audio streams), made on the source's
    // canvas; otherwise the source's own stream is read at each slice's source samples.
    int width = 0;
    int height = 0;
    int audioCount = 1;
    int audioPosition = 0;
    if (media && audioStreamIndex) {
        QCoro::Task<MediaInfo> probing =
            FFprobeService::mediaInfo(inputPath, *tools.ffprobe, token);
        const MediaInfo info = co_await std::move(probing);
        token->checkCancellation();
        width = info.width;
        height = info.height;
        audioCount = std::max<int>(1, static_cast<int>(info.audioTracks.size()));
        for (std::size_t k = 0; k < info.audioTracks.size(); ++k)
            if (info.audioTracks[k].id == *audioStreamIndex) {
                audioPosition = static_cast<int>(k);
                break;
            }
    }

    // An empty timeline still gives a file: a thousandth of a second of silence.
    const std::int64_t total =
        timeline.spans.empty() ? sampleAt(0.001) : sampleAt(timeline.duration());
    std::vector<Stretch> stretches;
    std::int64_t placed = 0;
    for (const BaseTimelineSlice& slice : timeline.slices()) {
        token->checkCancellation();
        const std::int64_t end = std::min(sampleAt(slice.displayEnd), total);
        Stretch stretch;
        stretch.count = std::max<std::int64_t>(end - placed, 0);
        if (audioStreamIndex && !slice.isBlack && media) {
            const bool isImage = slice.source && slice.source->isImage.value_or(false);
            QCoro::Task<QString> normalizing = BaseTimelineMediaService::normalized(
                slice.source ? slice.source->path : inputPath, slice.sourceStart, slice.duration(),
                width, height, audioCount, tools, isImage, token);
            stretch.path = co_await std::move(normalizing);
            token->checkCancellation();
            stretch.audioPosition = audioPosition;
        } else if (audioStreamIndex && !slice.isBlack) {
            stretch.path = inputPath;
            stretch.streamIndex = audioStreamIndex;
            stretch.start = sampleAt(slice.sourceStart);
        }
        placed += stretch.count;
        stretches.push_back(std::move(stretch));
    }
    if (placed < total)
        stretches.push_back(Stretch{{}, {}, 0, 0, total - placed});

    const QString joined = work + QStringLiteral("/reference.caf");
    QCoro::Task<bool> writing = runOnWorker([stretches, joined, result, token] {
        writeSoundtrack(stretches, joined, result, token);
        return true;
    });
    co_await std::move(writing);
    publish(joined, result, *token);
    co_return result;
}

} // namespace morvane::BaseTimelineService
