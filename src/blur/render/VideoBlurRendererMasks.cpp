// The mask sequences of VideoBlurRenderer: object and text masks as PNG pictures ffmpeg reads.

#include "blur/render/MaskOverlayError.h"
#include "blur/render/VideoBlurRenderer.h"

#include "platform/Uuid.h"
#include "platform/image/FastPng.h"
#include "tools/ConcatList.h"
#include "tools/FFmpegExporter.h"
#include "tools/FileSystemError.h"
#include "tools/TrackingFrameTimeline.h"
#include "tracking/BlurMaskPlacement.h"
#include "tracking/DecodedMask.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <tuple>

namespace morvane::VideoBlurRenderer {
namespace {

// Limits of one sequence.
constexpr std::int64_t maximumFramePixels = 67108864;
constexpr double maximumSpan = 600.000000001;
constexpr std::size_t maximumMaskFrames = 18000;
constexpr double gridRate = 30;
constexpr double timeTolerance = 1e-9;

const QString badInput = QStringLiteral(
    "Не удалось подготовить маску: проверьте диапазон и размер кадра (до 64 мегапикселей).");
const QString tooLong = QStringLiteral(
    "Одна маска экспорта ограничена 10 минутами. Разделите длинный эффект на несколько "
    "фрагментов.");
const QString notCovered =
    QStringLiteral("Маска не покрывает выбранный диапазон. Повторите анализ объекта или текста.");
const QString noMemory = QStringLiteral("Не удалось выделить память для маски экспорта.");
const QString noFrameTimes =
    QStringLiteral("Для переноса маски нужны точные времена исходных кадров.");
const QString damaged =
    QStringLiteral("PNG маски повреждён или не поддерживается. Повторите анализ.");
const QString tooManyFrames = QStringLiteral("Экспорт маски ограничен 18 000 кадрами без "
                                             "прореживания. Разделите эффект на несколько "
                                             "фрагментов.");
const QString notEncoded = QStringLiteral("Не удалось создать PNG маски экспорта.");
const QString notSaved = QStringLiteral("PNG маски экспорта не сохранён.");

// A placed mask: the mask sample's time, then the unclipped and the clipped pixel rectangles: a
// mask that stays in place is written once. The time compares as a number, so −0 and +0 are
// one key.
using MaskFrameKey = std::tuple<double, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                std::int64_t, std::int64_t, std::int64_t, std::int64_t>;

// One entry of the sequence: when it starts on the output axis and the time its mask is read at.
struct FrameEntry {
    double time = 0;
    double sampleTime = 0;
};

// Writes the grey picture as an 8-bit grey PNG, fast rather than small: the pictures live only
// as long as the export.
void writeMask(const QImage& picture, const QString& path) {
    const QByteArray data = image::fastPng(picture);
    if (data.isEmpty())
        throw MaskOverlayError(notEncoded);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() ||
        !file.flush())
        throw MaskOverlayError(notSaved);
}

// One distinct placed mask to write, its picture still encoded (shared with its sample) until
// a worker draws it.
struct MaskFrame {
    QString path;
    QRectF unclipped;
    QRectF clipped;
    QByteArray png;
};

// Draws and writes the frames on a pool of their own (the caller may hold a worker of the shared
// pool), each worker taking the next frame not yet taken; `token` is checked before every frame.
// The first failure stops the others before their next frame and is thrown once all have
// stopped; the frames written by then stay.
void writeFrames(const std::vector<MaskFrame>& frames, int width, int height,
                 const CancellationToken& token) {
    if (frames.empty())
        return;
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> stopped = false;
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            QImage picture(width, height, QImage::Format_Grayscale8);
            if (picture.isNull())
                throw MaskOverlayError(noMemory);
            for (std::size_t k = next++; k < frames.size() && !stopped; k = next++) {
                token.checkCancellation();
                const MaskFrame& frame = frames[k];
                const QImage mask = decodedMask(frame.png);
                if (mask.isNull())
                    throw MaskOverlayError(damaged);
                picture.fill(0);
                BlurMaskPlacement::draw(picture, frame.unclipped, frame.clipped, mask);
                writeMask(picture, frame.path);
            }
        } catch (...) {
            stopped = true;
            const std::lock_guard lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    const int workers = int(std::min<std::size_t>(
        std::size_t(std::max(QThread::idealThreadCount(), 1)), frames.size()));
    {
        QThreadPool pool;
        pool.setMaxThreadCount(workers);
        for (int k = 0; k < workers; ++k)
            pool.start(work);
        pool.waitForDone();
    }
    if (failure)
        std::rethrow_exception(failure);
}

std::int64_t wholePixel(double value) {
    return std::isfinite(value) ? std::llround(value) : 0;
}

// The frame entries: without a projection the range's ends, the active span's ends, the 30 per
// second grid while the region moves and every mask sample inside, sorted and merged within
// the tolerance; with one, one entry per exact source frame, framed by the range's ends.
std::vector<FrameEntry> frameEntries(const VideoBlurRegion& region, double start, double end,
                                     double a, double b, bool active,
                                     const std::optional<std::vector<TrackingFrameStamp>>& stamps) {
    std::vector<FrameEntry> entries;
    if (region.trackingProjection) {
        if (!stamps)
            throw MaskOverlayError(noFrameTimes);
        for (const TrackingFrameStamp& stamp : *stamps)
            entries.push_back({start + stamp.commandTime, stamp.time});
        if (entries.empty() || entries.front().time != start)
            entries.insert(entries.begin(), {start, start});
        entries.push_back({end, end});
        return entries;
    }
    std::vector<double> times{start, end};
    if (active) {
        times.push_back(a);
        times.push_back(b);
        if ((region.samples && !region.samples->empty()) || !region.manualKeys.empty()) {
            const auto count = static_cast<std::int64_t>(std::ceil((b - a) * gridRate));
            for (std::int64_t k = 0; k < count; ++k)
                if (const double t = a + double(k) / gridRate; t < b)
                    times.push_back(t);
        }
        if (region.maskSamples)
            for (const VideoBlurMaskSample& sample : *region.maskSamples)
                if (a < sample.time && sample.time < b)
                    times.push_back(sample.time);
    }
    std::sort(times.begin(), times.end());
    for (const double t : times)
        if (entries.empty() || t > entries.back().time + timeTolerance)
            entries.push_back({t, t});
    return entries;
}

} // namespace

