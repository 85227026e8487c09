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
QString weight(const VideoAutoZoom& zoom, double start) {
    const double a = zoom.resolvedEnvelopeStart();
    const double b = zoom.resolvedEnvelopeEnd();
    const double q = std::min((b - a) / (zoom.rampIn + zoom.rampOut), 1.0);
    QString text = QStringLiteral("st(0,clip((t-(") + g(a - start) + QStringLiteral("))/") +
                   g(zoom.rampIn * q) + QStringLiteral(",0,1));st(1,clip((") + g(b - start) +
                   QStringLiteral("-t)/") + g(zoom.rampOut * q) +
                   QStringLiteral(",0,1));min(ld(0)^3*(ld(0)*(6*ld(0)-15)+10),"
                                  "ld(1)^3*(ld(1)*(6*ld(1)-15)+10))");
    if (zoom.envelopeStart || zoom.envelopeEnd)
        text += QStringLiteral("*gte(t,") + g(zoom.start - start) + QStringLiteral(")*lt(t,") +
                g(zoom.end - start) + u')';
    return text;
}

// A per-frame integer list as an expression of the frame number n: one change point per run
// of equal values. Both scale and crop count their frames from 0 on this ffmpeg.
QString frameExpression(const std::vector<std::int64_t>& values) {
    std::vector<ChangePoint> runs;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (i == 0 || values[i] != values[i - 1])
            runs.push_back({static_cast<std::int64_t>(i), integer(values[i])});
    return changePointExpression(runs, QStringLiteral("n"), 0);
}

bool hasRotation(const VideoAutoZoom& zoom) {
    return zoom.tilt && zoom.tilt->hasRotation();
}

// The scale-and-crop camera of `zooms` on a width × height picture from label `in` to `out`,
// tilted after by the zooms' tilt when one of them rotates.
QString cameraGraph(const QString& in, const QString& out, const std::vector<VideoAutoZoom>& zooms,
                    std::int64_t width, std::int64_t height, double start,
                    const std::optional<std::vector<TrackingFrameStamp>>& frames) {
    const bool tilted = std::any_of(zooms.begin(), zooms.end(), hasRotation);
    const QString flat = tilted ? out + QStringLiteral("_flat") : out;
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
        text = u'[' + in + QStringLiteral("]scale=w='") + frameExpression(columns[0]) +
               QStringLiteral("':h='") + frameExpression(columns[1]) +
               QStringLiteral("':eval=frame:flags=bicubic,crop=w=") + w + QStringLiteral(":h=") +
               h + QStringLiteral(":x='") + frameExpression(columns[2]) + QStringLiteral("':y='") +
               frameExpression(columns[3]) + QStringLiteral("':exact=1,setsar=1[") + flat + u']';
    } else {
        QStringList scales;
        QStringList xs;
        QStringList ys;
        for (const VideoAutoZoom& zoom : zooms) {
            const QString weighted =
                QStringLiteral("*(") + weight(zoom, start) + QStringLiteral("))");
            const double k = zoom.scale;
            const auto clamped = [k](double c) {
                return std::min(std::max(c, 0.5 / k), 1 - 0.5 / k);
            };
            scales << u'(' + g(k - 1) + weighted;
            xs << u'(' + g(k * clamped(zoom.centerX) - 0.5) + weighted;
            ys << u'(' + g(k * clamped(zoom.centerY) - 0.5) + weighted;
        }
        const QString s = QStringLiteral("1+") + scales.join(u'+');
        text = u'[' + in + QStringLiteral("]scale=w='2*ceil(") + w + QStringLiteral("*(") + s +
               QStringLiteral(")/2)':h='2*ceil(") + h + QStringLiteral("*(") + s +
               QStringLiteral(")/2)':eval=frame:flags=bicubic,crop=w=") + w +
               QStringLiteral(":h=") + h + QStringLiteral(":x='floor(") + w + QStringLiteral("*(") +
               xs.join(u'+') + QStringLiteral("))':y='floor(") + h + QStringLiteral("*(") +
               ys.join(u'+') + QStringLiteral("))':exact=1,setsar=1[") + flat + u']';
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
                                    const std::optional<VerticalReframe>& plan) {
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
             const std::optional<VerticalReframe>& plan,
             const std::map<QUuid, double>& objectTimes) {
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
                                   const std::optional<VerticalReframe>& plan,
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
        return cameraGraph(inputLabel, outputLabel, whole, width, height, start, frames);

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
                   : cameraGraph(inputLabel, outputLabel, whole, width, height, start, frames);
    const QString p = QStringLiteral("zoom_") + outputLabel + u'_';
    QString text;
    if (!whole.empty())
        text = cameraGraph(inputLabel, p + QStringLiteral("full"), whole, width, height, start,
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
                            groups[i].zooms, r.width(), r.height(), start, frames);
        text += QStringLiteral(";[%1keep%2][%1patch%2]overlay=x=%3:y=%4:format=gbrp:eval=frame:"
                               "eof_action=pass:repeatlast=0[%5]")
                    .arg(p, n, x, y, next);
    }
    return text;
}

} // namespace morvane::VideoAutoZoomRenderer
