/*
 * Builds a playable composition of an edited main track out of uniform intermediates made by
 * ffmpeg. prepare probes the source, creates the tracks and goes through the slices; for each one
 * that is not black, normalized returns a cached movie or makes it with normalizeArguments, and
 * insertClipped places its streams. The stream count fixed at the start sets both the
 * composition's audio tracks and the audio streams of every intermediate, so the two are paired by
 * position. The cache folder is the only state shared between runs; a movie is written under a
 * work name there and renamed to its key's digest once finished.
 */
#include "render/BaseTimelineMediaService.h"

#include "audio/VideoAudioMixService.h"
#include "audio/VideoAudioPreviewError.h"
#include "core/MorvaneError.h"
#include "platform/NumberText.h"
#include "platform/TemporaryFolder.h"
#include "platform/Uuid.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "platform/crypto/Digest.h"
#include "timeline/BaseTimeline.h"
#include "tools/FFmpegExporter.h"
#include "tools/FFprobeService.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/ScopeExit.h"
#include "tools/SourceIdentity.h"
#include "tools/UntaggedVideoColour.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace morvane::BaseTimelineMediaService {

namespace {

// Seventeen significant digits are enough to tell any two doubles apart, so times that differ even
// slightly get different cache keys.
QString general17(double value) {
    return QString::fromStdString(NumberText::general17(value));
}

// The intermediates are encoded as yuv420p, which halves the colour planes both ways and so needs
// even sides. 1079 becomes 1080, and 1080 stays.
int even(int side) {
    return side % 2 == 0 ? side : side + 1;
}

// first_pts=0 makes the sound begin at time zero, filling a late start with silence. apad then
// adds silence without end, so the output relies on the -t option to stop.
const QString resampleFilter = QStringLiteral("aresample=48000:first_pts=0,apad");

MorvaneError notPlayable() {
    return MorvaneError(MorvaneError::Case::videoNotPlayable);
}

} // namespace

// Intersects the wanted range with what the track really holds and shifts the target by whatever
// is missing at the front. For a request of 0 to 600000 placed at 1200000 and a track beginning at
// 60000, the insertion starts at 1260000 and the first 60000 ticks stay empty.
void insertClipped(av::Composition& composition, int trackId, const QString& path,
                   const av::MediaTrack& track, av::TimeRange requested, std::int64_t at) {
    // Checked before the conversion to ticks, since an infinite or NaN time has no meaningful tick
    // value.
    if (!std::isfinite(track.start) || !std::isfinite(track.duration))
        throw MorvaneError(MorvaneError::Case::invalidRange);
    const std::int64_t trackStart = av::MediaTime::ticks(track.start);
    const std::int64_t trackEnd = av::MediaTime::ticks(track.start + track.duration);
    const std::int64_t start = std::max(requested.start, trackStart);
    const std::int64_t end = std::min(requested.end(), trackEnd);
    // No overlap is not an error: nothing is inserted and the composition keeps a gap there.
    if (end <= start)
        return;
    composition.insertTimeRange(trackId, path, track.id, {start, end - start},
                                at + (start - requested.start));
}

QString cacheDirectory() {
    return TemporaryFolder::path() + QStringLiteral("/Morvane-AddedAudioCache/BaseMedia");
}

// Every argument that shapes the intermediate has to appear here, or two different requests would
// share one file. A change to the ffmpeg arguments that alters the result also needs a new prefix,
// because files already cached under the old keys would still be returned.
QString cacheKey(const QString& identity, double start, double duration, int width, int height,
                 int audioCount, bool isImage) {
    return QStringLiteral("mixed-v4|") + identity + u'|' + general17(start) + u'|' +
           general17(duration) + u'|' + QString::number(width) + u'x' + QString::number(height) +
           u'|' + QString::number(audioCount) + u'|' +
           (isImage ? QStringLiteral("true") : QStringLiteral("false"));
}

