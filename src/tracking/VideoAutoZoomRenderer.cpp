#include "tracking/VideoAutoZoomRenderer.h"

#include "platform/FilterGraphText.h"
#include "platform/NumberText.h"
#include "platform/image/PixelFormat.h"
#include "platform/image/ScaledWindow.h"
#include "reframe/TimedVerticalReframe.h"
#include "tracking/ChangePointExpression.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoTiltRenderer.h"

#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace morvane::VideoAutoZoomRenderer {

namespace {

constexpr std::int64_t maximumSide = 32768;

// An edge snapped to the even pixel at or just below it; the 1e-7 comes after the
// multiplication so that a value a hair below an even pixel still lands on it.
double evenEdge(double fraction, double side) {
    return 2 * std::floor(fraction * side * 0.5 + 1e-7);
}

bool withinSides(std::int64_t width, std::int64_t height, std::int64_t smallest) {
    return width >= smallest && width <= maximumSide && height >= smallest && height <= maximumSide;
}

QString g(double value) {
    return QString::fromStdString(NumberText::general17(value));
}

QString integer(std::int64_t value) {
    return QString::number(value);
}

// The zoom's weight as an ffmpeg expression of t (0 at `start`): the smootherstep of the entry
// progress (held in register 0) and of the exit progress (register 1), the smaller of the two;
// with an envelope of its own, zero outside the zoom's window.
// The zoom's ramps in the graph's time: in from `inStart` to `inEnd` (`inLength` long), out
// from `outStart` to `outEnd` (`outLength` long), both shortened alike when the envelope is
// shorter than the two together.
struct Ramps {
    double inStart;
    double inEnd;
    double outStart;
    double outEnd;
    double inLength;
    double outLength;
};

Ramps ramps(const VideoAutoZoom& zoom, double start) {
    const double a = zoom.resolvedEnvelopeStart() - start;
    const double b = zoom.resolvedEnvelopeEnd() - start;
    const double q = std::min((b - a) / (zoom.rampIn + zoom.rampOut), 1.0);
    return {a, a + zoom.rampIn * q, b - zoom.rampOut * q, b, zoom.rampIn * q, zoom.rampOut * q};
}

QString weight(const VideoAutoZoom& zoom, double start) {
    const Ramps r = ramps(zoom, start);
    QString text = QStringLiteral("st(0,clip((t-(") + g(r.inStart) + QStringLiteral("))/") +
                   g(r.inLength) + QStringLiteral(",0,1));st(1,clip((") + g(r.outEnd) +
                   QStringLiteral("-t)/") + g(r.outLength) +
                   QStringLiteral(",0,1));min(ld(0)^3*(ld(0)*(6*ld(0)-15)+10),"
                                  "ld(1)^3*(ld(1)*(6*ld(1)-15)+10))");
    if (zoom.envelopeStart || zoom.envelopeEnd)
        text += QStringLiteral("*gte(t,") + g(zoom.start - start) + QStringLiteral(")*lt(t,") +
                g(zoom.end - start) + u')';
    return text;
}

// A per-frame integer list as an expression of the frame number n: one change point per run
// of equal values over frames first…last (the values before `first` are not asked). Both scale
// and crop count their frames from 0 on this ffmpeg.
QString frameExpression(const std::vector<std::int64_t>& values, std::size_t first,
                        std::size_t last) {
    std::vector<ChangePoint> runs;
    for (std::size_t i = first; i <= last && i < values.size(); ++i)
        if (i == first || values[i] != values[i - 1])
            runs.push_back({static_cast<std::int64_t>(i), integer(values[i])});
    return changePointExpression(runs, QStringLiteral("n"), 0);
}

QString frameExpression(const std::vector<std::int64_t>& values) {
    return values.empty() ? QStringLiteral("0") : frameExpression(values, 0, values.size() - 1);
}

bool hasRotation(const VideoAutoZoom& zoom) {
    return zoom.tilt && zoom.tilt->hasRotation();
}

// The size of the camera's scale from `time` on (seconds of the graph's t; the first setting
// holds from the start). ffmpeg's scale sets its scaler up again at every frame while its size
// reads t or n, which costs more than the scaling itself; so wherever the size holds still it
// is given as numbers, and the per-frame expressions come back by command before it moves.
struct ScaleSetting {
    double time = 0;
    QString width;
    QString height;
};

// How far a still stretch's commands keep from the times where a weight starts or stops
// moving: far above the microsecond rounding of sendcmd's frame times, far below a frame.
constexpr double stillMargin = 0.001;

// The zoom's weight (see `weight`) over u…v of the graph's time where it holds still there, as
// exactly 0 or 1.
std::optional<int> stillWeight(const VideoAutoZoom& zoom, double start, double u, double v) {
    if (zoom.envelopeStart || zoom.envelopeEnd) {
        const double from = zoom.start - start;
        const double to = zoom.end - start;
        if (v < from || u >= to)
            return 0;
        if (u < from || v >= to)
            return std::nullopt;
    }
    const Ramps r = ramps(zoom, start);
    if (v <= r.inStart || u >= r.outEnd)
        return 0;
    if (u >= r.inEnd && v <= r.outStart)
        return 1;
    return std::nullopt;
}

// The weighted size of the whole-canvas camera: 2 × ceil(side × (1 + Σ (k − 1) × weight) / 2),
// each zoom's weight given as text.
QString weightedSide(std::int64_t side, const std::vector<VideoAutoZoom>& zooms,
                     const std::vector<QString>& weights) {
    QStringList scales;
    for (std::size_t i = 0; i < zooms.size(); ++i)
        scales << u'(' + g(zooms[i].scale - 1) + QStringLiteral("*(") + weights[i] +
                      QStringLiteral("))");
    return QStringLiteral("2*ceil(") + integer(side) + QStringLiteral("*(1+") + scales.join(u'+') +
           QStringLiteral(")/2)");
}

// The weighted camera's scale settings over 0…duration of the graph's time: numbers on each
// stretch where every weight holds still, and between them the expressions of the zooms that
// move there (the others written as their still 0 or 1, which the full expression yields too).
std::vector<ScaleSetting> weightedSettings(const std::vector<VideoAutoZoom>& zooms,
                                           std::int64_t width, std::int64_t height, double start,
                                           double duration) {
    std::vector<double> times{0, duration};
    for (const VideoAutoZoom& zoom : zooms) {
        const Ramps r = ramps(zoom, start);
        for (const double t : {r.inStart, r.inEnd, r.outStart, r.outEnd})
            times.push_back(t);
        if (zoom.envelopeStart || zoom.envelopeEnd) {
            times.push_back(zoom.start - start);
            times.push_back(zoom.end - start);
        }
    }
    std::erase_if(times, [duration](double t) { return !(t >= 0 && t <= duration); });
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    const auto weights = [&](double u, double v,
                             bool stillOnly) -> std::optional<std::vector<QString>> {
        std::vector<QString> texts;
        for (const VideoAutoZoom& zoom : zooms) {
            const std::optional<int> still =
                stillWeight(zoom, start, u - stillMargin / 2, v + stillMargin / 2);
            if (!still && stillOnly)
                return std::nullopt;
            texts.push_back(still ? integer(*still) : weight(zoom, start));
        }
        return texts;
    };
    const auto setting = [&](double at, const std::vector<QString>& texts) {
        return ScaleSetting{at, weightedSide(width, zooms, texts),
                            weightedSide(height, zooms, texts)};
    };
    std::vector<ScaleSetting> settings;
    double from = 0;
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
        if (times[i + 1] - times[i] <= 4 * stillMargin)
            continue;
        const double u = times[i] == 0 ? 0 : times[i] + stillMargin;
        const double v = times[i + 1] == duration ? duration : times[i + 1] - stillMargin;
        const std::optional<std::vector<QString>> still = weights(u, v, true);
        if (!still)
            continue;
        if (u > from)
            settings.push_back(setting(from, *weights(from, u, false)));
        settings.push_back(setting(u, *still));
        from = v;
    }
    if (from < duration)
        settings.push_back(setting(from, *weights(from, duration, false)));
    return settings;
}

