/*
 * Turns the movement of one webcam piece into ffmpeg filter text whose numbers change from frame
 * to frame. cameraPose() computes the geometry at one time, animatedCameraGraph() samples it at
 * the export stamps inside the piece's range, and sampleExpression() folds each sampled series
 * into nested comparisons that ffmpeg evaluates itself. The graph has two routes, plain scaling
 * with an overlay or two perspective warps, which meet again before masking, shadow and the final
 * overlay. Poses, times and the trimmed carrier must cover the same stamps in the same order,
 * because a value is found by its time or frame index alone. Nothing is kept between calls.
 */
#include "media/render/VideoMediaExport.h"

#include "core/VideoOverlayTransform.h"
#include "media/VideoMediaGeometry.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>

namespace morvane::VideoMediaExport {

namespace {

// Sides and areas up to which the per-frame scaler moves the camera window.
constexpr double largestScaledSide = 16384;

QString real(double value) {
    return QString::fromStdString(NumberText::fixed9(value));
}

QString integer(std::int64_t value) {
    return QString::number(value);
}

// Binary search, so the stamps must be sorted by time. The 1e-9 slack counts a stamp a rounding
// error before `time` as being at it. Used for both bounds of a range, it gives a half-open one: a
// stamp at the end is left out.
std::size_t firstStampFrom(std::span<const TrackingFrameStamp> stamps, double time) {
    return static_cast<std::size_t>(
        std::lower_bound(
            stamps.begin(), stamps.end(), time - 1e-9,
            [](const TrackingFrameStamp& stamp, double value) { return stamp.time < value; }) -
        stamps.begin());
}

// T(lo, hi) over the values: one number for a run within 1e-9 of its first value, else a
// comparison at the middle.
QString sampleTree(std::span<const double> values, const QString& variable,
                   std::optional<std::span<const double>> times, std::size_t lo, std::size_t hi) {
    // Needs lo < hi. Each value is compared with the first of the run, not with its neighbour, so
    // a slow drift cannot add up unnoticed inside a collapsed run.
    const double first = values[lo];
    if (hi - lo == 1 ||
        std::all_of(values.begin() + std::ptrdiff_t(lo), values.begin() + std::ptrdiff_t(hi),
                    [&](double v) { return std::abs(v - first) < 1e-9; }))
        return real(first);
    const std::size_t middle = (lo + hi) / 2;
    // At least two values remain here, so both halves are non-empty and middle - 1 is in range.
    // With times 0, 0.04 and 0.08, middle is 1 and the pivot 0.02, so a frame time slightly off
    // its stamp still picks the right value. Without times the pivot is the index itself.
    const QString pivot =
        times ? real(((*times)[middle - 1] + (*times)[middle]) / 2) : integer(std::int64_t(middle));
    // The variable is put in brackets because it may be an expression such as on-1. Halving keeps
    // the nesting depth logarithmic in the number of frames.
    return QStringLiteral("if(lt((") + variable + QStringLiteral("),") + pivot +
           QStringLiteral("),") + sampleTree(values, variable, times, lo, middle) + u',' +
           sampleTree(values, variable, times, middle, hi) + u')';
}

// Chooses the perspective route for the whole piece if a single pose needs it, as the filter chain
// cannot change midway. Besides a real transform, a window side over the limit or an area above
// twice the canvas counts: on 1920×1080 that is more than 4,147,200 pixels.
bool warped(const VideoMediaOverlay& piece, std::span<const CameraPose> poses, int width,
            int height) {
    if (piece.transform && !piece.transform->isIdentity())
        return true;
    const double canvas = double(width) * double(height);
    return std::any_of(poses.begin(), poses.end(), [&](const CameraPose& pose) {
        return pose.frame.width() > largestScaledSide || pose.frame.height() > largestScaledSide ||
               pose.frame.width() * pose.frame.height() > 2 * canvas;
    });
}

} // namespace

CameraPose cameraPose(const VideoMediaOverlay& piece, int width, int height, double time) {
    const QRectF f = VideoMediaGeometry::frame(piece, width, height, time);
    // The crop is in fractions of the source, so the aspect is that of the cropped pixels: half
    // the width of a 1920×1080 picture gives 960/1080, about 0.889.
    const double cw = piece.sourceCrop ? piece.sourceCrop->width : 1;
    const double ch = piece.sourceCrop ? piece.sourceCrop->height : 1;
    const double aspect = (cw * double(piece.sourceWidth)) / (ch * double(piece.sourceHeight));
    // Width of the picture before zooming. For a 16:9 picture in a 400×400 window, fit takes
    // min(711, 400) = 400 and so a height of 225, while fill takes 711 and a height of 400.
    const double bw = piece.fit == SmartFitMode::fit ? std::min(aspect * f.height(), f.width())
                                                     : std::max(aspect * f.height(), f.width());
    const double zw = piece.sourceZoom * bw;
    const double zh = zw / aspect;
    const VideoMediaZoom::Transform zoom =
        piece.localZoom ? piece.localZoom->transform(time) : VideoMediaZoom::Transform{};
    CameraPose pose;
    pose.frame = f;
    // The picture is centred in the window first; the local zoom then scales that offset and the
    // size about the window's top-left corner and shifts by fractions of the window's size. The
    // source may therefore start left of or above the window.
    pose.source = QRectF(f.x() + zoom.scale * (f.width() - zw) / 2 + zoom.x * f.width(),
                         f.y() + zoom.scale * (f.height() - zh) / 2 + zoom.y * f.height(),
                         zoom.scale * zw, zoom.scale * zh);
    // The corners are projected from the size alone, relative to the window, so its top-left is
    // added to bring them to canvas pixels.
    const std::array<QPointF, 4> corners =
        piece.transform.value_or(VideoOverlayTransform{}).projectedCorners(f.size());
    for (std::size_t k = 0; k < 4; ++k)
        pose.corners[k] = corners[k] + f.topLeft();
    return pose;
}

QString sampleExpression(std::span<const double> values, const QString& variable,
                         std::optional<std::span<const double>> times) {
    // sampleTree() reads its first value unconditionally, so an empty series has to end here.
    if (values.empty())
        return QStringLiteral("0");
    return sampleTree(values, variable, times, 0, values.size());
}

// Point i of each quadruple becomes x<i> and y<i>, which ffmpeg reads as top-left, top-right,
// bottom-left, bottom-right. This differs from the order of CameraPose::corners, so callers must
// reorder. The quotes keep the commas of the expressions from ending the filter.
QString perspective(std::span<const std::array<QPointF, 4>> corners, const QString& sense) {
    QString text = QStringLiteral("perspective=sense=") + sense + QStringLiteral(":eval=frame");
    std::vector<double> xs(corners.size());
    std::vector<double> ys(corners.size());
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t k = 0; k < corners.size(); ++k) {
            xs[k] = corners[k][i].x();
            ys[k] = corners[k][i].y();
        }
        const QString n = integer(std::int64_t(i));
        text += QStringLiteral(":x") + n + QStringLiteral("='") +
                sampleExpression(xs, QStringLiteral("on-1")) + QStringLiteral("':y") + n +
                QStringLiteral("='") + sampleExpression(ys, QStringLiteral("on-1")) + u'\'';
    }
    return text;
}