QString maskListPath(const QString& directory, const QUuid& id) {
    return QDir(directory).filePath(QStringLiteral("mask-") + Uuid::text(id) +
                                    QStringLiteral(".ffconcat"));
}

QString maskOverlay(const VideoBlurRegion& region, double start, double end, int width, int height,
                    const QString& directory,
                    const std::optional<std::vector<TrackingFrameStamp>>& frameTimes,
                    const CancellationToken& token) {
    const bool masked = region.mode == VideoBlurMode::object || region.mode == VideoBlurMode::text;
    if (!masked || !region.isValid() || !std::isfinite(start) || start < 0 || !std::isfinite(end) ||
        !(end > start) || width < 1 || width > maximumFrameSide || height < 1 ||
        height > maximumFrameSide ||
        std::int64_t(width) * std::int64_t(height) > maximumFramePixels)
        throw MaskOverlayError(badInput);
    token.checkCancellation();

    const double a = std::max(start, region.start);
    const double b = std::min(region.end, end);
    const bool active = a < b && region.enabled;
    if (active) {
        if (b - a > maximumSpan)
            throw MaskOverlayError(tooLong);
        if (!region.hasMaskCoverage(a, b))
            throw MaskOverlayError(notCovered);
    }

    QImage frame(width, height, QImage::Format_Grayscale8);
    if (frame.isNull())
        throw MaskOverlayError(noMemory);
    if (!QDir().mkpath(directory))
        throw FileSystemError(directory, QStringLiteral("the folder cannot be created"));
    const QDir folder(directory);
    const QString id = Uuid::text(region.id);
    const QString blank = QStringLiteral("mask-") + id + QStringLiteral("-blank.png");
    frame.fill(0);
    writeMask(frame, folder.filePath(blank));

    const std::vector<FrameEntry> entries =
        frameEntries(region, start, end, a, b, active, frameTimes);
    std::map<MaskFrameKey, QString> written;
    // The distinct frames, drawn once the entries are known; a failure on the way stops the
    // entries there, and the frames before it are still written.
    std::vector<MaskFrame> frames;
    std::exception_ptr failure;
    // The list's entries: file names and durations, consecutive equal files merged.
    std::vector<std::pair<QString, double>> shown;
    try {
        for (std::size_t k = 0; k + 1 < entries.size(); ++k) {
            token.checkCancellation();
            const double duration = entries[k + 1].time - entries[k].time;
            const double z = entries[k].sampleTime;
            QString name = blank;
            const std::optional<VideoBlurMaskSample> sample =
                active && region.isActive(z) && a <= z && z < b ? region.maskSample(z)
                                                                : std::nullopt;
            if (sample && sample->png) {
                const QRectF unclipped = region.pixelRect(width, height, z, false, false);
                QRectF clipped = region.pixelRect(width, height, z, false, true);
                if (clipped.isEmpty() || clipped.isNull())
                    clipped = QRectF(0, 0, 0, 0);
                if (!usable(unclipped))
                    throw MaskOverlayError(damaged);
                const MaskFrameKey key{sample->time,
                                       wholePixel(unclipped.x()),
                                       wholePixel(unclipped.y()),
                                       wholePixel(unclipped.width()),
                                       wholePixel(unclipped.height()),
                                       wholePixel(clipped.x()),
                                       wholePixel(clipped.y()),
                                       wholePixel(clipped.width()),
                                       wholePixel(clipped.height())};
                if (const auto found = written.find(key); found != written.end()) {
                    name = found->second;
                } else {
                    if (written.size() >= maximumMaskFrames)
                        throw MaskOverlayError(tooManyFrames);
                    name = QStringLiteral("mask-") + id + u'-' + QString::number(written.size()) +
                           QStringLiteral(".png");
                    frames.push_back({folder.filePath(name), unclipped, clipped, *sample->png});
                    written.emplace(key, name);
                }
            }
            if (!shown.empty() && shown.back().first == name)
                shown.back().second += duration;
            else
                shown.emplace_back(name, duration);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    writeFrames(frames, width, height, token);
    if (failure)
        std::rethrow_exception(failure);

    const bool projected = region.trackingProjection.has_value();
    const QString rate = projected ? QStringLiteral("1000000") : QStringLiteral("1000");
    std::vector<ConcatList::Entry> list;
    for (const auto& [name, duration] : shown)
        list.push_back(
            {name,
             projected ? TrackingFrameTimeline::number(duration) : FFmpegExporter::number(duration),
             rate});
    list.push_back({blank, std::nullopt, rate});
    const QString path = maskListPath(directory, region.id);
    ConcatList::write(path, list);
    return path;
}

} // namespace morvane::VideoBlurRenderer
