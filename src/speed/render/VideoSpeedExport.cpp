/*
 * Renders a clip with speed effects to a finished file, and joins several such clips into one. A
 * single export prepares the retimed composition, cuts out the clip's stretch of output time, then
 * decodes, draws and encodes it frame by frame on a worker. The joined export runs the single
 * export once per request into a work folder, optionally levels the sound, and has ffmpeg
 * concatenate the parts. Both write to a staged file beside the destination and move it into place
 * only after the sources and the destination have been checked again, so a failed or cancelled run
 * leaves the destination as it was.
 */
#include "speed/render/VideoSpeedExport.h"

#include "audio/AudioLoudnessNormalizer.h"
#include "core/MorvaneError.h"
#include "document/SpeedRenderObjects.h"
#include "media/render/MediaRenderState.h"
#include "platform/TemporaryFolder.h"
#include "platform/Uuid.h"
#include "platform/WorkerTask.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/MediaTime.h"
#include "platform/av/MediaWriter.h"
#include "reframe/VerticalReframe.h"
#include "render/FragmentEffectQueries.h"
#include "speed/VideoSpeedRenderContext.h"
#include "speed/render/VideoSpeedAudioMixRetiming.h"
#include "speed/render/VideoSpeedPreparation.h"
#include "speed/render/VideoSpeedSubtitleFrames.h"
#include "tools/FFmpegExporter.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/OutputGuard.h"
#include "tools/ProcessRunner.h"
#include "tools/StagedPrefixes.h"
#include "zoom/VideoAutoZoomTrackingError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace morvane::VideoSpeedExport {

