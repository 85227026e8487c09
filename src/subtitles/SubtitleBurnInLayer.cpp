/*
 * Turns a time range of a subtitle track into PNG pictures and a concat list that plays them.
 * Control runs in three steps: a worker cuts the range into stretches and plans them, several
 * workers draw the distinct pictures, and the list is written last. Planning has to finish before
 * drawing starts, because every picture is cropped to one region, and that region is the union of
 * what all stretches may cover. The finished plan is shared read-only between the drawing workers,
 * whose only common mutable state is a stop flag.
 */
#include "subtitles/SubtitleBurnInLayer.h"

#include "core/FragmentExportError.h"
#include "platform/WorkerTask.h"
#include "subtitles/SubtitleError.h"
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
    // Without highlighting or word mode the line looks the same from start to end, so it needs no
    // inner cuts.
    if (!style.highlightWords && !wordMode)
        return {};
    // The points are returned unsorted and may repeat or fall outside the visible part of the
    // line; the caller sorts, deduplicates and filters them.
    std::vector<double> points;
    for (const SubtitleWord& word : cue.presentationWords(style)) {
        points.push_back(word.start);
        if (!wordMode)
            continue;
        points.push_back(word.end);
        // The spring settles within 0.25 s; eight samples of it, every 1/30 s at full length.
        const double h = style.wordSpring ? 0.5 : 1.0;
        // With both springs on, the exit may take at most half of the word: a 0.3 s word gives u =
        // 0.15. With the exit spring alone it may take the whole word, so the same word gives
        // 0.25.
        const double u = style.wordExitSpring ? std::min((word.end - word.start) * h, 0.25) : 0.25;
        for (int k = 1; k <= 8; ++k) {
            // At u = 0.25 the offsets are 1/30, 2/30, … 7/30 s, and the eighth is u itself,
            // because 8/30 would overshoot the end of the spring. A shorter u squeezes the same
            // pattern.
            const double offset = k < 8 ? u * (2.0 * k) / 15 : u;
            // Samples that would reach the other end of a short word are dropped, so a spring adds
            // no cut outside its own word.
            if (style.wordSpring && word.start + offset < word.end)
                points.push_back(word.start + offset);
            if (style.wordExitSpring && word.end - offset > word.start)
                points.push_back(word.end - offset);
        }
    }
    return points;
}

// Plain lines and lines with styled blocks share this scheme. A line takes just one of the two
// paths, so its names do not clash.
QString cueName(std::size_t cue, std::size_t stretch) {
    return QStringLiteral("cue_%1_%2.png").arg(cue).arg(stretch);
}

} // namespace

// Collects candidate times without regard to order or range, then sorts them and keeps those far
// enough apart. The result has at least a and b, however short the span is.
std::vector<double> typographyBoundaries(std::span<const VideoTextOverlay> overlays,
                                         const SubtitleCue& cue, double a, double b) {
    // x, x + 1/30, x + 2/30, … below y.
    const auto steps = [](double x, double y, std::vector<double>& into) {
        // Each time is computed from x instead of by adding 1/30 repeatedly, so rounding errors do
        // not build up. Nothing is added when x is not below y.
        for (int n = 0; x + n / 30.0 < y; ++n)
            into.push_back(x + n / 30.0);
    };
    std::vector<double> taken;
    // The fade takes the last quarter of the whole line, at most 0.14 s: a 0.4 s line fades for
    // 0.1 s, a 2 s line for 0.14 s. It is measured on the full line, so a range that begins inside
    // the fade starts stepping at a.
    const double fadeStart = cue.end - std::min((cue.end - cue.start) * 0.25, 0.14);
    steps(std::max(a, fadeStart), b, taken);
    bool subject = false;
    for (const VideoTextOverlay& overlay : overlays) {
        // This is noted before the range test, so a block outside a…b that has a foreground still
        // brings in the mask samples below.
        subject = subject || overlay.foreground.has_value();
        if (!(overlay.start < b && overlay.end > a))
            continue;
        taken.push_back(overlay.start);
        taken.push_back(overlay.end);
        if (overlay.enterAnimation != VideoTextEnterAnimation::none) {
            const double settled = overlay.start + VideoTextOverlay::enterDuration;
            // Steps stop at whichever comes first: the end of the entry, the end of the block or
            // b.
            steps(std::max(a, overlay.start), std::min({settled, overlay.end, b}), taken);
            taken.push_back(settled);
        }
    }
    if (subject && cue.typography && cue.typography->foreground &&
        cue.typography->foreground->region.maskSamples)
        for (const VideoBlurMaskSample& sample : *cue.typography->foreground->region.maskSamples)
            taken.push_back(sample.time);
    std::sort(taken.begin(), taken.end());
    std::vector<double> result{a};
    // Comparing with the last kept time collapses close neighbours onto the earliest one. With a =
    // 1 and b = 2, the candidates 1.0005, 1.2, 1.2004 and 1.9995 leave 1, 1.2, 2.
    for (const double time : taken)
        if (a < time && time < b && time >= result.back() + 0.001 && time <= b - 0.001)
            result.push_back(time);
    result.push_back(b);
    return result;
}

