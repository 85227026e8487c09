/*
 * Turns camera reveals into a picture sequence: RGB mask PNGs plus ffconcat lists saying how long
 * each picture stays up. The output range is cut into intervals, each with one sample time; the
 * revealed piece at that time is looked up and its mask rendered, or a blank picture stands in.
 * Masks are cached by a text key of what shapes them, so repeated looks share a file and equal
 * neighbours merge into one entry. The same intervals and cache then serve the extra lists, one
 * per requested window, so the main sequence has to be built first.
 */
#include "media/render/VideoMediaExport.h"

#include "core/VideoOverlayTransform.h"
#include "foreground/render/VideoForegroundRenderer.h"
#include "media/VideoMediaError.h"
#include "media/VideoMediaGeometry.h"
#include "media/render/VideoMediaRenderer.h"
#include "platform/Json.h"
#include "platform/NumberText.h"
#include "tools/ConcatList.h"
#include "tools/TrackingFrameTimeline.h"

#include <QDir>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace morvane::VideoMediaExport {

namespace {

constexpr int largestSide = 32768;
// Tighter than the side limit for large canvases: at the full 32768 pixels wide, at most 2048 rows
// still pass.
constexpr std::int64_t largestArea = 8192LL * 8192LL;
const QString blankName = QStringLiteral("camera-reveal-blank.png");
const QString listName = QStringLiteral("camera-reveal.ffconcat");

VideoMediaError frameUnavailable() {
    return VideoMediaError(VideoMediaError::Case::frameUnavailable);
}

// Cache keys compare this text, not the doubles, so values that print alike count as equal.
QString real(double value) {
    return QString::fromStdString(NumberText::fixed9(value));
}

std::uint8_t channel(double value) {
    // Clamping comes before the narrowing cast: 1.2 gives 306 and is held at 255, where a bare
    // cast would wrap to 50. Halves round away from zero, so 0.5 gives 128.
    return std::uint8_t(std::clamp<long>(std::lround(value * 255), 0, 255));
}

// Writes an opaque RGB888 picture as an 8-bit RGB PNG, fast rather than small: the pictures live
// only as long as the export.
void writeMaskPicture(const QImage& picture, const QString& path) {
    QImageWriter writer(path, "png");
    writer.setCompression(1);
    if (!writer.write(picture))
        throw frameUnavailable();
}

// Lays `plane` (RGB888) on the canvas with its top-left pixel at `origin`, keeping the larger
// value of every channel.
void joinMaximum(QImage& canvas, const QImage& plane, QPoint origin) {
    // Only the overlap is touched, so the plane may hang over any edge or miss the canvas
    // altogether, in which case the loop does not run. With origin (-10, 5), canvas column 0 reads
    // plane column 10, and canvas row 5 reads plane row 0.
    const QRect area = QRect(origin, plane.size()) & canvas.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        std::uint8_t* to = canvas.scanLine(y) + 3 * area.left();
        const std::uint8_t* from =
            plane.constScanLine(y - origin.y()) + 3 * (area.left() - origin.x());
        for (int i = 0; i < 3 * area.width(); ++i)
            to[i] = std::max(to[i], from[i]);
    }
}

// The piece drawn at a sample time: the first overlay active then with a reveal over it.
const VideoMediaOverlay* revealedPiece(std::span<const VideoMediaOverlay> overlays, double time) {
    for (const VideoMediaOverlay& overlay : overlays) {
        if (!overlay.isActive(time) || !overlay.webcamReveals)
            continue;
        // The end of a reveal is excluded, so of two reveals that touch, just the later one holds
        // at the shared instant. Span order decides between overlapping overlays.
        if (std::any_of(overlay.webcamReveals->begin(), overlay.webcamReveals->end(),
                        [&](const WebcamReveal& r) { return r.start <= time && time < r.end; }))
            return &overlay;
    }
    return nullptr;
}

