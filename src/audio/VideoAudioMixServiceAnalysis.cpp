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
#include "tools/FFmpegExporter.h"
#include "tools/FileSystemError.h"
#include "tools/ProcessRunner.h"
#include "tools/ScopeExit.h"
#include "tools/StagedOutput.h"
#include "tools/StagedPrefixes.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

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
    const VideoAudioRMSKey recordKey{2, identity(originalPath), stream, duration};
    const QString key = hash(Json(recordKey));
    if (std::optional<VideoAudioRMS> cached = VideoAudioRMSCache::shared().find(key))
        co_return std::move(*cached);
    const QString cachePath =
        QDir(directory).filePath(QStringLiteral("rms-") + key + QStringLiteral(".json"));
    if (std::optional<VideoAudioRMS> stored = storedCurve(cachePath, duration)) {
        VideoAudioRMSCache::shared().store(key, *stored);
        co_return std::move(*stored);
    }
    const std::int64_t count = rmsWindowCount(duration);
    if (count > maximumRMSWindows)
        throw VideoAudioMixError(
            QStringLiteral("Основная дорожка слишком длинная для анализа RMS одним диапазоном. "
                           "Разделите видео на части."));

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
    writeCurve(cachePath, result);
    VideoAudioRMSCache::shared().store(key, result);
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