namespace {

// Has to agree with the -ar value in encoderArguments, because encode counts the sound it reads
// and writes in units of this rate.
constexpr int sampleRate = 48'000;
// Sound alone is written in blocks of this many frames.
constexpr std::int64_t audioBlock = 4'800;

// Gathers the local paths that the destination must not overwrite: the request's own sources
// first, then the files the caller wants kept.
QStringList sourcesOf(const VideoSpeedPreparation::Request& request,
                      const std::vector<QUrl>& retaining) {
    QStringList sources;
    for (const QUrl& url : request.sourceURLs())
        sources += url.toLocalFile();
    for (const QUrl& url : retaining)
        sources += url.toLocalFile();
    return sources;
}

// Called twice per export, before any work and again just before publishing, because what the
// destination path resolves to can change while a long encode runs.
void protect(const QString& destination, const QStringList& sources) {
    OutputGuard::check(OutputGuard::resolvedPath(destination), sources);
}

// Removes a staged file on every way out; after a successful move it is already gone.
class StagedFile {
public:
    // Takes over the path only, and the file need not exist yet. Copying is deleted because a
    // copy's destructor would remove the file while the other object still relies on it.
    explicit StagedFile(QString path) : file(std::move(path)) {}
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile() { QFile::remove(file); }
    const QString& path() const { return file; }

private:
    QString file;
};

// Staying in the destination's own folder lets the final move happen within one directory, and the
// fresh UUID keeps two exports to the same folder from sharing a staged file.
QString stagedBeside(const QString& destination, const QString& prefix, const QString& extension) {
    return QFileInfo(destination)
        .absoluteDir()
        .filePath(prefix + Uuid::text(QUuid::createUuid()) + u'.' + extension);
}

// Replaces an existing destination. Any outcome other than published becomes an exception, so
// callers can take a normal return as success.
void publish(const QString& staged, const QString& destination) {
    if (publishFile(staged, destination, 1, Replace::yes) != PublishOutcome::published)
        throw MorvaneError(MorvaneError::Case::videoNotPlayable);
}

// The frame rate of a frame duration in ticks as a reduced fraction.
std::pair<int, int> frameRate(std::int64_t frameDuration) {
    // A missing or negative duration falls back to 30 frames per second, which also keeps the
    // division below away from zero.
    if (frameDuration <= 0)
        return {30, 1};
    // Dividing both by their greatest common divisor keeps the rate exact. A duration of one
    // thirtieth of a second in ticks reduces to {30, 1}.
    const std::int64_t divisor = std::gcd(av::MediaTime::ticksPerSecond, frameDuration);
    return {int(av::MediaTime::ticksPerSecond / divisor), int(frameDuration / divisor)};
}

// The threads of the export's video decoder: one while the fragment's main picture is all it
// decodes and each output frame needs at most two 1080p pictures of it (a single thread then
// keeps well ahead of the encoder, and frame threads would only add their own cost); otherwise
// as many as libavcodec chooses.
int decoderThreads(const VideoSpeedPreparation::Request& request, bool overlays) {
    // Starts at 1, so slow motion never lowers the estimate. Only effects that touch the clip
    // count, and the entry and exit rates are included because a ramp may be fastest at its ends.
    double peak = 1;
    for (const VideoSpeedEffect& effect : request.clip.speedEffects.vector())
        if (effect.intersects(request.clip.start, request.clip.end))
            peak = std::max({peak, effect.rate, effect.entryRate, effect.exitRate});
    // Source pixels decoded per output frame at the fastest moment. 1920x1080 at rate 2 gives
    // 4,147,200, exactly the limit, and keeps one thread; rate 2.5 exceeds it, and 3840x2160
    // exceeds it even at rate 1.
    const double decodedPixels = double(request.width) * double(request.height) * peak;
    return !overlays && decodedPixels <= 2.0 * 1920 * 1080 ? 1 : 0;
}

// Everything encode needs, gathered by exportFragment and copied into the worker's closure.
struct Render {
    av::Composition composition;
    av::VideoComposition video;
    av::AudioMix mix;
    bool audioOnly = false;
    bool hasAudio = false;
    QSize size;
    // Both this and length are in ticks and must be above zero: encode steps its frame loop by the
    // one and divides by the other. exportFragment ensures it before handing the struct over.
    std::int64_t frameDuration = 0;
    std::int64_t length = 0;
    int decoderThreads = 0;
    QString ffmpeg;
    QString destination;
    QString staged;
    // The composition track of the main picture, and whether the frame at a time (ticks) is
    // that picture unchanged: then the decoder's picture goes to the encoder as it is.
    int baseTrack = 0;
    // Left empty when pictures may need drawing, and encode then composes every frame through the
    // reader.
    std::function<bool(std::int64_t)> untouched;
};

// Decodes, draws and encodes the cut composition; blocking, on a worker.
bool encode(const Render& render, const std::function<void(double)>& progress,
            const CancellationTokenPtr& token) {
    av::CompositionReader reader(render.composition, render.video, render.mix,
                                 render.decoderThreads);
    av::MediaWriter::Settings settings;
    settings.destination = render.destination;
    settings.stagedPath = render.staged;
    // The writer leaves its result at the staged path; exportFragment moves it only after the
    // sources have been validated again.
    settings.publishes = false;
    settings.hasVideo = !render.audioOnly;
    settings.hasAudio = render.hasAudio;
    settings.frameSize = render.size;
    const auto [numerator, denominator] = frameRate(render.frameDuration);
    settings.frameRateNumerator = numerator;
    settings.frameRateDenominator = denominator;
    settings.encoderArguments = encoderArguments(render.audioOnly);
    settings.ffmpeg = render.ffmpeg;
    av::MediaWriter writer(std::move(settings), token);

    // Half a sample's worth of ticks is added before the conversion, which tips a length just
    // short of a whole sample over to it instead of losing that sample.
    const std::int64_t totalSamples = av::MediaTime::ticksToUnits(
        render.length + av::MediaTime::ticksPerSecond / sampleRate / 2, sampleRate);
    std::int64_t samples = 0;
    // Sends the sound from the last written sample up to the given one and advances the counter,
    // so blocks follow each other without gaps or repeats. A target already reached, or a
    // composition without sound, makes it a no-op.
    const auto soundUntil = [&](std::int64_t until) {
        // The last video frame may end after the cut does; the cap keeps the sound from running
        // past the end.
        until = std::min(until, totalSamples);
        if (!render.hasAudio || until <= samples)
            return;
        const std::vector<float> block = reader.readAudio(samples, until - samples, token);
        writer.writeAudio(block.data(), std::size_t(until - samples));
        samples = until;
    };
    // Starting below zero lets the first call through. After that only steps of at least half a
    // percent reach the callback, however many frames there are.
    double reported = -1;
    const auto report = [&](std::int64_t at) {
        const double fraction = std::clamp(double(at) / double(render.length), 0.0, 1.0);
        if (fraction - reported >= 0.005) {
            reported = fraction;
            // Encoding owns the stretch from 0.3 to 0.99. Preparation fills what lies below, and
            // 1.0 is sent only once the file is published.
            progress(0.3 + 0.69 * fraction);
        }
    };
    if (render.audioOnly) {
        // Ends only because soundUntil advances the counter, which it does not do without sound.
        // exportFragment therefore refuses a sound-only clip that has no audio track before it
        // gets here.
        while (samples < totalSamples) {
            token->checkCancellation();
            soundUntil(samples + audioBlock);
            report(av::MediaTime::unitsToTicks(samples, sampleRate));
        }
    } else {
        // A frame is written for each start time before the end, so a partial last interval still
        // gets a whole frame: 1.01 s at 30 frames per second gives 31 frames, the last starting at
        // 1.0 s.
        for (std::int64_t time = 0; time < render.length; time += render.frameDuration) {
            token->checkCancellation();
            // Tries the shortcut first: a picture that needs no drawing skips composition. If the
            // predicate declines or the reader returns no picture, the frame is composed as usual.
            const av::FramePtr picture =
                render.untouched && render.untouched(time)
                    ? reader.pictureAt(render.baseTrack, time, render.size, token)
                    : av::FramePtr();
            if (picture)
                writer.writeVideoPicture(*picture);
            else
                writer.writeVideoFrame(reader.frameAt(time, token));
            // The sound of the frame goes with it, so that the encoder's two inputs move along
            // together.
            soundUntil(av::MediaTime::ticksToUnits(time + render.frameDuration, sampleRate));
            report(time + render.frameDuration);
        }
        // totalSamples is rounded with an extra half sample, so it can lie just beyond the last
        // frame's end; this writes such a remainder and otherwise does nothing.
        soundUntil(totalSamples);
    }
    writer.finish();
    return true;
}

} // namespace