// The tracked camera's scale settings over its frames: numbers on each run of frames of one
// size, and between them trees of the frame number n over the frames they may reach. A
// command for frame k acts at its command time, which the graph's frames may pass a frame
// early or late; so a run holds its numbers from its second frame to its last but one.
std::vector<ScaleSetting> frameSettings(const std::vector<std::int64_t>& widths,
                                        const std::vector<std::int64_t>& heights,
                                        const std::vector<TrackingFrameStamp>& frames) {
    const std::size_t count = frames.size();
    const auto moving = [&](std::size_t at, std::size_t first, std::size_t last) {
        return ScaleSetting{frames[at].commandTime, frameExpression(widths, first, last),
                            frameExpression(heights, first, last)};
    };
    std::vector<ScaleSetting> settings;
    std::size_t from = 0; // the frame whose command time ends the previous still stretch
    for (std::size_t i = 0; i < count;) {
        std::size_t j = i;
        while (j + 1 < count && widths[j + 1] == widths[i] && heights[j + 1] == heights[i])
            ++j;
        const std::size_t enter = i == 0 ? 0 : i + 1;
        const std::size_t leave = j + 1 == count ? count : std::max(j, std::size_t{1}) - 1;
        if (leave >= enter + 3) {
            if (enter > from)
                settings.push_back(moving(from, from == 0 ? 0 : from - 1, enter + 1));
            settings.push_back(
                {frames[enter].commandTime, integer(widths[i]), integer(heights[i])});
            from = leave;
        }
        i = j + 1;
    }
    if (from < count)
        settings.push_back(moving(from, from == 0 ? 0 : from - 1, count - 1));
    return settings;
}