namespace {

// The stretches of a line with styled word blocks over its visible part a…b.
void typographyStretches(const SubtitleCue& cue, std::size_t index, double a, double b,
                         const SubtitleStyle& style, const TypographyLayout& layout,
                         std::vector<Stretch>& into) {
    SubtitleRenderer::validateForeground(cue, a, b);
    // The blocks are laid out once for the line; the loop at the end only asks which of them show
    // at each sample. The caller has already checked that the line has typography.
    const std::vector<VideoTextOverlay> overlays = SubtitleRenderer::typographyOverlays(
        cue, style, layout.width, layout.height, cue.typography->foreground, layout.blockSize);
    // (boundary, sample): a picture shows from its boundary and is drawn at its sample.
    std::vector<std::pair<double, double>> points;
    if (!layout.frameTimes) {
        // The sample lies 1e-7 s past the boundary, so the picture is taken inside its stretch and
        // not on the edge where a block starts or ends. The cap at b covers a tiny last stretch.
        for (const double p : typographyBoundaries(overlays, cue, a, b))
            points.emplace_back(p, std::min(p + 0.0000001, b));
    } else {
        // The sample of this first point is provisional: a stamp that switches at a replaces it
        // below.
        points.emplace_back(a, a);
        for (const TrackingFrameStamp& stamp : *layout.frameTimes) {
            if (!(a <= stamp.time && stamp.time < b))
                continue;
            // The difference time − relativeTime shifts commandTime onto the track's clock. For
            // time 10.04, relativeTime 0.04 and commandTime 0.02 the picture switches at 10.02 but
            // is drawn as of 10.04.
            const double q = std::max(a, stamp.commandTime + stamp.time - stamp.relativeTime);
            // The test also catches a switching point that lies before the last one, so boundaries
            // taken from stamps never run backwards.
            if (q - points.back().first < 0.000001)
                points.back().second = stamp.time;
            else
                points.emplace_back(q, stamp.time);
        }
        points.emplace_back(b, b);
    }
    // The last point only closes the stretch before it; its sample is not used.
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        SubtitleTypographyFrame frame =
            SubtitleRenderer::typographyFrame(overlays, cue, points[k].second);
        const double length = points[k + 1].first - points[k].first;
        // k advances for blank stretches too, so the numbers in a line's file names can have gaps.
        if (frame.overlays.empty())
            into.push_back({blankName, length, std::nullopt, std::nullopt});
        else
            into.push_back({cueName(index, k), length, std::nullopt, std::move(frame)});
    }
}

} // namespace