// The sound options are shared by both cases. For sound alone -vn drops any video, and +faststart
// puts the index at the front of the file so playback can begin before all of it is read.
QStringList encoderArguments(bool audioOnly) {
    QStringList sound{QStringLiteral("-c:a"),      QStringLiteral("aac"),
                      QStringLiteral("-b:a"),      QStringLiteral("192k"),
                      QStringLiteral("-ar"),       QStringLiteral("48000"),
                      QStringLiteral("-ac"),       QStringLiteral("2"),
                      QStringLiteral("-movflags"), QStringLiteral("+faststart")};
    if (audioOnly)
        return QStringList{QStringLiteral("-vn")} + sound;
    // The writer hands the encoder BT.709 limited-range 4:2:0 pictures: nothing to convert here.
    return QStringList{QStringLiteral("-c:v"),
                       QStringLiteral("libx264"),
                       QStringLiteral("-preset"),
                       QStringLiteral("fast"),
                       QStringLiteral("-crf"),
                       QStringLiteral("18"),
                       QStringLiteral("-pix_fmt"),
                       QStringLiteral("yuv420p"),
                       QStringLiteral("-colorspace"),
                       QStringLiteral("bt709"),
                       QStringLiteral("-color_primaries"),
                       QStringLiteral("bt709"),
                       QStringLiteral("-color_trc"),
                       QStringLiteral("bt709")} +
           sound;
}