// The camera's scale named `name` with its settings: a sendcmd in front of it when they
// change.
QString scaleFilter(const QString& name, const std::vector<ScaleSetting>& settings) {
    QString commands;
    for (std::size_t i = 1; i < settings.size(); ++i)
        commands += (i > 1 ? QStringLiteral(" ") : QString()) +
                    QString::number(settings[i].time, 'f', 6) + u' ' + name +
                    QStringLiteral(" w '") + settings[i].width + QStringLiteral("', ") + name +
                    QStringLiteral(" h '") + settings[i].height + QStringLiteral("';");
    const QString scale = QStringLiteral("=w='") + settings.front().width +
                          QStringLiteral("':h='") + settings.front().height +
                          QStringLiteral("':eval=frame:flags=bicubic");
    if (commands.isEmpty())
        return QStringLiteral("scale") + scale;
    return QStringLiteral("sendcmd=c=") + FilterGraphText::optionValue(commands) + u',' + name +
           scale;
}

// The scale-and-crop camera of `zooms` on a width × height picture from label `in` to `out`,
// tilted after by the zooms' tilt when one of them rotates.
QString cameraGraph(const QString& in, const QString& out, const std::vector<VideoAutoZoom>& zooms,
                    std::int64_t width, std::int64_t height, double start, double end,
                    const std::optional<std::vector<TrackingFrameStamp>>& frames) {
    const bool tilted = std::any_of(zooms.begin(), zooms.end(), hasRotation);
    const QString flat = tilted ? out + QStringLiteral("_flat") : out;
    const QString name = QStringLiteral("scale@") + flat;
    const bool stamped = frames && !frames->empty();
    const QString w = integer(width);
    const QString h = integer(height);
    QString text;
    if (stamped && std::any_of(zooms.begin(), zooms.end(),
                               [](const VideoAutoZoom& z) { return z.tracking.has_value(); })) {
        std::array<std::vector<std::int64_t>, 4> columns;
        for (auto& column : columns)
            column.reserve(frames->size());
        for (const TrackingFrameStamp& frame : *frames) {
            const Geometry at = geometry(width, height, zooms, frame.time);
            columns[0].push_back(at.scaledWidth);
            columns[1].push_back(at.scaledHeight);
            columns[2].push_back(at.cropX);
            columns[3].push_back(at.cropY);
        }
        text = u'[' + in + u']' +
               scaleFilter(name, frameSettings(columns[0], columns[1], *frames)) +
               QStringLiteral(",crop=w=") + w + QStringLiteral(":h=") + h + QStringLiteral(":x='") +
               frameExpression(columns[2]) + QStringLiteral("':y='") + frameExpression(columns[3]) +
               QStringLiteral("':exact=1,setsar=1[") + flat + u']';
    } else {
        QStringList xs;
        QStringList ys;
        for (const VideoAutoZoom& zoom : zooms) {
            const QString weighted =
                QStringLiteral("*(") + weight(zoom, start) + QStringLiteral("))");
            const double k = zoom.scale;
            const auto clamped = [k](double c) {
                return std::min(std::max(c, 0.5 / k), 1 - 0.5 / k);
            };
            xs << u'(' + g(k * clamped(zoom.centerX) - 0.5) + weighted;
            ys << u'(' + g(k * clamped(zoom.centerY) - 0.5) + weighted;
        }
        text = u'[' + in + u']' +
               scaleFilter(name, weightedSettings(zooms, width, height, start, end - start)) +
               QStringLiteral(",crop=w=") + w + QStringLiteral(":h=") + h +
               QStringLiteral(":x='floor(") + w + QStringLiteral("*(") + xs.join(u'+') +
               QStringLiteral("))':y='floor(") + h + QStringLiteral("*(") + ys.join(u'+') +
               QStringLiteral("))':exact=1,setsar=1[") + flat + u']';
    }
    if (tilted && frames)
        text += QStringLiteral(";[") + flat + u']' +
                VideoTiltRenderer::filter(width, height, zooms, *frames) + u'[' + out + u']';
    return text;
}

