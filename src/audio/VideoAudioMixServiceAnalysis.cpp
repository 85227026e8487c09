// The level analysis of side chains: the 20 ms curve of one stream and its placement on the
// timeline.

#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioMixService.h"
#include "audio/VideoAudioRMSCache.h"
#include "audio/VideoAudioRMSKey.h"
#include "core/MorvaneError.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/PcmFile.h"
#include "platform/WorkerLanes.h"
#include "platform/WorkerTask.h"
#include "platform/av/FloatResampler.h"
#include "tools/FFmpegExporter.h"
#include "tools/FileSystemError.h"
#include "tools/ProcessRunner.h"
#include "tools/ScopeExit.h"
#include "tools/StagedOutput.h"
#include "tools/StagedPrefixes.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace morvane::VideoAudioMixService {

namespace {

// The largest cache file that is read back.
constexpr qint64 maximumCacheFileBytes = 67'108'864;
// Windows between progress reports and yields.
constexpr std::int64_t windowsPerReport = 256;
// The share of the progress that decoding takes.
constexpr double decodingShare = 0.7;

bool isValidCurve(const VideoAudioRMS& curve, double duration) {
    return curve.step == rmsStep && curve.duration == duration &&
           std::int64_t(curve.levels.size()) == rmsWindowCount(duration) &&
           std::all_of(curve.levels.begin(), curve.levels.end(),
                       [](float level) { return std::isfinite(level) && level >= 0; });
}

// The curve of a cache file, or none when the file is missing, too large, not a curve or not
// the curve asked for.
std::optional<VideoAudioRMS> storedCurve(const QString& path, double duration) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumCacheFileBytes)
        return std::nullopt;
    const QByteArray bytes = file.read(maximumCacheFileBytes + 1);
    if (bytes.size() > maximumCacheFileBytes)
        return std::nullopt;
    try {
        auto curve = decode<VideoAudioRMS>(
            parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
        if (isValidCurve(curve, duration))
            return curve;
    } catch (const JsonError&) {
    }
    return std::nullopt;
}

// A level as the double of its shortest decimal, so that the file stays short and reads back as
// the same 32-bit value.
double shortestValue(float level) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, level);
    double value = 0;
    std::from_chars(text, written.ptr, value);
    return value;
}

void writeCurve(const QString& path, const VideoAudioRMS& curve) {
    Json levels = Json::array();
    levels.get_ref<Json::array_t&>().reserve(curve.levels.size());
    for (const float level : curve.levels)
        levels.push_back(shortestValue(level));
    const Json object{{"step", curve.step}, {"duration", curve.duration}, {"levels", levels}};
    const std::string text = JsonWriter::write(object);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        throw FileSystemError(path, file.errorString());
}

QStringList decodingArguments(const QString& originalPath, std::int64_t stream, double duration,
                              int channels, const QString& output) {
    const QString seconds = FFmpegExporter::number(duration);
    // A mono stream is resampled before it is doubled onto two channels: the same samples for
    // half the resampling.
    const QString filter = QStringLiteral("aresample=16000:first_pts=0,") +
                           (channels == 1 ? QStringLiteral("pan=stereo|c0=c0|c1=c0,") : QString()) +
                           QStringLiteral("apad,atrim=duration=") + seconds;
    return pcmDecodingArguments(originalPath, stream, seconds, filter, 16'000, output);
}

// The levels of `count` consecutive 20 ms windows of a decoded file; windows past its end are 0.
// The file is read 256 windows at a time (one read per progress report) and measured window by
// window.
QCoro::Task<std::vector<float>> measureWindows(QString path, std::int64_t count,
                                               std::function<void(double)> onProgress,
                                               CancellationTokenPtr token) {
    std::vector<float> levels;
    levels.reserve(std::size_t(count));
    if (count == 0)
        co_return levels;
    PcmFile file = PcmFile::open(path);
    const auto window = std::max<std::int64_t>(std::llround(file.sampleRate() * rmsStep), 1);
    const int channels = file.channels();
    std::vector<float> buffer;
    try {
        buffer.resize(std::size_t(window * windowsPerReport * channels));
    } catch (const std::bad_alloc&) {
        throw VideoAudioMixError(QStringLiteral("Не удалось выделить буфер анализа звука."));
    }
    std::int64_t buffered = 0;
    std::int64_t used = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        token->checkCancellation();
        if (i % windowsPerReport == 0) {
            buffered = file.read(buffer.data(), window * windowsPerReport);
            used = 0;
        }
        const std::int64_t got = std::min(window, buffered - used);
        const float* samples = buffer.data() + used * channels;
        const std::size_t sampleCount = std::size_t(std::max<std::int64_t>(got, 0) * channels);
        used += window;
        double sum = 0;
        for (std::size_t k = 0; k < sampleCount; ++k) {
            const double sample = samples[k];
            sum += sample * sample;
        }
        levels.push_back(sampleCount == 0 ? 0.0f : float(std::sqrt(sum / double(sampleCount))));
        if (i % windowsPerReport == 0) {
            if (onProgress)
                onProgress(decodingShare + (1 - decodingShare) * double(i) / double(count));
            co_await yieldToOthers();
        }
    }
    co_return levels;
}