// Picks the output size by precedence: an explicit canvas, then the vertical reframe's plan, then
// the source size. Fractions of the first two are dropped.
QSize renderSize(const VideoSpeedPreparation::Request& request, std::optional<QSizeF> canvas) {
    if (canvas)
        return QSize(int(canvas->width()), int(canvas->height()));
    if (const auto& plan = request.clip.verticalReframe)
        return QSize(int(plan->outputWidth), int(plan->outputHeight()));
    // Odd sides grow by one pixel because 4:2:0 pictures need even dimensions: 853x480 becomes
    // 854x480.
    return QSize(request.width + request.width % 2, request.height + request.height % 2);
}

// Scales the frame to fit inside the canvas with its proportions kept, centred on black. A frame
// of the right size is returned untouched, and so is a null one, whose zero sides would otherwise
// be divided by below.
QImage fitted(const QImage& frame, QSize canvas) {
    if (frame.size() == canvas || frame.isNull())
        return frame;
    // The smaller ratio wins so that neither side overflows. A 1920x1080 frame on a 1080x1920
    // canvas gets 0.5625, is shown at 1080x607.5 and starts 656.25 pixels from the top.
    const double scale =
        std::min(double(canvas.width()) / frame.width(), double(canvas.height()) / frame.height());
    QImage result(canvas, QImage::Format_RGBA8888_Premultiplied);
    result.fill(Qt::black);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF shown(frame.width() * scale, frame.height() * scale);
    painter.drawImage(QRectF(QPointF((canvas.width() - shown.width()) * 0.5,
                                     (canvas.height() - shown.height()) * 0.5),
                             shown),
                      frame);
    return result;
}

// ffmpeg chooses the container of the joined file from its extension, so the staged name keeps the
// destination's suffix when that is plain ASCII letters and digits. An empty or unusual suffix
// falls back to m4a or mp4.
QString stagedExtension(const QString& destination, bool audioOnly) {
    const QString suffix = QFileInfo(destination).suffix();
    const bool plain = !suffix.isEmpty() && std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
        return c.unicode() < 128 && c.isLetterOrNumber();
    });
    if (plain)
        return suffix;
    return audioOnly ? QStringLiteral("m4a") : QStringLiteral("mp4");
}