// Everything the mask of a piece at a time depends on: equal keys give equal pictures.
QString maskKey(const VideoMediaOverlay& piece,
                const VideoMediaGeometry::WebcamPlacement& placement, double time) {
    const double cw = piece.sourceCrop ? piece.sourceCrop->width : 1;
    const double ch = piece.sourceCrop ? piece.sourceCrop->height : 1;
    // Only the shape of the cropped source enters the key, not its pixel size. Half the width of a
    // 1920 × 1080 source gives 960 / 1080, about 0.889. A source height of zero would divide by
    // zero here.
    const double aspect = (cw * double(piece.sourceWidth)) / (ch * double(piece.sourceHeight));
    const VideoMediaZoom::Transform zoom =
        piece.localZoom ? piece.localZoom->transform(time) : VideoMediaZoom::Transform{};
    // A new property that changes what renderMask draws must be added to this key as well, or a
    // picture made for the old value is reused.
    const std::array numbers{placement.rect.x(),
                             placement.rect.y(),
                             placement.rect.width(),
                             placement.rect.height(),
                             placement.radius,
                             piece.sourceZoom,
                             aspect,
                             zoom.scale,
                             zoom.x,
                             zoom.y,
                             piece.shadow,
                             piece.exitOpacity(time)};
    QStringList parts;
    for (const double number : numbers)
        parts << real(number);
    QString key = parts.join(u':') +
                  QLatin1String(enumName(piece.fit).data(), qsizetype(enumName(piece.fit).size())) +
                  QString::number(piece.transform ? qHash(*piece.transform) : 0);
    // The cut-out outline is looked up by time, so such a mask cannot be shared between different
    // sample times. Without a shadow the cut-out is not drawn at all, and the time stays out of
    // the key.
    if (piece.backgroundRemoval && piece.shadow > 0)
        key += QStringLiteral(":cutout:") + real(time);
    return key;
}

// The mask of a piece at a time on a width × height canvas: red its window as the preview draws
// it, green its shadow, both faded by its exit.
QImage renderMask(const VideoMediaOverlay& piece, int width, int height, double time) {
    // An opaque white source leaves the piece's shape in the layer's alpha, the one channel that
    // plane reads.
    QImage white(int(piece.sourceWidth), int(piece.sourceHeight), QImage::Format_RGBA8888);
    if (white.isNull())
        throw frameUnavailable();
    white.fill(Qt::white);
    const QSize canvas(width, height);
    VideoMediaRenderer::LayerOptions options;
    // Shadow and exit fade are left out of the layer because they are applied separately below;
    // fading here too would count the opacity twice. The layer stays unclipped so that the shadow
    // is formed from the whole window, and joinMaximum does the cutting.
    options.rendersShadow = false;
    options.appliesExitOpacity = false;
    options.clipsToCanvas = false;
    options.appliesBackgroundRemoval = false;
    const std::optional<VideoMediaRenderer::PlacedLayer> layer =
        VideoMediaRenderer::layer(white, piece, canvas, time, std::nullopt, options, {});
    if (!layer)
        throw frameUnavailable();
    const QRectF frame = VideoMediaGeometry::frame(piece, width, height, time);
    const double opacity = piece.exitOpacity(time);

    QImage mask(canvas, QImage::Format_RGB888);
    if (mask.isNull())
        throw frameUnavailable();
    mask.fill(Qt::black);
    // The window fills red and the shadow green, so joining by maximum lets the two overlap
    // without either erasing the other.
    joinMaximum(mask, plane(layer->image, 1, 0, opacity), layer->origin);
    if (piece.shadow > 0) {
        // With background removal the shadow follows the foreground's outline while red keeps the
        // full window. If no cut-out layer comes back, the window's own shape casts the shadow.
        std::optional<VideoMediaRenderer::PlacedLayer> cutout;
        if (piece.backgroundRemoval) {
            options.appliesBackgroundRemoval = true;
            cutout = VideoMediaRenderer::layer(
                white, piece, canvas, time, std::nullopt, options, {},
                [](const VideoForegroundMask& foreground, double at, QSize size) {
                    return VideoForegroundRenderer::mask(foreground, at, QSizeF(size));
                });
        }
        const VideoMediaRenderer::PlacedLayer& shaped = cutout ? *cutout : *layer;
        const VideoMediaRenderer::PlacedLayer shadow =
            VideoMediaRenderer::shadow(shaped.image, piece.shadow, frame.size());
        if (shadow.image.isNull())
            throw frameUnavailable();
        // The shadow's origin is relative to the layer that casts it, so the two are added to
        // reach canvas coordinates.
        joinMaximum(mask, plane(shadow.image, 0, 1, opacity), shaped.origin + shadow.origin);
    }
    return mask;
}

} // namespace