std::vector<Stretch> stretches(const SubtitleTrack& track, double start, double end,
                               const std::optional<TypographyLayout>& typography) {
    std::vector<Stretch> result;
    // The cursor marks how far the range is already covered. Lines are taken in track order, so a
    // gap is found only if they are sorted by time.
    double cursor = start;
    for (std::size_t i = 0; i < track.cues.size(); ++i) {
        const SubtitleCue& cue = track.cues[i];
        // A line that merely touches the range, such as one ending exactly at start, is skipped.
        if (!(start < cue.end && cue.start < end))
            continue;
        const double a = std::max(start, cue.start);
        const double b = std::min(cue.end, end);
        if (cursor < a)
            result.push_back({blankName, a - cursor, std::nullopt, std::nullopt});
        if (cue.typography) {
            if (!typography)
                throw FragmentExportError(FragmentExportError::Case::burnedInSubtitles);
            typographyStretches(cue, i, a, b, track.style, *typography, result);
            cursor = std::min(cue.end, end);
            continue;
        }
        std::vector<double> points{a};
        std::vector<double> inner = changePoints(cue, track.style);
        std::sort(inner.begin(), inner.end());
        inner.erase(std::unique(inner.begin(), inner.end()), inner.end());
        // The strict comparisons drop points equal to a or b, which would otherwise produce
        // stretches of zero length.
        for (const double point : inner)
            if (a < point && point < b)
                points.push_back(point);
        points.push_back(b);
        for (std::size_t j = 0; j + 1 < points.size(); ++j) {
            const double length = points[j + 1] - points[j];
            // The content is read just after the cut, at 3.0000001 for a stretch starting at 3.
            // For stretches shorter than 2e-7 s the midpoint is used, so the sample does not slip
            // into the next one.
            const double at = points[j] + std::min(length * 0.5, 0.0000001);
            result.push_back(
                {cueName(i, j), length, cue.displayContent(at, track.style), std::nullopt});
        }
        cursor = std::min(cue.end, end);
    }
    // Fills the time after the last line, or the whole range when no line falls into it.
    if (cursor < end)
        result.push_back({blankName, end - cursor, std::nullopt, std::nullopt});
    return result;
}