// Parameters are taken by value so that they live in the coroutine's frame across every
// suspension; clip below is a reference into that copy of the request. Cancellation is checked
// after each awaited stage, and an exception on any path removes the staged file through its
// owner.
QCoro::Task<void> exportFragment(VideoSpeedPreparation::Request request, QString destination,
                                 QString ffmpeg, QString ffprobe, std::optional<QSizeF> canvas,
                                 std::vector<QUrl> retaining, Renderers renderers,
                                 std::function<void(double)> onProgress,
                                 CancellationTokenPtr token) {
    const auto progress = [&onProgress](double value) {
        if (onProgress)
            onProgress(value);
    };
    const ClipSegment& clip = request.clip;
    const QStringList sources = sourcesOf(request, retaining);
    protect(destination, sources);
    const StagedFile staged(
        stagedBeside(destination, StagedPrefixes::speedOutput,
                     clip.audioOnly ? QStringLiteral("m4a") : QStringLiteral("mp4")));
    const WorkFolder work = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-SpeedExport-"));

    // Preparation reports from 0 to 1 and is squeezed into the first 0.3 of the whole, clamped so
    // that an overshoot cannot reach into the encoding's share.
    QCoro::Task<VideoSpeedPreparation::Prepared> preparing = VideoSpeedPreparation::prepare(
        request, ffmpeg, ffprobe, retaining,
        [onProgress](double p) {
            if (onProgress)
                onProgress(0.3 * std::clamp(p, 0.0, 1.0));
        },
        token);
    const VideoSpeedPreparation::Prepared prepared = co_await std::move(preparing);
    token->checkCancellation();

    // The clip's bounds are in source time; the clock turns them into the stretch of output time
    // they occupy after retiming.
    const VideoSpeedClock::Interval range = prepared.clock.outputRange(clip.start, clip.end);
    const std::int64_t from = av::MediaTime::ticks(range.start);
    // Subtracting the two converted ends, instead of converting the difference, makes from plus
    // length land exactly on the tick of the range's end.
    const std::int64_t length = av::MediaTime::ticks(range.end) - from;
    // The negated comparison also rejects a NaN, and the second test catches a range so short that
    // both ends fall on the same tick.
    if (!(range.end - range.start > 0) || length <= 0)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    // From here on the cut has its own timeline beginning at zero, which is why the drawing code
    // below adds the output start back before asking the clock.
    const VideoMediaComposition::Prepared cut = prepared.media.sliced({from, length}, token);
    const QSize size = renderSize(request, canvas);
    // A tracked zoom measured on another canvas would be left out of every frame.
    if (!clip.audioOnly && FragmentEffectQueries::anyZoomTrackingIncompatible(
                               clip.autoZooms.vector(), std::nullopt, clip.verticalReframe))
        throw VideoAutoZoomTrackingError();

    // Prepared at the final canvas size, since they are drawn after the frame has been fitted.
    // Stays null for sound alone.
    std::shared_ptr<const VideoSpeedSubtitleFrames> subtitles;
    if (!clip.audioOnly) {
        QCoro::Task<std::shared_ptr<const VideoSpeedSubtitleFrames>> drawing =
            VideoSpeedSubtitleFrames::prepare(clip.subtitles, clip.start, clip.end, size.width(),
                                              size.height(), work.path(), token);
        subtitles = co_await std::move(drawing);
        token->checkCancellation();
    }

    Render render;
    render.audioOnly = clip.audioOnly;
    render.size = size;
    render.length = length;
    render.frameDuration =
        cut.frameDuration > 0 ? cut.frameDuration : av::MediaTime::ticksPerSecond / 30;
    render.decoderThreads = decoderThreads(request, !cut.mediaTrackIDs.empty());
    render.ffmpeg = ffmpeg;
    render.destination = destination;
    render.staged = staged.path();
    render.composition = cut.asset;
    // The volume ramps were written on the whole composition's output time, so they are shifted by
    // the same range as the cut to stay in step with its tracks.
    render.mix = VideoSpeedAudioMixRetiming::rebased(prepared.audioMix, {from, length},
                                                     std::nullopt, token.get());
    // Decided by the tracks the cut really has. A video clip without any is exported silent, while
    // a sound-only clip has nothing left to write and fails.
    render.hasAudio = std::any_of(
        cut.asset.tracks().begin(), cut.asset.tracks().end(),
        [](const av::CompositionTrack& track) { return track.type == av::MediaType::audio; });
    if (!render.hasAudio && clip.audioOnly)
        throw MorvaneError(MorvaneError::Case::videoNotPlayable);
    if (!clip.audioOnly) {
        const VideoSpeedRenderContext context(prepared.clock, SpeedRenderObjects::of(clip));
        const FrameRenderer effects = renderers ? renderers(clip) : FrameRenderer();
        const QSize source(request.width, request.height);
        const double outputStart = range.start;
        // Draws one frame in a fixed order: effects on the base picture, fitting to the canvas,
        // subtitles on top.
        auto state = std::make_shared<MediaRenderState>(
            [context, effects, source, outputStart, size,
             subtitles](const QImage& base, const std::map<QUuid, QImage>& frames,
                        const std::map<QUuid, QImage>& images, double time) {
                EffectFrame frame;
                // Goes from the cut's time to whole output time and then to source time. With an
                // output start of 4 s, the frame at 1.5 s asks for the source time of output
                // second 5.5. Object times are derived from that result.
                frame.time = context.sourceTime(time + outputStart);
                frame.objectTimes = context.objectTimes(frame.time);
                frame.sourceSize = source;
                frame.mediaFrames = frames;
                frame.mediaImages = images;
                frame.rendersFinalCanvas = true;
                QImage drawn = fitted(effects ? effects(base, frame) : base, size);
                // Coming after the fit, the subtitles keep their canvas size and are not scaled
                // along with the picture.
                return subtitles ? subtitles->image(std::move(drawn), frame.time) : drawn;
            });
        render.video = cut.videoComposition(QSizeF(size), std::move(state));
        // Without effects, overlays or a canvas of another size, a frame outside the subtitles
        // is the source's picture itself.
        if (!effects && cut.mediaTrackIDs.empty() && size == source) {
            render.baseTrack = cut.baseTrackID;
            // Runs for each output frame, with the cut's time in ticks, and applies the same shift
            // by the output start as the drawing code so that both agree on which subtitles are
            // showing.
            render.untouched = [context, outputStart, subtitles,
                                shown = cut.baseRanges](std::int64_t time) {
                // Outside the base ranges the main track has no picture to pass on, so that frame
                // has to be composed.
                if (std::none_of(shown.begin(), shown.end(), [time](const av::TimeRange& range) {
                        return range.contains(time);
                    }))
                    return false;
                return !subtitles || !subtitles->drawsAt(context.sourceTime(
                                         av::MediaTime::seconds(time) + outputStart));
            };
        }
    }

    progress(0.3);
    QCoro::Task<bool> encoding = runOnWorker([render, onProgress, token] {
        const auto progress = [&onProgress](double value) {
            if (onProgress)
                onProgress(value);
        };
        return encode(render, progress, token);
    });
    co_await std::move(encoding);
    token->checkCancellation();

    // Encoding can take long, so the sources are validated again before anything replaces the
    // destination. If either check throws, the staged file is discarded and the destination stays
    // as it was.
    request.validateSources();
    protect(destination, sources);
    publish(staged.path(), destination);
    progress(1.0);
}

