// The command text of VideoTextRenderer's export stage: motion and blur strength over time.
#include "text/render/VideoTextRenderer.h"

#include "platform/NumberText.h"
#include "text/VideoTextDrawnPath.h"
#include "text/VideoTextTrackingKeys.h"
#include "text/render/VideoTextExportNames.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace morvane::VideoTextRenderer {
namespace {

using Names = VideoTextExportNames;

// Off the picture: where a text is moved while it cannot be placed.
const QString hidden = QStringLiteral("-100000");
// The blur fade is sampled at this rate without frame times.
constexpr double blurSamplesPerSecond = 120;
// Samples 0 to 42 at 120 per second cover 42 / 120 = 0.35 seconds from the start of a window.
constexpr int blurSamplesPerWindow = 43;

QString n(double value) {
    return QString::fromStdString(NumberText::fixed6(value));
}

QString g(double value) {
    return QString::fromStdString(NumberText::general17(value));
}

// Gives both commands of one line, to follow its time span. positionCommands() finds a text's
// lines by "overlay@", the instance and the blank behind it, so this spelling must stay in step
// with the search there.
QString moveTo(const QString& instance, const QString& x, const QString& y) {
    return QStringLiteral(" [enter] overlay@") + instance + QStringLiteral(" x '") + x +
           QStringLiteral("', [enter] overlay@") + instance + QStringLiteral(" y '") + y +
           QStringLiteral("';");
}

// The centre moving linearly from its value just after `a` to its value just before `b`.
QString intervalLine(const VideoTextOverlay& text, const QString& instance, double a, double b,
                     double start, int width, int height) {
    const QPointF c0 = text.center(a, false);
    const QPointF c1 = text.center(b, true);
    // t counts from `start`: with start 10, a 12 and b 14 the progress is clip((t-2)/2,0,1), which
    // is 0.5 at t = 3.
    const QString progress = QStringLiteral("clip((t-") + n(a - start) + QStringLiteral(")/") +
                             n(b - a) + QStringLiteral(",0,1)");
    const auto axis = [&](double from, double to, int side, const QString& size) {
        // From 0.25 to 0.75 at half progress, on a side of 1920 with an overlay of 400 pixels,
        // this is 960 - 200 = 760. The small addend keeps a value that lands a hair below a whole
        // pixel from being floored to the one before it. The overlay's size stays a variable for
        // the filter to fill in, since an animation can scale it.
        return QStringLiteral("floor((") + n(from) + QStringLiteral("+(") + n(to - from) +
               QStringLiteral(")*") + progress + QStringLiteral(")*%1-").arg(side) + size +
               QStringLiteral("/2+0.00000001)");
    };
    return n(a - start) + u'-' + n(b - start) +
           moveTo(instance, axis(c0.x(), c1.x(), width, QStringLiteral("overlay_w")),
                  axis(c0.y(), c1.y(), height, QStringLiteral("overlay_h")));
}

// The motion of one drawn text; none when it does not move.
std::optional<QString>
trackingCommands(const VideoTextOverlay& text, const QString& instance, int width, int height,
                 double start, double end,
                 const std::optional<std::vector<TrackingFrameStamp>>& frameTimes) {
    const double lo = std::max(start, text.start);
    const double hi = std::min(text.end, end);
    const std::vector<double> geometry = trackingGeometryTimes(text);
    if (!text.trackingProjection) {
        if (geometry.empty())
            return std::nullopt;
        // For a text from 2 to 8, a range from 3 to 7 and geometry at 1, 4 and 6 the times are 3,
        // 4, 6 and 7, which makes three lines. The strict comparisons keep `lo` and `hi` from
        // being listed twice, which would give a line of zero length and a division by zero in its
        // progress.
        std::vector<double> times{lo};
        for (const double time : geometry)
            if (lo < time && time < hi)
                times.push_back(time);
        times.push_back(hi);
        QStringList lines;
        for (std::size_t k = 0; k + 1 < times.size(); ++k)
            lines << intervalLine(text, instance, times[k], times[k + 1], start, width, height);
        return lines.join(u'\n');
    }
    if (!frameTimes)
        return QString();
    std::vector<const TrackingFrameStamp*> stamps;
    for (const TrackingFrameStamp& stamp : *frameTimes)
        if (lo <= stamp.time && stamp.time < hi)
            stamps.push_back(&stamp);
    // No frame falls in the text's span: it is hidden for the whole range.
    if (stamps.empty())
        return QStringLiteral("0-") + g(end - start) + moveTo(instance, hidden, hidden);
    const VideoTextDrawnPath path(text);
    QStringList lines;
    for (std::size_t k = 0; k < stamps.size(); ++k) {
        // Each position holds until the next frame's command time, the last one until the end of
        // the span.
        const double until = k + 1 < stamps.size() ? stamps[k + 1]->commandTime : hi - start;
        const QString interval = g(stamps[k]->commandTime) + u'-' + g(until);
        // A frame the projection cannot place hides the text, as the preview does.
        const std::optional<QPointF> c = path.projectedCenter(stamps[k]->time, false);
        if (!c) {
            lines << interval + moveTo(instance, hidden, hidden);
            continue;
        }
        lines << interval + moveTo(instance,
                                   QStringLiteral("floor(") + g(c->x()) +
                                       QStringLiteral("*%1-overlay_w/2+0.00000001)").arg(width),
                                   QStringLiteral("floor(") + g(c->y()) +
                                       QStringLiteral("*%1-overlay_h/2+0.00000001)").arg(height));
    }
    return lines.join(u'\n');
}

// The (time, command time) pairs the blur strength of a blur fade is sampled at.
std::vector<std::pair<double, double>>
blurSampleTimes(const VideoTextOverlay& text, double start, double end,
                const std::optional<std::vector<TrackingFrameStamp>>& frameTimes) {
    const double lo = std::max(start, text.start);
    const double hi = std::min(text.end, end);
    std::vector<std::pair<double, double>> pairs;
    if (frameTimes) {
        for (const TrackingFrameStamp& stamp : *frameTimes)
            if (lo <= stamp.time && stamp.time < hi)
                pairs.emplace_back(stamp.time, stamp.commandTime);
        return pairs;
    }
    // The set sorts the samples and merges equal ones: the entry and exit windows of a short text
    // can overlap, and appendBlurCommands() compares strengths in time order.
    std::set<double> times;
    const auto keep = [&](double time) {
        if (lo <= time && time < hi)
            times.insert(time);
    };
    keep(lo);
    keep(hi);
    const double entry = text.animationStart.value_or(text.start);
    const double exit = text.animationEnd.value_or(text.end) - VideoTextOverlay::enterDuration;
    for (int k = 0; k < blurSamplesPerWindow; ++k) {
        keep(entry + k / blurSamplesPerSecond);
        keep(exit + k / blurSamplesPerSecond);
    }
    for (const double time : times)
        pairs.emplace_back(time, time - start);
    return pairs;
}

void appendBlurCommands(QStringList& parts, const VideoTextOverlay& text, const Names& names,
                        std::size_t i, bool glass, int width, int height, double start, double end,
                        const std::optional<std::vector<TrackingFrameStamp>>& frameTimes) {
    const double k = std::min(width, height) / 720.0;
    std::optional<double> last;
    for (const auto& [time, commandTime] : blurSampleTimes(text, start, end, frameTimes)) {
        const VideoTextOverlay::AnimationPose pose = text.animationPose(time);
        const double s = k * pose.blurRadius;
        // Compared with the last strength written, not the last sampled, so a slow drift still
        // gets a command once it adds up to 1e-9. The first sample is written in any case.
        if (last && std::abs(s - *last) < 1e-9)
            continue;
        last = s;
        const QString at = g(std::max(commandTime, 0.0));
        // gblur keeps its horizontal and vertical strength apart, so both are set.
        const auto sigma = [&](const QString& instance, double value) {
            return at + QStringLiteral(" [enter] gblur@") + instance + QStringLiteral(" sigma '") +
                   g(value) + QStringLiteral("', [enter] gblur@") + instance +
                   QStringLiteral(" sigmaV '") + g(value) + QStringLiteral("';");
        };
        // With s = 6 and a scale of 0.8 the text gets 7.5 and its plate mask 6: a blur of 7.5
        // followed by scaling to 0.8 amounts to 6.
        parts << sigma(names.blurInstance(i), s / pose.scale);
        if (glass)
            parts << sigma(names.maskBlurInstance(i), s);
    }
}

} // namespace