QString sourceCropText(const std::optional<SubjectBox>& crop) {
    if (!crop)
        return {};
    // The fractions are multiplied by the input size inside ffmpeg: x 0.25 and width 0.5 of a 1920
    // wide picture cut 960 pixels from 480 on. exact=1 stops the crop from being rounded to the
    // chroma grid.
    return QStringLiteral("crop=w='iw*") + real(crop->width) + QStringLiteral("':h='ih*") +
           real(crop->height) + QStringLiteral("':x='iw*") + real(crop->x) +
           QStringLiteral("':y='ih*") + real(crop->y) + QStringLiteral("':exact=1,");
}

QString animatedCameraGraph(const VideoMediaOverlay& piece, const QString& input,
                            const QString& carrier, const QString& base, const QString& output,
                            const QString& prefix, const QString& mask, int width, int height,
                            double start, double end, std::span<const TrackingFrameStamp> stamps) {
    const double a = std::max(start, piece.start);
    const double b = std::min(piece.end, end);
    const std::size_t i0 = firstStampFrom(stamps, a);
    // The max keeps the unsigned difference below from wrapping when the piece and the range do
    // not overlap; n is then 0.
    const std::size_t i1 = std::max(i0, firstStampFrom(stamps, b));
    const std::size_t n = i1 - i0;

    std::vector<CameraPose> poses;
    std::vector<double> times;
    poses.reserve(n);
    times.reserve(n);
    for (std::size_t k = i0; k < i1; ++k) {
        // Poses are taken at the absolute stamp time, but the expressions compare against the
        // relative time, since t in the graph counts from the export's start.
        poses.push_back(cameraPose(piece, width, height, stamps[k].time));
        times.push_back(stamps[k].relativeTime);
    }
    const bool warp = warped(piece, poses, width, height);
    const auto label = [&](const char* name) -> QString {
        return prefix + u'_' + QLatin1String(name);
    };
    const QString w = integer(width);
    const QString h = integer(height);

    // Trimming the carrier to i0…i1 makes its first frame match poses[0], which the frame counter
    // in perspective() relies on. The timestamps are not reset, so t stays output time. Zeroing
    // all four channels makes the canvas transparent, and being uniform it can be enlarged with
    // neighbor. The scaling route needs a second copy as the surface to place the picture on.
    QString text = u'[' + carrier + QStringLiteral("]trim=start_frame=") +
                   integer(std::int64_t(i0)) + QStringLiteral(":end_frame=") +
                   integer(std::int64_t(i1)) +
                   QStringLiteral(",format=rgba,colorchannelmixer=rr=0:gg=0:bb=0:aa=0,scale=") + w +
                   u':' + h + QStringLiteral(":flags=neighbor");
    text += warp ? u'[' + label("clear") + QStringLiteral("];")
                 : QStringLiteral(",split=2[") + label("clear") + QStringLiteral("][") +
                       label("destination") + QStringLiteral("];");
    // Stretching to the canvas drops the aspect ratio on purpose: the later step sizes the picture
    // by its pose, which restores it.
    text += u'[' + input + u']' + sourceCropText(piece.sourceCrop) + QStringLiteral("scale=") + w +
            u':' + h + QStringLiteral(":flags=bilinear,setsar=1[") + label("source") +
            QStringLiteral("];");
    // overlay emits one frame per frame of its first input, so the camera takes over the carrier's
    // timing. If the camera ends early, its last picture is held.
    text += u'[' + label("clear") + QStringLiteral("][") + label("source") +
            QStringLiteral("]overlay=0:0:format=auto:eof_action=repeat:repeatlast=1[") +
            label("clocked") + QStringLiteral("];");

    if (!warp) {
        std::vector<double> ew;
        std::vector<double> eh;
        std::vector<double> ex;
        std::vector<double> ey;
        for (const CameraPose& pose : poses) {
            ew.push_back(pose.source.width());
            eh.push_back(pose.source.height());
            ex.push_back(pose.source.x());
            ey.push_back(pose.source.y());
        }
        const QString t = QStringLiteral("t");
        // Rounding up turns a width of 640.2 into 641, so the picture does not fall short of its
        // box. The lower bound of 1 matters because scale reads 0 as "use the input size".
        text += u'[' + label("clocked") + QStringLiteral("]scale=w='max(1,ceil(") +
                sampleExpression(ew, t, times) + QStringLiteral("))':h='max(1,ceil(") +
                sampleExpression(eh, t, times) + QStringLiteral("))':eval=frame:flags=bilinear[") +
                label("scaled") + QStringLiteral("];");
        text += u'[' + label("destination") + QStringLiteral("][") + label("scaled") +
                QStringLiteral("]overlay=x='") + sampleExpression(ex, t, times) +
                QStringLiteral("':y='") + sampleExpression(ey, t, times) +
                QStringLiteral("':eval=frame:format=auto:eof_action=repeat:repeatlast=1[") +
                label("warped") + QStringLiteral("];");
    } else {
        std::vector<std::array<QPointF, 4>> shown;
        std::vector<std::array<QPointF, 4>> placed;
        for (const CameraPose& pose : poses) {
            const QRectF& f = pose.frame;
            const QRectF& s = pose.source;
            // The window's edges as positions in the stretched picture. On a 1920 wide canvas,
            // with the source at x -100 and 400 wide and the window from 0 to 200, x0 is 480 and
            // x1 is 1440.
            const double x0 = (f.left() - s.left()) / s.width() * width;
            const double x1 = (f.right() - s.left()) / s.width() * width;
            const double y0 = (f.top() - s.top()) / s.height() * height;
            const double y1 = (f.bottom() - s.top()) / s.height() * height;
            shown.push_back({QPointF(x0, y0), QPointF(x1, y0), QPointF(x0, y1), QPointF(x1, y1)});
            // Corners 3 and 2 are swapped to get from clockwise order to the row order of the
            // perspective filter.
            placed.push_back({pose.corners[0], pose.corners[1], pose.corners[3], pose.corners[2]});
        }
        // The first warp spreads the visible part over the whole canvas, the second carries that
        // canvas to the placed corners. The planar format with alpha lets transparency be warped
        // along with the colours.
        text += u'[' + label("clocked") + QStringLiteral("]format=gbrap,") +
                perspective(shown, QStringLiteral("source")) + u',' +
                perspective(placed, QStringLiteral("destination")) + u'[' + label("warped") +
                QStringLiteral("];");
    }

    // A graph label can be consumed only once, so the mask is split when both its red and its
    // green plane are needed.
    const bool shadowed = piece.shadow > 0;
    if (shadowed)
        text += u'[' + mask + QStringLiteral("]split=2[") + label("faceMaskRGB") +
                QStringLiteral("][") + label("shadowMaskRGB") + QStringLiteral("];[") +
                label("faceMaskRGB") + QStringLiteral("]extractplanes=r[") + label("faceMask") +
                QStringLiteral("];[") + label("shadowMaskRGB") +
                QStringLiteral("]extractplanes=g[") + label("shadowMask") + QStringLiteral("];");
    else
        text += u'[' + mask + QStringLiteral("]extractplanes=r[") + label("faceMask") +
                QStringLiteral("];");

    // The picture's own alpha is multiplied by the window mask rather than replaced, so places the
    // picture does not reach stay transparent inside the window.
    text += u'[' + label("warped") + QStringLiteral("]split=2[") + label("rgb") +
            QStringLiteral("][") + label("alphaSource") + QStringLiteral("];[") +
            label("alphaSource") + QStringLiteral("]alphaextract[") + label("sourceAlpha") +
            QStringLiteral("];[") + label("sourceAlpha") + QStringLiteral("][") +
            label("faceMask") + QStringLiteral("]blend=all_mode=multiply[") + label("alpha") +
            QStringLiteral("];[") + label("rgb") + QStringLiteral("][") + label("alpha") +
            QStringLiteral("]alphamerge[") + label("face") + QStringLiteral("];");
    QString current = label("face");

    if (shadowed) {
        // The shadow's black canvas is made from a copy of the face so that it has the same size
        // and frame times; its alpha is then replaced by the shadow mask, and the face is laid on
        // top.
        text += u'[' + current + QStringLiteral("]split=2[") + label("copy") +
                QStringLiteral("][") + label("blackClock") + QStringLiteral("];[") +
                label("blackClock") + QStringLiteral("]colorchannelmixer=rr=0:gg=0:bb=0:aa=1[") +
                label("black") + QStringLiteral("];[") + label("black") + QStringLiteral("][") +
                label("shadowMask") + QStringLiteral("]alphamerge[") + label("shadow") +
                QStringLiteral("];[") + label("shadow") + QStringLiteral("][") + label("copy") +
                QStringLiteral("]overlay=0:0:format=auto:eof_action=pass:repeatlast=0[") +
                label("styled") + QStringLiteral("];");
        current = label("styled");
    }

    // At most one frame per stamp of the range goes on, whatever the joined streams deliver after
    // that.
    text += u'[' + current + QStringLiteral("]trim=end_frame=") + integer(std::int64_t(n)) + u'[' +
            label("bounded") + QStringLiteral("];");
    // The last frame is repeated over the base, so the enable window is what ends the piece. It is
    // half-open like the stamp range: an export from 10 to 14 with a piece from 12 to 15 draws it
    // for t from 2 up to, but not including, 4.
    text +=
        u'[' + base + QStringLiteral("][") + label("bounded") +
        QStringLiteral("]overlay=0:0:format=auto:eof_action=repeat:repeatlast=1:enable='gte(t,") +
        real(a - start) + QStringLiteral(")*lt(t,") + real(b - start) + QStringLiteral(")'[") +
        output + u']';
    return text;
}

} // namespace morvane::VideoMediaExport
