#include "subtitles/SubtitleBurnInLayer.h"

#include "core/FragmentExportError.h"
#include "platform/WorkerTask.h"
#include "subtitles/SubtitleRenderer.h"
#include "tools/AtomicFile.h"
#include "tools/ConcatList.h"
#include "tools/FFmpegExporter.h"

#include <QDir>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <tuple>

namespace morvane::SubtitleBurnInLayer {

namespace {

const QString blankName = QStringLiteral("blank.png");

// The times inside a line at which its picture may change.
std::vector<double> changePoints(const SubtitleCue& cue, const SubtitleStyle& style) {
    const bool wordMode = style.displayMode == SubtitleDisplayMode::word;
    if (!style.highlightWords && !wordMode)
        return {};
    std::vector<double> points;
    for (const SubtitleWord& word : cue.presentationWords(style)) {
        points.push_back(word.start);
        if (!wordMode)
            continue;
        points.push_back(word.end);
        // The spring settles within 0.25 s; eight samples of it, every 1/30 s at full length.
        const double h = style.wordSpring ? 0.5 : 1.0;
        const double u = style.wordExitSpring ? std::min((word.end - word.start) * h, 0.25) : 0.25;
        for (int k = 1; k <= 8; ++k) {
            const double offset = k < 8 ? u * (2.0 * k) / 15 : u;
            if (style.wordSpring && word.start + offset < word.end)
                points.push_back(word.start + offset);
            if (style.wordExitSpring && word.end - offset > word.start)
                points.push_back(word.end - offset);
        }
    }
    return points;
}

QString cueName(std::size_t cue, std::size_t stretch) {
    return QStringLiteral("cue_%1_%2.png").arg(cue).arg(stretch);
}

} // namespace

std::vector<Stretch> stretches(const SubtitleTrack& track, double start, double end) {
    std::vector<Stretch> result;
    double cursor = start;
    for (std::size_t i = 0; i < track.cues.size(); ++i) {
        const SubtitleCue& cue = track.cues[i];
        if (!(start < cue.end && cue.start < end))
            continue;
        const double a = std::max(start, cue.start);
        const double b = std::min(cue.end, end);
        if (cursor < a)
            result.push_back({blankName, a - cursor, std::nullopt});
        std::vector<double> points{a};
        std::vector<double> inner = changePoints(cue, track.style);
        std::sort(inner.begin(), inner.end());
        inner.erase(std::unique(inner.begin(), inner.end()), inner.end());
        for (const double point : inner)
            if (a < point && point < b)
                points.push_back(point);
        points.push_back(b);
        for (std::size_t j = 0; j + 1 < points.size(); ++j) {
            const double length = points[j + 1] - points[j];
            const double at = points[j] + std::min(length * 0.5, 0.0000001);
            result.push_back({cueName(i, j), length, cue.displayContent(at, track.style)});
        }
        cursor = std::min(cue.end, end);
    }
    if (cursor < end)
        result.push_back({blankName, end - cursor, std::nullopt});
    return result;
}

namespace {

// A picture the workers draw: what it shows, and its file name.
struct Drawing {
    QString fileName;
    SubtitleDisplayContent content;
};

// Everything planned before the first picture is drawn.
struct Plan {
    QRect region;
    std::vector<Drawing> drawings;
    std::vector<ConcatList::Entry> entries;
};

// What makes two pictures of one track at one size differ.
using PictureKey = std::tuple<QString, qsizetype, qsizetype, double, double, double>;

// The rectangle `area` grown to even edges inside a W × H frame; never empty.
QRect evenRegion(const QRectF& area, int width, int height) {
    const QRectF inside = area.isEmpty() ? QRectF(0, 0, 2, 2) : area;
    const auto down = [](double value, int limit) {
        return std::clamp(int(std::floor(value / 2)) * 2, 0, limit);
    };
    const auto up = [](double value, int limit) {
        return std::clamp(int(std::ceil(value / 2)) * 2, 0, limit);
    };
    const int left = std::min(down(inside.left(), width), width - 1);
    const int top = std::min(down(inside.top(), height), height - 1);
    const int right = std::max(up(inside.right(), width), left + 1);
    const int bottom = std::max(up(inside.bottom(), height), top + 1);
    return QRect(left, top, right - left, bottom - top);
}

Plan planned(const SubtitleTrack& track, double start, double end, int width, int height,
             const QString& directory, const QString& rate, const CancellationToken& token) {
    const std::vector<Stretch> cut = stretches(track, start, end);
    // Text is measured once per distinct text; the pose is plain arithmetic.
    QHash<QString, QSizeF> sizes;
    std::vector<std::optional<SubtitleBoxGeometry>> geometries;
    QRectF area;
    for (const Stretch& stretch : cut) {
        token.checkCancellation();
        if (!stretch.content || stretch.content->text.isEmpty()) {
            geometries.emplace_back();
            continue;
        }
        const SubtitleDisplayContent& content = *stretch.content;
        auto size = sizes.find(content.text);
        if (size == sizes.end())
            size = sizes.insert(content.text,
                                SubtitleRenderer::textSize(content.text, track.style, width));
        geometries.push_back(SubtitleBoxGeometry::of(track.style, width, height, *size,
                                                     content.animationElapsed,
                                                     content.animationRemaining));
        area |= geometries.back()->drawnArea;
    }

    Plan plan;
    plan.region = evenRegion(area, width, height);
    AtomicFile::write(QDir(directory).filePath(blankName),
                      SubtitleRenderer::encodedPng(SubtitleRenderer::regionBitmap(
                          {}, track.style, width, height, plan.region)));
    for (const SubtitleCue& cue : track.cues)
        if (cue.typography && start < cue.end && cue.start < end)
            throw FragmentExportError(FragmentExportError::Case::burnedInSubtitles);

    std::map<PictureKey, QString> drawnAs;
    for (std::size_t k = 0; k < cut.size(); ++k) {
        const Stretch& stretch = cut[k];
        QString name = blankName;
        if (const auto& g = geometries[k]) {
            const SubtitleDisplayContent& content = *stretch.content;
            const std::optional<SubtitleTextRange> highlight =
                track.style.highlightWords ? content.highlightedRange : std::nullopt;
            const PictureKey key{content.text,
                                 highlight ? highlight->location : -1,
                                 highlight ? highlight->length : -1,
                                 g->pose.scale,
                                 g->pose.offset,
                                 g->pose.opacity};
            const auto [shared, added] = drawnAs.emplace(key, stretch.fileName);
            if (added)
                plan.drawings.push_back({stretch.fileName, content});
            name = shared->second;
        }
        plan.entries.push_back({name, FFmpegExporter::number(stretch.duration), rate});
    }
    plan.entries.push_back({blankName, std::nullopt, rate});
    return plan;
}

// Draws and writes every `stride`-th picture from `first`, until done, cancelled or `stopped`.
int drawShare(const std::vector<Drawing>& drawings, std::size_t first, std::size_t stride,
              const SubtitleTrack& track, int width, int height, const QRect& region,
              const QString& directory, const CancellationToken& token,
              std::atomic<bool>& stopped) {
    int drawn = 0;
    try {
        for (std::size_t i = first; i < drawings.size() && !stopped; i += stride) {
            token.checkCancellation();
            const SubtitleDisplayContent& content = drawings[i].content;
            const QImage picture = SubtitleRenderer::regionBitmap(
                content.text, track.style, width, height, region, content.highlightedRange,
                content.animationElapsed, content.animationRemaining);
            AtomicFile::write(QDir(directory).filePath(drawings[i].fileName),
                              SubtitleRenderer::encodedPng(picture));
            ++drawn;
        }
    } catch (...) {
        stopped = true;
        throw;
    }
    return drawn;
}

} // namespace

QCoro::Task<Layer> overlay(SubtitleTrack track, double start, double end, int width, int height,
                           QString directory,
                           std::optional<std::vector<TrackingFrameStamp>> frameTimes,
                           CancellationTokenPtr token) {
    const QString rate = frameTimes ? QStringLiteral("1000000") : QStringLiteral("1000");
    QCoro::Task<Plan> planning =
        runOnWorker([track, start, end, width, height, directory, rate, token] {
            return planned(track, start, end, width, height, directory, rate, *token);
        });
    const auto plan = std::make_shared<const Plan>(co_await std::move(planning));

    // Every worker starts at once and each takes every n-th picture, so lines of different
    // cost spread evenly; the first failure stops the others at their next picture.
    const std::size_t workers =
        std::clamp<std::size_t>(std::size_t(std::max(QThread::idealThreadCount(), 1)), 1,
                                std::max<std::size_t>(plan->drawings.size(), 1));
    const auto stopped = std::make_shared<std::atomic<bool>>(false);
    std::vector<QCoro::Task<int>> runs;
    for (std::size_t first = 0; first < workers; ++first)
        runs.push_back(
            runOnWorker([plan, first, workers, track, width, height, directory, token, stopped] {
                return drawShare(plan->drawings, first, workers, track, width, height, plan->region,
                                 directory, *token, *stopped);
            }));
    std::exception_ptr failure;
    for (QCoro::Task<int>& run : runs) {
        try {
            co_await run;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);

    const QString list = QDir(directory).filePath(QStringLiteral("subtitles.ffconcat"));
    QCoro::Task<int> listing = runOnWorker([plan, list] {
        ConcatList::write(list, plan->entries);
        return 0;
    });
    co_await std::move(listing);
    co_return Layer{list, plan->region};
}

} // namespace morvane::SubtitleBurnInLayer