VideoAudioMixError tooManyWindows() {
    return VideoAudioMixError(
        QStringLiteral("Основная дорожка слишком длинная для анализа RMS одним диапазоном. "
                       "Разделите видео на части."));
}

// The curve of one stream of one file in the memory cache and as "rms-<key>.json".
class StoredCurve {
public:
    StoredCurve(const QString& originalPath, std::int64_t stream, double duration,
                const QString& directory)
        : key(hash(Json(VideoAudioRMSKey{2, identity(originalPath), stream, duration}))),
          path(QDir(directory).filePath(QStringLiteral("rms-") + key + QStringLiteral(".json"))),
          duration(duration) {}

    // The curve kept in memory, else a valid cache file's (then kept in memory too).
    std::optional<VideoAudioRMS> find() const {
        if (std::optional<VideoAudioRMS> cached = VideoAudioRMSCache::shared().find(key))
            return cached;
        std::optional<VideoAudioRMS> stored = storedCurve(path, duration);
        if (stored)
            VideoAudioRMSCache::shared().store(key, *stored);
        return stored;
    }

    void keep(const VideoAudioRMS& curve) const {
        writeCurve(path, curve);
        VideoAudioRMSCache::shared().store(key, curve);
    }

private:
    QString key;
    QString path;
    double duration;
};

// The rate of the files the analysis measures and of the raw renderings it may start from.
constexpr int analysisRate = 16'000;
constexpr int renderingRate = 48'000;

// The frames of the analysis file: what "apad,atrim=duration=<seconds>" keeps, the seconds
// written to the microsecond and rounded to the nearest frame.
std::int64_t analysisFrames(double duration) {
    const std::int64_t microseconds = std::llround(duration * 1e6);
    return (microseconds * (analysisRate / 1000) + 500) / 1000;
}

// The frames of one analysis window.
constexpr std::int64_t analysisWindow = std::int64_t(analysisRate * rmsStep);

// The levels of consecutive 20 ms windows of an analysis file (stereo at 16 kHz) over its frames
// [start, end), start on a window's bound, measured as measureWindows() measures them. The
// frames come block by block from `start` on (a mono stream's frames once, counted on both
// channels); those missing before `end` are silence.
class WindowMeter {
public:
    WindowMeter(std::int64_t start, std::int64_t end) : position(start), end(end) {}

    void add(const float* interleaved, std::int64_t frames, int channels) {
        const std::int64_t used = std::max<std::int64_t>(std::min(frames, end - position), 0);
        for (std::int64_t i = 0; i < used; ++i) {
            const float* frame = interleaved + i * channels;
            for (int c = 0; c < 2; ++c) {
                const double sample = frame[std::min(c, channels - 1)];
                sum += sample * sample;
            }
            if (++inWindow == analysisWindow)
                close();
        }
        position += used;
    }

    // The levels of `windows` windows: the last one holding sound averaged over the frames it
    // has, those past `end` 0.
    std::vector<float> finish(std::int64_t windows) {
        for (; position < end; ++position)
            if (++inWindow == analysisWindow)
                close();
        if (inWindow > 0)
            close();
        levels.resize(std::size_t(windows), 0.0f);
        return std::move(levels);
    }

private:
    void close() {
        levels.push_back(float(std::sqrt(sum / double(inWindow * 2))));
        sum = 0;
        inWindow = 0;
    }

    std::int64_t position;
    std::int64_t end;
    std::int64_t inWindow = 0;
    double sum = 0;
    std::vector<float> levels;
};