// Computes the length from the clock alone, without preparing or rendering anything. A 10 s clip
// at a steady double rate lasts 5 s.
double outputDuration(const VideoSpeedPreparation::Request& request) {
    const VideoSpeedClock clock(request.duration, request.clip.speedEffects.vector());
    const VideoSpeedClock::Interval range = clock.outputRange(request.clip.start, request.clip.end);
    return range.end - range.start;
}

// Writes a file and a duration line per part, stopping at the shorter list. Names go between
// single quotes unescaped, so they must not contain one; exportJoined passes only names it builds
// itself, such as part-0.mp4.
QString joinList(const std::vector<QString>& names, const std::vector<double>& durations) {
    QString text = QStringLiteral("ffconcat version 1.0\n");
    for (std::size_t i = 0; i < names.size() && i < durations.size(); ++i)
        text += QStringLiteral("file '") + names[i] + QStringLiteral("'\nduration ") +
                FFmpegExporter::number(durations[i]) + u'\n';
    return text;
}

// The later -c:a overrides -c copy for sound alone: video packets are copied unchanged, while the
// sound is encoded anew into one continuous AAC stream. -safe 1 accepts only plain relative names,
// and -t ends the output at the summed duration.
QStringList joinArguments(const QString& list, double total, const QString& output) {
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-y"),
            QStringLiteral("-copyts"),
            QStringLiteral("-f"),
            QStringLiteral("concat"),
            QStringLiteral("-safe"),
            QStringLiteral("1"),
            QStringLiteral("-i"),
            list,
            QStringLiteral("-t"),
            FFmpegExporter::number(total),
            QStringLiteral("-map"),
            QStringLiteral("0"),
            QStringLiteral("-c"),
            QStringLiteral("copy"),
            QStringLiteral("-c:a"),
            QStringLiteral("aac"),
            QStringLiteral("-b:a"),
            QStringLiteral("192k"),
            QStringLiteral("-ar"),
            QStringLiteral("48000"),
            QStringLiteral("-ac"),
            QStringLiteral("2"),
            QStringLiteral("-movflags"),
            QStringLiteral("+faststart"),
            output};
}