namespace {

// A picture the workers draw: what it shows (a plain line's content, or styled word blocks),
// and its file name.
struct Drawing {
    QString fileName;
    SubtitleDisplayContent content;
    std::optional<SubtitleTypographyFrame> typography;
};

const QString typographyFailed = QStringLiteral("Не удалось сохранить оформление субтитров.");

// Everything planned before the first picture is drawn.
struct Plan {
    QRect region;
    // Holds the distinct pictures, while the entries follow the stretches in time and may name one
    // picture many times.
    std::vector<Drawing> drawings;
    std::vector<ConcatList::Entry> entries;
};

// What makes two pictures of one track at one size differ.
using PictureKey = std::tuple<QString, qsizetype, qsizetype, double, double, double>;

// The rectangle `area` grown to even edges inside a W × H frame; never empty.
QRect evenRegion(const QRectF& area, int width, int height) {
    // With nothing to draw, a 2 × 2 corner is used so that the blank picture still has a size.
    const QRectF inside = area.isEmpty() ? QRectF(0, 0, 2, 2) : area;
    // Edges move outwards to even numbers: 101.3 becomes 100 on the left and 300.2 becomes 302 on
    // the right. The clamp to the frame can leave an odd edge if the frame itself is odd.
    const auto down = [](double value, int limit) {
        return std::clamp(int(std::floor(value / 2)) * 2, 0, limit);
    };
    const auto up = [](double value, int limit) {
        return std::clamp(int(std::ceil(value / 2)) * 2, 0, limit);
    };
    // These limits keep at least one pixel when the area lies outside the frame. In a frame 1280
    // wide, an area starting at 1300 gives left 1279 and right 1280.
    const int left = std::min(down(inside.left(), width), width - 1);
    const int top = std::min(down(inside.top(), height), height - 1);
    const int right = std::max(up(inside.right(), width), left + 1);
    const int bottom = std::max(up(inside.bottom(), height), top + 1);
    return QRect(left, top, right - left, bottom - top);
}

Plan planned(const SubtitleTrack& track, double start, double end, int width, int height,
             const QString& directory, const QString& rate,
             const std::optional<std::vector<TrackingFrameStamp>>& frameTimes,
             const std::optional<TypographyPainter>& painter, const CancellationToken& token) {
    // Without a painter the layout stays empty, and cutting a line with styled blocks then throws.
    std::optional<TypographyLayout> layout;
    if (painter)
        layout = TypographyLayout{width, height, painter->blockSize, frameTimes};
    const std::vector<Stretch> cut = stretches(track, start, end, layout);
    // Text is measured once per distinct text; the pose is plain arithmetic.
    QHash<QString, QSizeF> sizes;
    // Runs parallel to the stretches, so blank, empty and styled ones also get an entry, an empty
    // one. The naming loop below relies on equal indices.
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
    // Styled blocks add the pixels each of their pictures may cover.
    for (const Stretch& stretch : cut) {
        if (!stretch.typography)
            continue;
        token.checkCancellation();
        // The painter is present here, since styled stretches exist only when a layout was built
        // from it. If it has no area function, the whole frame is assumed.
        area |= painter->area ? QRectF(painter->area(*stretch.typography, width, height))
                              : QRectF(0, 0, width, height);
    }

    Plan plan;
    plan.region = evenRegion(area, width, height);
    // Written only now because it must have the size of the final region. It is needed even when
    // lines fill the whole range, since the closing entry names it.
    AtomicFile::write(QDir(directory).filePath(blankName),
                      SubtitleRenderer::encodedPng(SubtitleRenderer::regionBitmap(
                          {}, track.style, width, height, plan.region)));

    std::map<PictureKey, QString> drawnAs;
    // A line's blocks that stay still share the picture of the stretch before.
    const SubtitleTypographyFrame* lastFrame = nullptr;
    QString lastFrameName;
    for (std::size_t k = 0; k < cut.size(); ++k) {
        const Stretch& stretch = cut[k];
        QString name = blankName;
        if (stretch.typography) {
            // The pointer refers into the constant list of stretches, which outlives this loop. A
            // blank stretch does not reset it, so an equal frame after a gap is shared too.
            if (lastFrame && *lastFrame == *stretch.typography) {
                name = lastFrameName;
            } else {
                plan.drawings.push_back({stretch.fileName, {}, stretch.typography});
                name = stretch.fileName;
                lastFrame = &*stretch.typography;
                lastFrameName = name;
            }
        } else if (const auto& g = geometries[k]) {
            const SubtitleDisplayContent& content = *stretch.content;
            const std::optional<SubtitleTextRange> highlight =
                track.style.highlightWords ? content.highlightedRange : std::nullopt;
            // A location of −1 stands for no highlight, which keeps it apart from a highlight at
            // position 0. Pose values are compared exactly, so samples of a moving spring stay
            // separate while settled ones can match.
            const PictureKey key{content.text,
                                 highlight ? highlight->location : -1,
                                 highlight ? highlight->length : -1,
                                 g->pose.scale,
                                 g->pose.offset,
                                 g->pose.opacity};
            // If the key is already present, emplace leaves the entry alone and returns it, so a
            // repeated text takes the file name of its first appearance and adds no drawing.
            const auto [shared, added] = drawnAs.emplace(key, stretch.fileName);
            if (added)
                plan.drawings.push_back({stretch.fileName, content});
            name = shared->second;
        }
        plan.entries.push_back({name, FFmpegExporter::number(stretch.duration), rate});
    }
    // The list ends on the blank picture, with no duration of its own.
    plan.entries.push_back({blankName, std::nullopt, rate});
    return plan;
}

// The PNG data of a picture of styled word blocks, cut to `region`.
QByteArray typographyPng(const Drawing& drawing, const TypographyPainter& painter, int width,
                         int height, const QRect& region) {
    const QImage picture =
        painter.image ? painter.image(*drawing.typography, width, height, region) : QImage();
    // A picture of another size would not fit the region's place in the frame, so it counts as a
    // failure just like a null one.
    if (picture.isNull() || picture.size() != region.size())
        throw SubtitleError(typographyFailed);
    try {
        return SubtitleRenderer::encodedPng(picture);
    } catch (const SubtitleError&) {
        throw SubtitleError(typographyFailed);
    }
}

// Draws and writes every `stride`-th picture from `first`, until done, cancelled or `stopped`.
int drawShare(const std::vector<Drawing>& drawings, std::size_t first, std::size_t stride,
              const SubtitleTrack& track, int width, int height, const QRect& region,
              const QString& directory, const std::optional<TypographyPainter>& painter,
              const CancellationToken& token, std::atomic<bool>& stopped) {
    int drawn = 0;
    try {
        // With 10 pictures and 4 workers, the worker with first = 1 draws 1, 5 and 9. A worker
        // that sees the flag returns its count normally; only the one that failed throws.
        for (std::size_t i = first; i < drawings.size() && !stopped; i += stride) {
            token.checkCancellation();
            if (drawings[i].typography) {
                AtomicFile::write(QDir(directory).filePath(drawings[i].fileName),
                                  typographyPng(drawings[i], *painter, width, height, region));
                ++drawn;
                continue;
            }
            const SubtitleDisplayContent& content = drawings[i].content;
            const QImage picture = SubtitleRenderer::regionBitmap(
                content.text, track.style, width, height, region, content.highlightedRange,
                content.animationElapsed, content.animationRemaining);
            AtomicFile::write(QDir(directory).filePath(drawings[i].fileName),
                              SubtitleRenderer::encodedPng(picture));
            ++drawn;
        }
    } catch (...) {
        // Cancellation arrives here as well, so one worker noticing it also halts the others.
        stopped = true;
        throw;
    }
    return drawn;
}

} // namespace