// Input frames of a rendering per analysis frame.
constexpr std::int64_t renderingRatio = renderingRate / analysisRate;
static_assert(renderingRate % analysisRate == 0);
// Analysis frames resampled before the first measured one: from the 17th frame on, a resampler
// started on a rendering frame that the ratio divides gives the frames of one started at the
// rendering's start.
constexpr std::int64_t resamplingLead = 64;

// The levels of windows [first, last) of the analysis of a stream, measured from its raw
// rendering (48 kHz stereo float, for a mono stream the same samples on both channels) brought
// to the analysis rate as ffmpeg's decoding does: the stream's own channels resampled, then a
// mono one doubled. The analysis file holds `frames` frames. Each range starts resampling
// shortly before its first window and goes on shortly past its last, so that ranges measured
// apart give the levels of the whole measured at once. Blocking; runs on a worker.
std::vector<float> renderingLevels(const QString& rendering, int channels, std::int64_t frames,
                                   std::int64_t first, std::int64_t last,
                                   const CancellationToken& token) {
    constexpr std::int64_t blockFrames = 65'536;
    const std::int64_t start = first * analysisWindow;
    const std::int64_t end = std::min(last * analysisWindow, frames);
    WindowMeter meter(start, end);
    if (start >= end)
        return meter.finish(last - first);
    PcmFile file = PcmFile::open(rendering);
    const int fileChannels = file.channels();
    const std::int64_t from = std::max<std::int64_t>(start - resamplingLead, 0);
    const std::int64_t inputEnd =
        end == frames ? file.frameCount()
                      : std::min(file.frameCount(), (end + resamplingLead) * renderingRatio);
    std::int64_t position = std::min(from * renderingRatio, inputEnd);
    file.seek(position);
    av::FloatResampler resampler(channels, renderingRate, analysisRate);
    std::vector<float> block(std::size_t(blockFrames * fileChannels));
    std::vector<float> own(std::size_t(blockFrames * channels));
    std::vector<float> resampled;
    std::int64_t skipped = start - from;
    const auto measure = [&](std::int64_t converted) {
        const std::int64_t skip = std::min(skipped, converted);
        skipped -= skip;
        meter.add(resampled.data() + skip * channels, converted - skip, channels);
    };
    while (position < inputEnd) {
        token.checkCancellation();
        const std::int64_t read =
            file.read(block.data(), std::min(blockFrames, inputEnd - position));
        if (read == 0)
            break;
        position += read;
        const float* input = block.data();
        if (channels != fileChannels) {
            for (std::int64_t i = 0; i < read; ++i)
                for (int c = 0; c < channels; ++c)
                    own[std::size_t(i * channels + c)] = block[std::size_t(i * fileChannels + c)];
            input = own.data();
        }
        measure(resampler.convert(input, read, resampled));
    }
    measure(resampler.flush(resampled));
    return meter.finish(last - first);
}

} // namespace

QStringList pcmDecodingArguments(const QString& path, std::int64_t stream, const QString& seconds,
                                 const QString& filter, int sampleRate, const QString& output) {
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-y"),
            QStringLiteral("-progress"),
            QStringLiteral("pipe:1"),
            QStringLiteral("-i"),
            path,
            QStringLiteral("-map"),
            QStringLiteral("0:") + QString::number(stream),
            QStringLiteral("-vn"),
            QStringLiteral("-sn"),
            QStringLiteral("-dn"),
            QStringLiteral("-t"),
            seconds,
            QStringLiteral("-af"),
            filter,
            QStringLiteral("-ar"),
            QString::number(sampleRate),
            QStringLiteral("-ac"),
            QStringLiteral("2"),
            QStringLiteral("-c:a"),
            QStringLiteral("pcm_f32le"),
            output};
}