// Builds an RGB picture from alpha alone, ignoring the layer's colours; `red` and `green` weight
// the two channels. Alpha 128 with weight 1 and opacity 0.5 gives 64. The result is null if it
// cannot be allocated.
QImage plane(const QImage& layer, double red, double green, double opacity) {
    const QImage source = layer.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QImage result(source.size(), QImage::Format_RGB888);
    if (result.isNull())
        return result;
    const double r = red * opacity / 255;
    const double g = green * opacity / 255;
    for (int y = 0; y < source.height(); ++y) {
        const std::uint8_t* from = source.constScanLine(y);
        std::uint8_t* to = result.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            const double alpha = from[4 * x + 3];
            to[3 * x] = channel(alpha * r);
            to[3 * x + 1] = channel(alpha * g);
            to[3 * x + 2] = 0;
        }
    }
    return result;
}

// Writes the pictures and the main list into `directory` and returns that list's path; each
// window's list goes to the path the window names. Sample times are display times, while interval
// bounds and windows count from 0 at `start`.
QString revealMaskOverlay(std::span<const VideoMediaOverlay> overlays, double start, double end,
                          int width, int height, const FrameTimes& frames, const QString& directory,
                          const CancellationToken& token, std::span<const RevealWindow> windows) {
    if (width < 1 || height < 1 || width > largestSide || height > largestSide ||
        std::int64_t(width) * std::int64_t(height) > largestArea)
        throw VideoMediaError(VideoMediaError::Case::invalidGeometry);
    const QDir folder(directory);

    QImage blank(width, height, QImage::Format_RGB888);
    if (blank.isNull())
        throw frameUnavailable();
    blank.fill(Qt::black);
    // Written up front because every list ends with it, even when no piece is ever revealed.
    writeMaskPicture(blank, folder.filePath(blankName));

    // (where the interval starts in output seconds, the display time it is sampled at)
    std::vector<std::pair<double, double>> bounds;
    if (!frames || frames->empty()) {
        // Without frame stamps the whole range is one interval, sampled at `start`.
        bounds.emplace_back(0, start);
    } else {
        const std::vector<TrackingFrameStamp>& stamps = *frames;
        bounds.emplace_back(0, stamps.front().time);
        // Intervals meet halfway between neighbouring stamps, so each stamp covers the times
        // nearest to it. Relative times 0, 0.04 and 0.08 give starts at 0, 0.02 and 0.06.
        for (std::size_t k = 1; k < stamps.size(); ++k)
            bounds.emplace_back((stamps[k - 1].relativeTime + stamps[k].relativeTime) / 2,
                                stamps[k].time);
    }
    // Closes the last interval. Its sample time is never used, since the loops stop one bound
    // short.
    bounds.emplace_back(end - start, end);

    // The picture of a piece at a sample time, written once per key.
    std::map<QString, QString> names;
    int written = 0;
    const auto pictureOf = [&](const VideoMediaOverlay& piece, double s) -> QString {
        // Outside its reveals a piece shows its own (inset) window.
        std::optional<VideoMediaGeometry::WebcamPlacement> placement =
            VideoMediaGeometry::webcamPlacement(piece, width, height, s);
        // The corner radius is a fraction of the shorter side: a 400 × 300 frame with 0.1 gets a
        // radius of 30.
        if (!placement) {
            const QRectF frame = VideoMediaGeometry::frame(piece, width, height, s);
            if (frame.isEmpty())
                return blankName;
            placement = VideoMediaGeometry::WebcamPlacement{
                frame, std::min(frame.width(), frame.height()) * piece.cornerRadius};
        }
        const QString key = maskKey(piece, *placement, s);
        if (const auto known = names.find(key); known != names.end())
            return known->second;
        const QString name =
            QStringLiteral("camera-reveal-") + QString::number(written) + QStringLiteral(".png");
        writeMaskPicture(renderMask(piece, width, height, s), folder.filePath(name));
        ++written;
        names.emplace(key, name);
        return name;
    };
    const auto append = [](std::vector<std::pair<QString, double>>& entries, const QString& name,
                           double length) {
        // Neighbours showing the same picture become one longer entry: 0.02 and then 0.04 of one
        // name make 0.06.
        if (!entries.empty() && entries.back().first == name)
            entries.back().second += length;
        else
            entries.emplace_back(name, length);
    };

    std::vector<std::pair<QString, double>> shown;
    for (std::size_t j = 0; j + 1 < bounds.size(); ++j) {
        token.checkCancellation();
        const double length = bounds[j + 1].first - bounds[j].first;
        // Skips empty and backward intervals, as duplicate stamps or stamps past the end produce;
        // written this way it also skips NaN.
        if (!(length > 0))
            continue;
        const double s = bounds[j].second;
        const VideoMediaOverlay* piece = revealedPiece(overlays, s);
        append(shown, piece ? pictureOf(*piece, s) : blankName, length);
    }

    const QString rate = QStringLiteral("1000000");
    std::vector<ConcatList::Entry> list;
    for (const auto& [name, duration] : shown)
        list.push_back({name, TrackingFrameTimeline::number(duration), rate});
    // The closing blank carries no duration, so the sequence ends on black.
    list.push_back({blankName, std::nullopt, rate});
    const QString path = folder.filePath(listName);
    ConcatList::write(path, list);

    // The part of the sequence over each window, its first picture cut to begin at `from`; a
    // window of one piece shows that piece at every interval it is active in.
    for (const RevealWindow& window : windows) {
        token.checkCancellation();
        std::vector<ConcatList::Entry> part;
        if (window.piece) {
            // A window naming a piece that is not among the overlays fails the export rather than
            // giving an empty list.
            const auto piece =
                std::find_if(overlays.begin(), overlays.end(),
                             [&](const VideoMediaOverlay& o) { return o.id == *window.piece; });
            if (piece == overlays.end())
                throw VideoMediaError(VideoMediaError::Case::invalidGeometry);
            std::vector<std::pair<QString, double>> own;
            for (std::size_t j = 0; j + 1 < bounds.size(); ++j) {
                // The interval is cut to the window: 1.0 to 1.5 against a window from 1.2 to 3
                // leaves 0.3. Pieces of a nanosecond or less, such as rounding leaves behind, are
                // dropped.
                const double from = std::max(bounds[j].first, window.from);
                const double to = std::min(bounds[j + 1].first, window.to);
                if (!(to - from > 1e-9))
                    continue;
                token.checkCancellation();
                const double s = bounds[j].second;
                // The piece is drawn here whether or not it is being revealed and whichever
                // overlay comes first, unlike in the main sequence. Pictures already written for
                // that sequence are reused through their keys.
                append(own, piece->isActive(s) ? pictureOf(*piece, s) : blankName, to - from);
            }
            for (const auto& [name, duration] : own)
                part.push_back({name, TrackingFrameTimeline::number(duration), rate});
            part.push_back({blankName, std::nullopt, rate});
            ConcatList::write(window.list, part);
            continue;
        }
        double at = 0;
        for (const auto& [name, duration] : shown) {
            const double from = std::max(at, window.from);
            const double to = std::min(at + duration, window.to);
            // Advances by the full duration, not the cut one, and before the skip, so later
            // entries keep their place. Entries of 2 and 3 seconds under a window from 1 to 4 give
            // parts of 1 and 2.
            at += duration;
            if (to - from > 1e-9)
                part.push_back({name, TrackingFrameTimeline::number(to - from), rate});
        }
        // A window that overlaps no entry still gets a valid list holding just the blank.
        part.push_back({blankName, std::nullopt, rate});
        ConcatList::write(window.list, part);
    }
    return path;
}

} // namespace morvane::VideoMediaExport