// The times at which a panel may move within q…e: the scenes of the plan's smart layout, the
// slices of a montage-wide plan and their own scenes, each start and end strictly inside.
std::vector<double> breakpoints(double q, double e, const std::optional<VerticalReframe>& plan) {
    std::vector<double> times{q, e};
    const auto add = [&](double t) {
        if (q < t && t < e)
            times.push_back(t);
    };
    const auto addScenes = [&](const VerticalReframe& of) {
        if (of.stackedLayout && of.stackedLayout->smart && of.stackedLayout->smart->scenes)
            for (const SmartScene& scene : *of.stackedLayout->smart->scenes) {
                add(scene.start);
                add(scene.end);
            }
    };
    if (plan) {
        addScenes(*plan);
        if (plan->timelinePlans)
            for (const TimedVerticalReframe& slice : *plan->timelinePlans) {
                add(slice.start);
                add(slice.end);
                if (slice.plan)
                    addScenes(*slice.plan);
            }
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

struct PanelGroup {
    QRectF rect;
    std::vector<VideoAutoZoom> zooms;
};

} // namespace

Geometry geometry(std::int64_t width, std::int64_t height, std::span<const VideoAutoZoom> zooms,
                  double at) {
    const Geometry identity{width, height, 0, 0};
    if (width < 1 || width > maximumSide || height < 1 || height > maximumSide || zooms.empty() ||
        zooms.size() > VideoAutoZoom::maximumListCount || !std::isfinite(at))
        return identity;
    const auto active = std::find_if(zooms.begin(), zooms.end(), [at](const VideoAutoZoom& zoom) {
        return zoom.enabled && zoom.start <= at && at < zoom.end;
    });
    if (active == zooms.end() || !active->hasRenderableGeometry())
        return identity;
    const VideoAutoZoom::Transform t = active->transform(at);
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    const auto scaledWidth = static_cast<std::int64_t>(2 * std::ceil(t.scale * w * 0.5));
    const auto scaledHeight = static_cast<std::int64_t>(2 * std::ceil(t.scale * h * 0.5));
    const auto cropX =
        std::min(std::max(static_cast<std::int64_t>(std::floor(-t.x * w)), std::int64_t{0}),
                 scaledWidth - width);
    const auto cropY =
        std::min(std::max(static_cast<std::int64_t>(std::floor(-t.y * h)), std::int64_t{0}),
                 scaledHeight - height);
    return {scaledWidth, scaledHeight, cropX, cropY};
}

std::optional<QRectF> pixelViewport(const VideoAutoZoom& zoom, std::int64_t width,
                                    std::int64_t height, double at,
                                    const CowOptional<VerticalReframe>& plan) {
    if (!withinSides(width, height, 2))
        return std::nullopt;
    const std::optional<SubjectBox> viewport = zoom.resolvedViewport(at, plan);
    if (!viewport)
        return std::nullopt;
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    const double x0 = evenEdge(viewport->x, w);
    const double x1 = evenEdge(viewport->x + viewport->width, w);
    const double y0 = evenEdge(viewport->y, h);
    const double y1 = evenEdge(viewport->y + viewport->height, h);
    const QRectF snapped(x0, y0, std::max(x1 - x0, 2.0), std::max(y1 - y0, 2.0));
    const QRectF result = snapped.intersected(QRectF(0, 0, w, h));
    if (!usable(result))
        return std::nullopt;
    return result;
}

bool usable(const QRectF& rect) {
    return !rect.isNull() && !rect.isEmpty() && std::isfinite(rect.x()) &&
           std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height()) &&
           rect.width() >= 1 && rect.height() >= 1;
}