QCoro::Task<VideoAudioRMS> rms(QString originalPath, std::int64_t stream, double duration,
                               QString ffmpeg, QString ffprobe, QString directory,
                               std::function<void(double)> onProgress, CancellationTokenPtr token) {
    const StoredCurve stored(originalPath, stream, duration, directory);
    if (std::optional<VideoAudioRMS> found = stored.find())
        co_return std::move(*found);
    const std::int64_t count = rmsWindowCount(duration);
    if (count > maximumRMSWindows)
        throw tooManyWindows();

    QDir().mkpath(directory);
    const QString decoded =
        StagedOutput::path(directory, StagedPrefixes::referenceAnalysis, QStringLiteral("caf"));
    const ScopeExit removeDecoded([&decoded] { QFile::remove(decoded); });
    const int channels = co_await audioChannelCount(originalPath, stream, ffprobe, token);
    std::function<void(double)> decodingProgress;
    if (onProgress)
        decodingProgress = [onProgress](double p) { onProgress(decodingShare * p); };
    const ProcessResult run = co_await ProcessRunner::run(
        ffmpeg, decodingArguments(originalPath, stream, duration, channels, decoded), token, {},
        duration, false, decodingProgress);
    if (run.terminationStatus != 0)
        throw VideoAudioMixError(QStringLiteral("Не удалось подготовить звук: ") +
                                 run.standardErrorString());
    token->checkCancellation();

    std::vector<float> levels = co_await measureWindows(decoded, count, onProgress, token);
    VideoAudioRMS result{rmsStep, duration, std::move(levels)};
    stored.keep(result);
    co_return result;
}

QCoro::Task<VideoAudioRMS> rmsFromRendering(QString originalPath, std::int64_t stream,
                                            double duration, QString ffmpeg, QString ffprobe,
                                            QString directory, CancellationTokenPtr token) {
    const StoredCurve stored(originalPath, stream, duration, directory);
    if (std::optional<VideoAudioRMS> found = stored.find())
        co_return std::move(*found);
    const std::int64_t count = rmsWindowCount(duration);
    VideoAudioClip whole;
    whole.sourcePath = originalPath;
    whole.sourceStreamIndex = stream;
    whole.sourceDuration = duration;
    whole.end = duration;
    const QString rendering =
        QDir(directory).filePath(QStringLiteral("raw-") + rawKey(whole) + QStringLiteral(".caf"));
    // The rendering holds the stream's own samples only when it kept the stream's rate and
    // channels.
    bool usable = count >= 1 && count <= maximumRMSWindows &&
                  isRawRendering(rendering, whole.audioFrameCount());
    int channels = 0;
    if (usable) {
        const double rate = co_await audioSampleRate(originalPath, stream, ffprobe, token);
        channels = co_await audioChannelCount(originalPath, stream, ffprobe, token);
        usable = rate == renderingRate && channels <= 2;
    }
    if (!usable) {
        QCoro::Task<VideoAudioRMS> decoding =
            rms(originalPath, stream, duration, ffmpeg, ffprobe, directory, {}, token);
        co_return co_await std::move(decoding);
    }
    // Measured in ranges of windows side by side (at most four), each written into its place.
    const std::int64_t frames = analysisFrames(duration);
    auto measuring = runOnWorker([rendering, channels, frames, count, token] {
        const std::int64_t ranges = std::int64_t(WorkerLanes::count(4));
        const std::int64_t windowsPerRange = (count + ranges - 1) / ranges;
        std::vector<float> levels(std::size_t(count), 0.0f);
        WorkerLanes::run(std::size_t(ranges), [&](std::size_t range, std::size_t) {
            const std::int64_t first = std::int64_t(range) * windowsPerRange;
            const std::int64_t last = std::min(first + windowsPerRange, count);
            if (first >= last)
                return;
            const std::vector<float> part =
                renderingLevels(rendering, channels, frames, first, last, *token);
            std::copy(part.begin(), part.end(), levels.begin() + first);
        });
        return levels;
    });
    std::vector<float> levels = co_await std::move(measuring);
    VideoAudioRMS result{rmsStep, duration, std::move(levels)};

    token->checkCancellation();
    stored.keep(result);
    co_return result;
}

QCoro::Task<VideoAudioRMS> placedReference(std::vector<VideoAudioClip> clips, double duration,
                                           QString ffmpeg, QString ffprobe, QString directory,
                                           CancellationTokenPtr token) {
    const std::int64_t count = rmsWindowCount(duration);
    if (count < 1 || count > maximumRMSWindows)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    std::vector<float> levels(std::size_t(count), 0.0f);
    const bool single = clips.size() == 1;
    for (const VideoAudioClip& clip : clips) {
        token->checkCancellation();
        const VideoAudioRMS source =
            co_await rms(clip.sourceURL().toLocalFile(), clip.sourceStreamIndex,
                         clip.sourceDuration, ffmpeg, ffprobe, directory, {}, token);
        const auto first =
            std::int64_t(std::max(0.0, std::min(std::ceil(clip.start / rmsStep), double(count))));
        const auto last = std::int64_t(std::min(std::ceil(clip.end / rmsStep), double(count)));
        const auto gain = float(clip.gain);
        for (std::int64_t i = first; i < last; ++i) {
            const double t = double(i) * rmsStep;
            if (t < clip.start || t >= clip.end)
                continue;
            const float v = source.level(t + clip.sourceOffset - clip.start) * gain;
            levels[std::size_t(i)] += single ? v : v * v;
        }
    }
    if (!single)
        for (float& level : levels)
            level = std::sqrt(level);
    co_return VideoAudioRMS{rmsStep, duration, std::move(levels)};
}