// Exports the requests one after another, all on the same width and height, because the join
// copies the video stream and needs parts of matching format.
QCoro::Task<void> exportJoined(std::vector<VideoSpeedPreparation::Request> requests,
                               QString destination, int width, int height, QString ffmpeg,
                               QString ffprobe, bool normalizeAudio, std::vector<QUrl> retaining,
                               Renderers renderers, std::function<void(double)> onProgress,
                               CancellationTokenPtr token) {
    // Must come first, as the front request is read below to choose the staged file's type.
    if (requests.empty())
        throw MorvaneError(MorvaneError::Case::invalidRange);
    // Collects the sources of all requests, so the destination cannot overwrite material that a
    // later part still needs. The retained files are added once, after the loop.
    QStringList sources;
    for (const VideoSpeedPreparation::Request& request : requests)
        sources += sourcesOf(request, {});
    for (const QUrl& url : retaining)
        sources += url.toLocalFile();
    protect(destination, sources);
    const WorkFolder work = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-SpeedJoin-"));
    const bool audioOnly = requests.front().clip.audioOnly;
    const StagedFile staged(stagedBeside(destination, StagedPrefixes::speedJoinOutput,
                                         stagedExtension(destination, audioOnly)));

    const std::size_t count = requests.size();
    std::vector<QString> names;
    std::vector<double> durations;
    for (std::size_t i = 0; i < count; ++i) {
        const VideoSpeedPreparation::Request& request = requests[i];
        const QString part = work.filePath(
            QStringLiteral("part-%1.%2")
                .arg(i)
                .arg(request.clip.audioOnly ? QStringLiteral("m4a") : QStringLiteral("mp4")));
        QCoro::Task<void> exporting = exportFragment(
            request, part, ffmpeg, ffprobe, QSizeF(width, height), retaining, renderers,
            [onProgress, i, count](double p) {
                // Parts share the first 0.85 equally and the rest is left for the join. With four
                // parts, the second one half done reports (0.5 + 1) / 4 * 0.85, about 0.319.
                if (onProgress)
                    onProgress((std::clamp(p, 0.0, 1.0) + double(i)) / double(count) * 0.85);
            },
            token);
        co_await std::move(exporting);
        token->checkCancellation();
        // Taken from the clock and not measured from the part, so each part starts in the joined
        // file where the retimed timeline puts it.
        const double duration = outputDuration(request);
        if (normalizeAudio) {
            const QString normalized = work.filePath(QStringLiteral("normalized-%1.mkv").arg(i));
            QCoro::Task<void> levelling =
                AudioLoudnessNormalizer::normalize(ffmpeg, part, normalized, duration, {}, token);
            co_await std::move(levelling);
            token->checkCancellation();
            // Only the file name is listed: the list lies in the same work folder, and ffmpeg
            // resolves relative names against the list's location.
            names.push_back(QFileInfo(normalized).fileName());
        } else {
            names.push_back(QFileInfo(part).fileName());
        }
        durations.push_back(duration);
    }
    const QString list = work.filePath(QStringLiteral("join.ffconcat"));
    {
        // commit() puts the finished list in place at once, so ffmpeg never sees a partly written
        // one. Failing to open, write or commit ends the export.
        QSaveFile file(list);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(joinList(names, durations).toUtf8()) < 0 || !file.commit())
            throw FileSystemError(list, file.errorString());
    }
    const double total = std::accumulate(durations.begin(), durations.end(), 0.0);
    QCoro::Task<ProcessResult> joining =
        ProcessRunner::run(ffmpeg, joinArguments(list, total, staged.path()), token);
    const ProcessResult result = co_await std::move(joining);
    // A non-zero exit carries ffmpeg's own error text into the exception, and the incomplete
    // staged file is removed as the coroutine unwinds.
    if (result.terminationStatus != 0)
        throw MorvaneError::processFailed(QStringLiteral("ffmpeg"), result.terminationStatus,
                                          result.standardErrorString());
    token->checkCancellation();
    // Every request is validated again, because the sources of the first parts may have changed
    // while the later ones were rendered.
    for (const VideoSpeedPreparation::Request& request : requests)
        request.validateSources();
    protect(destination, sources);
    publish(staged.path(), destination);
    if (onProgress)
        onProgress(1.0);
}

} // namespace morvane::VideoSpeedExport