QImage cameraImage(const QImage& picture, std::span<const VideoAutoZoom> zooms, double at) {
    const std::int64_t width = picture.width();
    const std::int64_t height = picture.height();
    if (picture.isNull() || !withinSides(width, height, 1))
        return picture;
    const Geometry g = geometry(width, height, zooms, at);
    const auto tilt = std::find_if(zooms.begin(), zooms.end(), [at](const VideoAutoZoom& zoom) {
        return zoom.enabled && zoom.tilt && zoom.start <= at && at < zoom.end;
    });
    QImage result = picture;
    if (g != Geometry{width, height, 0, 0})
        result = image::scaledWindow(
            image::fourByteImage(picture),
            static_cast<double>(g.scaledWidth) / static_cast<double>(width),
            static_cast<double>(g.scaledHeight) / static_cast<double>(height),
            QPoint(static_cast<int>(g.cropX), static_cast<int>(g.cropY)), picture.size());
    if (tilt != zooms.end())
        result = VideoTiltRenderer::image(result, *tilt, at, true);
    return result;
}

QImage image(const QImage& frame, std::span<const VideoAutoZoom> zooms, double at,
             const CowOptional<VerticalReframe>& plan, const std::map<QUuid, double>& objectTimes) {
    if (zooms.size() > VideoAutoZoom::maximumListCount || !std::isfinite(at))
        return frame;
    struct Active {
        const VideoAutoZoom* zoom;
        double at;
    };
    std::vector<Active> active;
    for (const VideoAutoZoom& zoom : zooms) {
        const auto own = objectTimes.find(zoom.id);
        const double t = own != objectTimes.end() ? own->second : at;
        if (zoom.enabled && zoom.start <= t && t < zoom.end && zoom.hasRenderableGeometry() &&
            zoom.isTrackingCompatible(plan))
            active.push_back({&zoom, t});
    }
    if (active.empty())
        return frame;
    const auto whole = std::find_if(active.begin(), active.end(),
                                    [](const Active& a) { return a.zoom->usesWholeCanvas(); });
    if (whole != active.end())
        return cameraImage(frame, std::span(whole->zoom, 1), whole->at);
    if (!usable(QRectF(frame.rect())) || !withinSides(frame.width(), frame.height(), 1))
        return frame;
    QImage result = frame;
    for (const Active& a : active) {
        const std::optional<QRectF> panel =
            pixelViewport(*a.zoom, frame.width(), frame.height(), a.at, plan);
        if (!panel)
            continue;
        const QRect r = panel->toRect();
        const QImage patch = cameraImage(frame.copy(r), std::span(a.zoom, 1), a.at);
        QPainter painter(&result);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(r.topLeft(), patch);
    }
    return result;
}