QCoro::Task<std::map<VideoAudioDuckingSource, VideoAudioRMS>>
alternateReferences(std::vector<VideoAudioClip> clips, std::vector<VideoAudioClip> candidates,
                    QString originalPath, std::map<std::int64_t, QString> originalReferences,
                    std::optional<std::set<std::int64_t>> originalStreamIndices, double duration,
                    QString ffmpeg, QString ffprobe, QString directory,
                    CancellationTokenPtr token) {
    std::set<VideoAudioDuckingSource> wanted;
    for (const VideoAudioClip& clip : clips)
        wanted.merge(clip.ducking.detectorSources());
    // A ducked clip never listens to itself, its own track or the primary soundtrack it is.
    const auto takenFromItself = [&clips](const VideoAudioDuckingSource& source,
                                          const auto& isOwner) {
        return std::any_of(clips.begin(), clips.end(), [&](const VideoAudioClip& clip) {
            return isOwner(clip) && clip.ducking.source == source;
        });
    };

    std::map<VideoAudioDuckingSource, VideoAudioRMS> result;
    using Kind = VideoAudioDuckingSource::Kind;
    for (const VideoAudioDuckingSource& source : sortedSources({wanted.begin(), wanted.end()})) {
        token->checkCancellation();
        std::optional<VideoAudioRMS> value;
        if (source.kind == Kind::originalStream) {
            const std::int64_t s = source.streamIndex;
            if (originalStreamIndices && !originalStreamIndices->contains(s))
                continue;
            const auto separate = originalReferences.find(s);
            const bool hasSeparate = separate != originalReferences.end();
            const QString path = hasSeparate ? separate->second : originalPath;
            const std::int64_t index = hasSeparate ? 0 : s;
            const std::vector<std::int64_t> present =
                co_await originalAudioStreamIndices(path, ffprobe, token);
            if (std::find(present.begin(), present.end(), index) == present.end())
                continue;
            value = co_await rms(path, index, duration, ffmpeg, ffprobe, directory, {}, token);
        } else {
            std::vector<VideoAudioClip> members;
            bool self = false;
            if (source.kind == Kind::track) {
                for (const VideoAudioClip& candidate : candidates)
                    if (candidate.logicalTrackID() == source.id && candidate.enabled)
                        members.push_back(candidate);
                self = takenFromItself(source, [&](const VideoAudioClip& clip) {
                    return clip.logicalTrackID() == source.id;
                });
            } else {
                const QUuid id =
                    source.kind == Kind::audioClip ? source.id : VideoAudioClip::primaryMixID();
                // The primary soundtrack is the first enabled candidate with its id.
                const bool primary = source.kind == Kind::primaryMix;
                const auto found = std::find_if(
                    candidates.begin(), candidates.end(),
                    [&](const VideoAudioClip& c) { return c.id == id && (!primary || c.enabled); });
                if (found != candidates.end() && found->enabled)
                    members.push_back(*found);
                self = takenFromItself(source,
                                       [&](const VideoAudioClip& clip) { return clip.id == id; });
            }
            if (members.empty() || self)
                continue;
            value = co_await placedReference(std::move(members), duration, ffmpeg, ffprobe,
                                             directory, token);
        }
        result.insert_or_assign(source, std::move(*value));
        std::int64_t total = 0;
        for (const auto& [key, curve] : result)
            total += std::int64_t(curve.levels.size());
        if (total > referenceLevelBudget)
            throw VideoAudioMixError(QStringLiteral(
                "Анализ выбранных источников сайдчейна превышает 64 МБ. Уменьшите длительность "
                "монтажа или количество разных источников."));
    }
    co_return result;
}

} // namespace morvane::VideoAudioMixService