// Order matters, as ffmpeg applies options to the next input or output named after them. The setts
// expression at the end shortens packets that run past the end: for 2 seconds the limit is 1200000
// ticks, so a packet at 1180000 lasting 30000 is cut to 20000, and one starting at or after the
// limit gets 0.
QStringList normalizeArguments(const QString& input, const QString& output, double start,
                               double duration, int width, int height, int audioCount, bool isImage,
                               int videoStreamIndex, int videoHeight,
                               const std::vector<std::pair<int, int>>& audioStreams) {
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                          QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    // A picture is repeated endlessly and ended by -t. For a video, -ss stands before -i and
    // therefore seeks in the input, so the output's times start from the requested position.
    if (isImage)
        arguments << QStringLiteral("-loop") << QStringLiteral("1");
    else if (start > 0)
        arguments << QStringLiteral("-ss") << FFmpegExporter::number(start);
    // Placed before -i, these options describe how the input is to be read; the later call for the
    // even height tags the output.
    if (!isImage)
        arguments << UntaggedVideoColour::tagOptions(videoHeight);
    arguments << QStringLiteral("-i") << input;
    const std::size_t count = static_cast<std::size_t>(audioCount);
    // One silent source, input 1, serves all missing streams. With three streams wanted and one
    // present, the first maps from input 0 and the other two both map 1:a:0.
    if (audioStreams.size() < count)
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("anullsrc=r=48000:cl=stereo");
    const QString w = QString::number(even(width));
    const QString h = QString::number(even(height));
    // The picture is shrunk or enlarged to fit inside the canvas with even sides, then centred on
    // padding that fills the rest. The colour matrix is chosen from the even output height, the
    // same value used for the output tags, so that pixels and tags agree.
    arguments << QStringLiteral("-t") << FFmpegExporter::number(duration) << QStringLiteral("-map")
              << QStringLiteral("0:%1").arg(isImage ? 0 : videoStreamIndex) << QStringLiteral("-vf")
              << QStringLiteral("scale=") + w + u':' + h +
                     QStringLiteral(":force_original_aspect_ratio=decrease:force_divisible_by=2:"
                                    "out_color_matrix=") +
                     UntaggedVideoColour::matrix(even(height)) + QStringLiteral(",pad=") + w +
                     u':' + h + QStringLiteral(":(ow-iw)/2:(oh-ih)/2,setsar=1");
    // The index in -filter:a counts output audio streams, so each filter has to be added in step
    // with its -map.
    for (std::size_t i = 0; i < count; ++i) {
        const QString filterOption = QStringLiteral("-filter:a:%1").arg(i);
        if (i < audioStreams.size()) {
            // A mono stream has its one channel copied to left and right before resampling; other
            // layouts are left to -ac 2.
            const auto [index, channels] = audioStreams[i];
            arguments << QStringLiteral("-map") << QStringLiteral("0:%1").arg(index) << filterOption
                      << (channels == 1 ? QStringLiteral("pan=stereo|c0=c0|c1=c0,") : QString()) +
                             resampleFilter;
        } else {
            arguments << QStringLiteral("-map") << QStringLiteral("1:a:0") << filterOption
                      << resampleFilter;
        }
    }
    if (audioCount > 0)
        arguments << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-c:a")
                  << QStringLiteral("pcm_f32le");
    // No B-frames, the input's own frame times in the 1/600000 time base of the compositions
    // that place the intermediates, and every packet cut so that the stream ends at `duration`.
    arguments << QStringLiteral("-map_metadata") << QStringLiteral("-1") << QStringLiteral("-c:v")
              << QStringLiteral("libx264") << QStringLiteral("-preset")
              << QStringLiteral("veryfast") << QStringLiteral("-crf") << QStringLiteral("12")
              << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
              << UntaggedVideoColour::tagOptions(even(height)) << QStringLiteral("-bf:v")
              << QStringLiteral("0") << QStringLiteral("-fps_mode") << QStringLiteral("passthrough")
              << QStringLiteral("-enc_time_base") << QStringLiteral("1:600000")
              << QStringLiteral("-bsf:v")
              << QStringLiteral("setts=duration=min(DURATION\\,max(0\\,") + general17(duration) +
                     QStringLiteral("/TB-PTS))")
              << output;
    return arguments;
}

QCoro::Task<QString> normalized(QString input, double start, double duration, int width, int height,
                                int audioCount, MediaTools tools, bool isImage,
                                CancellationTokenPtr token) {
    if (!std::isfinite(start) || !std::isfinite(duration) || start < 0 || !(duration > 0) ||
        start + duration > BaseTimeline::maximumDuration || width < 1 || width > maximumSide ||
        height < 1 || height > maximumSide || audioCount < 0 || audioCount > maximumAudioCount)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    // The tools are required even when the result is already cached, because these checks come
    // before the lookup. ffprobe is needed only for videos, as a picture is never probed.
    if (!tools.ffmpeg)
        throw MorvaneError::missingTool(QStringLiteral("ffmpeg"));
    if (!isImage && !tools.ffprobe)
        throw MorvaneError::missingTool(QStringLiteral("ffprobe"));

    const QString identity = TrackingReprojection::sourceIdentity(input);
    const QString key = cacheKey(identity, start, duration, width, height, audioCount, isImage);
    const QString folder = cacheDirectory();
    if (!QDir().mkpath(folder))
        throw FileSystemError(folder, QStringLiteral("the folder cannot be created"));
    // Hashing turns a key of any length and content into a short name that is valid for a file.
    const QString cached = folder + u'/' + Digest::sha256(key.toUtf8()) + QStringLiteral(".mov");
    // The only file ever trusted is the one under the content key, and only when complete.
    if (isUsableFile(cached))
        co_return cached;

    // The work file lies in the cache folder itself, so the final rename stays within one file
    // system. Its .mov ending is what tells ffmpeg which container to write.
    const QString work =
        folder + QStringLiteral("/.") + Uuid::text(QUuid::createUuid()) + QStringLiteral(".mov");
    // Set up before ffmpeg runs, so that errors and cancellation also clear the work file. After a
    // successful rename the name no longer exists and the removal does nothing.
    const ScopeExit removeWork([work] { QFile::remove(work); });

    int videoStreamIndex = 0;
    int videoHeight = 0;
    std::vector<std::pair<int, int>> audioStreams;
    if (!isImage) {
        const MediaInfo info = co_await FFprobeService::mediaInfo(input, *tools.ffprobe, token);
        token->checkCancellation();
        videoStreamIndex = info.videoStreamIndex;
        videoHeight = info.height;
        // Stops at the requested count, so no channel probe is spent on streams that would not be
        // mapped.
        for (const AudioTrack& track : info.audioTracks) {
            if (audioStreams.size() >= static_cast<std::size_t>(audioCount))
                break;
            const int channels = co_await VideoAudioMixService::audioChannelCount(
                input, track.id, *tools.ffprobe, token);
            token->checkCancellation();
            audioStreams.emplace_back(track.id, channels);
        }
    }
    const QStringList arguments =
        normalizeArguments(input, work, start, duration, width, height, audioCount, isImage,
                           videoStreamIndex, videoHeight, audioStreams);
    co_await FFmpegExporter::run(*tools.ffmpeg, arguments, token);

    // Renaming replaces an existing target in one step, so another run sees either no file or a
    // finished one, never a half-written movie.
    if (::rename(QFile::encodeName(work).constData(), QFile::encodeName(cached).constData()) != 0) {
        // Saved at once, since the file check below may overwrite errno.
        const int error = errno;
        // Another run made the same intermediate meanwhile.
        if (!isUsableFile(cached))
            throw FileSystemError(cached, error);
    }
    co_return cached;
}