std::optional<QString> filterGraph(const QString& inputLabel, const QString& outputLabel,
                                   std::span<const VideoAutoZoom> zooms, std::int64_t width,
                                   std::int64_t height, double start, double end,
                                   const CowOptional<VerticalReframe>& plan,
                                   const std::optional<std::vector<TrackingFrameStamp>>& frames) {
    if (!FilterGraphText::isValidLabel(inputLabel) || !FilterGraphText::isValidLabel(outputLabel) ||
        inputLabel == outputLabel || !VideoAutoZoom::valid(zooms) || !std::isfinite(start) ||
        !std::isfinite(end) || !(start < end) || !withinSides(width, height, 1))
        return std::nullopt;
    const QString in = u'[' + inputLabel + u']';
    const QString out = u'[' + outputLabel + u']';
    const QString passThrough = in + QStringLiteral("null") + out;

    std::vector<VideoAutoZoom> selected;
    for (const VideoAutoZoom& zoom : zooms)
        if (zoom.intersects(start, end))
            selected.push_back(zoom);
    if (selected.empty())
        return passThrough;
    if (std::any_of(selected.begin(), selected.end(),
                    [&](const VideoAutoZoom& z) { return !z.isTrackingCompatible(plan); }))
        return std::nullopt;
    const auto needsStamps = [](const VideoAutoZoom& z) {
        return hasRotation(z) || z.tracking.has_value();
    };
    if (std::any_of(selected.begin(), selected.end(), needsStamps) && (!frames || frames->empty()))
        return std::nullopt;

    std::vector<VideoAutoZoom> whole;
    std::vector<VideoAutoZoom> panels;
    for (const VideoAutoZoom& zoom : selected)
        (zoom.usesWholeCanvas() ? whole : panels).push_back(zoom);
    if (panels.empty())
        return cameraGraph(inputLabel, outputLabel, whole, width, height, start, end, frames);

    std::vector<PanelGroup> groups;
    for (const VideoAutoZoom& zoom : panels) {
        const std::vector<double> times =
            breakpoints(std::max(start, zoom.start), std::min(end, zoom.end), plan);
        std::vector<std::optional<QRectF>> pieces;
        for (std::size_t i = 0; i + 1 < times.size(); ++i)
            pieces.push_back(width > 1 && height > 1
                                 ? pixelViewport(zoom, width, height,
                                                 times[i] + (times[i + 1] - times[i]) * 0.5, plan)
                                 : std::nullopt);
        const auto rect = std::find_if(pieces.begin(), pieces.end(),
                                       [](const auto& piece) { return piece.has_value(); });
        if (rect == pieces.end())
            continue;
        if (std::any_of(pieces.begin(), pieces.end(),
                        [&](const auto& piece) { return piece != *rect; }))
            return std::nullopt;
        const auto group = std::find_if(groups.begin(), groups.end(),
                                        [&](const PanelGroup& g) { return g.rect == **rect; });
        if (group != groups.end())
            group->zooms.push_back(zoom);
        else
            groups.push_back({**rect, {zoom}});
    }

    if (groups.empty())
        return whole.empty()
                   ? passThrough
                   : cameraGraph(inputLabel, outputLabel, whole, width, height, start, end, frames);
    const QString p = QStringLiteral("zoom_") + outputLabel + u'_';
    QString text;
    if (!whole.empty())
        text = cameraGraph(inputLabel, p + QStringLiteral("full"), whole, width, height, start, end,
                           frames) +
               QStringLiteral(";[") + p + QStringLiteral("full]format=gbrp[") + p +
               QStringLiteral("base0]");
    else
        text = in + QStringLiteral("format=gbrp[") + p + QStringLiteral("base0]");
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const QRect r = groups[i].rect.toRect();
        const QString n = integer(static_cast<std::int64_t>(i));
        const QString x = integer(r.x());
        const QString y = integer(r.y());
        const QString next = i + 1 == groups.size()
                                 ? outputLabel
                                 : p + QStringLiteral("base") + integer(std::int64_t(i + 1));
        text += QStringLiteral(";[%1base%2]split=2[%1keep%2][%1copy%2];[%1copy%2]crop=%3:%4:%5:%6:"
                               "exact=1[%1local%2];")
                    .arg(p, n, integer(r.width()), integer(r.height()), x, y);
        text += cameraGraph(p + QStringLiteral("local") + n, p + QStringLiteral("patch") + n,
                            groups[i].zooms, r.width(), r.height(), start, end, frames);
        text += QStringLiteral(";[%1keep%2][%1patch%2]overlay=x=%3:y=%4:format=gbrp:eval=frame:"
                               "eof_action=pass:repeatlast=0[%5]")
                    .arg(p, n, x, y, next);
    }
    return text;
}

} // namespace morvane::VideoAutoZoomRenderer