QString positionCommands(std::span<const VideoTextOverlay> overlays, int width, int height,
                         double start, double end, const QString& outputLabel,
                         const std::optional<std::vector<TrackingFrameStamp>>& frameTimes) {
    const Names names(outputLabel);
    const std::vector<const VideoTextOverlay*> visible = Names::visibleTexts(overlays, start, end);
    QStringList tracking;
    // The index in `visible` numbers the filter instances, so a text that does not move is passed
    // over without renumbering the rest.
    for (std::size_t i = 0; i < visible.size(); ++i)
        if (std::optional<QString> lines = trackingCommands(*visible[i], names.textInstance(i),
                                                            width, height, start, end, frameTimes))
            tracking << *lines;
    QStringList parts{tracking.join(u'\n')};
    // Taken before `parts` grows, so the search below sees the texts' own lines and not the copies
    // for the plates.
    const QStringList trackingLines = parts.front().split(u'\n', Qt::SkipEmptyParts);
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const VideoTextOverlay& text = *visible[i];
        const bool glass = Names::hasGlass(text);
        if (glass) {
            // The trailing blank keeps text 1 from matching the lines of text 10.
            const QString own = QStringLiteral("overlay@") + names.textInstance(i) + u' ';
            const QString plate = QStringLiteral("overlay@") + names.maskInstance(i) + u' ';
            // Both the x and the y command of a line name the instance, and replace() changes
            // both: the plate moves with its text over the same times.
            for (const QString& line : trackingLines)
                if (line.contains(own))
                    parts << QString(line).replace(own, plate);
        }
        if (Names::blurAnimates(text))
            appendBlurCommands(parts, text, names, i, glass, width, height, start, end, frameTimes);
    }
    // Without motion the first part is empty; dropping it avoids a leading line feed and leaves
    // the result empty when nothing fades either.
    parts.removeAll(QString());
    return parts.join(u'\n');
}

} // namespace morvane::VideoTextRenderer