// The parameters are taken by value because a coroutine keeps them across its suspensions, where a
// reference to a caller's temporary could dangle.
QCoro::Task<Layer> overlay(SubtitleTrack track, double start, double end, int width, int height,
                           QString directory,
                           std::optional<std::vector<TrackingFrameStamp>> frameTimes,
                           CancellationTokenPtr token,
                           std::optional<TypographyPainter> typography) {
    const QString rate = frameTimes ? QStringLiteral("1000000") : QStringLiteral("1000");
    QCoro::Task<Plan> planning = runOnWorker(
        [track, start, end, width, height, directory, rate, frameTimes, typography, token] {
            return planned(track, start, end, width, height, directory, rate, frameTimes,
                           typography, *token);
        });
    const auto plan = std::make_shared<const Plan>(co_await std::move(planning));

    // Every worker starts at once and each takes every n-th picture, so lines of different
    // cost spread evenly; the first failure stops the others at their next picture.
    const std::size_t workers =
        std::clamp<std::size_t>(std::size_t(std::max(QThread::idealThreadCount(), 1)), 1,
                                std::max<std::size_t>(plan->drawings.size(), 1));
    // Owned jointly by the workers' lambdas, like the plan, so it lives as long as any of them
    // runs.
    const auto stopped = std::make_shared<std::atomic<bool>>(false);
    std::vector<QCoro::Task<int>> runs;
    // There are never more workers than pictures, but at least one, which does nothing if there
    // are no pictures.
    for (std::size_t first = 0; first < workers; ++first)
        runs.push_back(runOnWorker(
            [plan, first, workers, track, width, height, directory, typography, token, stopped] {
                return drawShare(plan->drawings, first, workers, track, width, height, plan->region,
                                 directory, typography, *token, *stopped);
            }));
    // Each worker is awaited even after a failure, so none is still writing into the directory
    // when the error leaves this function. The first failure in order of awaiting is kept.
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
    // Reached only when every picture has been written, so the list does not name a file that is
    // still to be drawn.
    QCoro::Task<int> listing = runOnWorker([plan, list] {
        ConcatList::write(list, plan->entries);
        return 0;
    });
    co_await std::move(listing);
    co_return Layer{list, plan->region};
}

} // namespace morvane::SubtitleBurnInLayer