QCoro::Task<av::Composition> prepare(QString sourcePath, BaseTimeline timeline, MediaTools tools,
                                     CancellationTokenPtr token) {
    if (!timeline.isValid() || !tools.isComplete())
        throw notPlayable();
    const av::MediaAsset source = av::MediaAsset::open(sourcePath);
    auto probe = FFprobeService::mediaInfo(sourcePath, *tools.ffprobe, token);
    const MediaInfo info = co_await std::move(probe);
    token->checkCancellation();
    // A source without sound still gets one audio track, which gives the sound of inserted media
    // somewhere to go.
    const int streamCount = std::max<int>(1, static_cast<int>(info.audioTracks.size()));

    av::Composition composition;
    const int videoTrack = composition.addTrack(av::MediaType::video);
    const std::vector<av::MediaTrack> sourceAudio = source.tracks(av::MediaType::audio);
    std::vector<int> audioTracks;
    // Entry i of audioTracks belongs to audio stream i of every intermediate. When the opened
    // asset offers fewer tracks than the probe found, the id comes from the stream index: index 1
    // asks for id 2.
    for (int i = 0; i < streamCount; ++i) {
        std::optional<int> preferred;
        if (static_cast<std::size_t>(i) < sourceAudio.size())
            preferred = sourceAudio[i].id;
        else if (static_cast<std::size_t>(i) < info.audioTracks.size())
            preferred = info.audioTracks[i].id + 1;
        // A preferred id that is taken leaves the choice to the composition.
        if (preferred && composition.addTrack(av::MediaType::audio, *preferred))
            audioTracks.push_back(*preferred);
        else
            audioTracks.push_back(composition.addTrack(av::MediaType::audio));
    }

    for (const BaseTimelineSlice& slice : timeline.slices()) {
        token->checkCancellation();
        const std::int64_t at = av::MediaTime::ticks(slice.displayStart);
        // Laid out from the display bounds, so that neighbouring slices meet on the same tick.
        const av::TimeRange requested{0, av::MediaTime::ticks(slice.displayEnd) - at};
        // Black takes up time on the video track alone. Later sound still lands correctly, since
        // each insertion names its absolute position.
        if (slice.isBlack) {
            composition.insertBlackTimeRange(videoTrack, {at, requested.duration});
            continue;
        }
        const bool isImage = slice.source && slice.source->isImage.value_or(false);
        // A slice without a source of its own plays the main file. All slices use the probed size
        // of that file, so inserted media of other shapes are fitted to the same canvas.
        auto normalizing = normalized(slice.source ? slice.source->path : sourcePath,
                                      slice.sourceStart, slice.duration(), info.width, info.height,
                                      streamCount, tools, isImage, token);
        const QString intermediate = co_await std::move(normalizing);
        token->checkCancellation();
        const av::MediaAsset asset = av::MediaAsset::open(intermediate);
        const av::MediaTrack* video = asset.firstVideoTrack();
        if (!video)
            throw notPlayable();
        insertClipped(composition, videoTrack, intermediate, *video, requested, at);
        const std::vector<av::MediaTrack> audio = asset.tracks(av::MediaType::audio);
        for (std::size_t j = 0; j < audio.size() && j < audioTracks.size(); ++j)
            insertClipped(composition, audioTracks[j], intermediate, audio[j], requested, at);
    }

    // insertClipped shortens or skips silently, so a composition that ends too early shows up only
    // in this comparison of total lengths.
    if (std::abs(av::MediaTime::seconds(composition.duration()) - timeline.duration()) > 0.001)
        throw VideoAudioPreviewError(VideoAudioPreviewError::Case::incompleteTimeline);
    co_return composition;
}

} // namespace morvane::BaseTimelineMediaService
