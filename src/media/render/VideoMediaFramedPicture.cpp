#include "media/render/VideoMediaFramedPicture.h"

#include "platform/LruCostCache.h"
#include "platform/image/BilinearScale.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvane::VideoMediaFramedPicture {

namespace {

constexpr QImage::Format framedFormat = QImage::Format_RGBA8888_Premultiplied;
// Sides beyond this are out of reach of every step (and of QSize's arithmetic).
constexpr std::int64_t unreachableSide = std::int64_t(1) << 24;

// Framed pictures kept: one per overlay and frame size, most recently used first.
constexpr qsizetype keptCount = 64;
constexpr qsizetype keptBytes = qsizetype(128) << 20;

// A crop's offset or side: to the nearest pixel, halves to even.
int nearest(double value) {
    return int(std::clamp<double>(std::nearbyint(value), -double(unreachableSide),
                                  double(unreachableSide)));
}

// a · b ÷ c to the nearest, halves up, as scale keeps an aspect (all positive).
std::int64_t rescaled(std::int64_t a, std::int64_t b, std::int64_t c) {
    return std::min((a * b + c / 2) / c, unreachableSide);
}

// A crop of `side` out of `whole` pixels, centred: its offset.
int centredCut(int whole, int side) {
    return std::clamp(nearest((whole - side) / 2.0), 0, std::max(whole - side, 0));
}

struct Key {
    QUuid overlay;
    QSize frame;
    bool operator==(const Key&) const = default;
};

size_t qHash(const Key& key, size_t seed = 0) {
    return qHashMulti(seed, key.overlay, key.frame.width(), key.frame.height());
}

struct Kept {
    qint64 picture = 0;
    Steps steps;
    QImage framed;
};

LruCostCache<Key, Kept>& kept() {
    static LruCostCache<Key, Kept> shared(keptCount, keptBytes);
    return shared;
}

// `picture` with its top-left at `at` in a picture of `size`: the part it covers when it covers
// all of it (itself when it is that part), else drawn on a transparent one.
QImage placed(const QImage& picture, QPoint at, QSize size) {
    const QRect part(-at, size);
    if (part == picture.rect())
        return picture;
    if (picture.rect().contains(part))
        return picture.copy(part);
    QImage result(size, framedFormat);
    if (result.isNull())
        return result;
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(at, picture);
    return result;
}

} // namespace

std::optional<QRect> shownPart(QSize picture, const VideoMediaOverlay& overlay) {
    if (picture.isEmpty())
        return std::nullopt;
    const int iw = picture.width();
    const int ih = picture.height();
    if (!overlay.sourceCrop)
        return QRect(0, 0, iw, ih);
    const SubjectBox& box = *overlay.sourceCrop;
    const int w = std::min(nearest(iw * box.width), iw);
    const int h = std::min(nearest(ih * box.height), ih);
    if (w < 1 || h < 1)
        return std::nullopt;
    return QRect(std::clamp(nearest(iw * box.x), 0, iw - w),
                 std::clamp(nearest(ih * box.y), 0, ih - h), w, h);
}

std::optional<Steps> steps(QSize picture, const VideoMediaOverlay& overlay, QSize frame) {
    const std::optional<QRect> part = shownPart(picture, overlay);
    if (!part || frame.isEmpty())
        return std::nullopt;
    Steps result;
    result.crop = *part;
    const std::int64_t f = frame.width();
    const std::int64_t g = frame.height();
    const std::int64_t cw = result.crop.width();
    const std::int64_t ch = result.crop.height();
    const std::int64_t aspectWidth = std::max<std::int64_t>(rescaled(g, cw, ch), 1);
    const std::int64_t aspectHeight = std::max<std::int64_t>(rescaled(f, ch, cw), 1);
    const bool fits = overlay.fit == SmartFitMode::fit;
    const int sw = int(fits ? std::min(aspectWidth, f) : std::max(aspectWidth, f));
    const int sh = int(fits ? std::min(aspectHeight, g) : std::max(aspectHeight, g));
    result.fitted = QSize(sw, sh);
    if (fits)
        // The pad's offsets: half the margin, cut down.
        result.fittedAt = QPoint(int((f - sw) / 2), int((g - sh) / 2));
    else
        result.fittedAt = -QPoint(centredCut(sw, frame.width()), centredCut(sh, frame.height()));
    if (overlay.sourceZoom > 1) {
        const auto enlarged = [&](int side) {
            return int(std::min<double>(std::ceil(side * overlay.sourceZoom), unreachableSide));
        };
        const QSize zoomed(enlarged(frame.width()), enlarged(frame.height()));
        result.zoomed = zoomed;
        result.zoomedAt = -QPoint(centredCut(zoomed.width(), frame.width()),
                                  centredCut(zoomed.height(), frame.height()));
    }
    return result;
}

bool fits(const Steps& steps, qint64 area) {
    const auto within = [area](QSize size) {
        return size.width() <= largestSide && size.height() <= largestSide &&
               qint64(size.width()) * size.height() <= area;
    };
    return within(steps.fitted) && (!steps.zoomed || within(*steps.zoomed));
}

QImage framed(const QImage& picture, const VideoMediaOverlay& overlay, const Steps& steps,
              QSize frame) {
    const Key key{overlay.id, frame};
    if (const std::optional<Kept> found = kept().find(key);
        found && found->picture == picture.cacheKey() && found->steps == steps)
        return found->framed;
    const QImage fitted = image::bilinearScaled(picture, steps.crop, steps.fitted);
    if (fitted.isNull())
        return QImage();
    QImage result = placed(fitted, steps.fittedAt, frame);
    if (steps.zoomed && !result.isNull()) {
        const QImage zoomed = image::bilinearScaled(result, *steps.zoomed);
        result = zoomed.isNull() ? QImage() : placed(zoomed, steps.zoomedAt, frame);
    }
    if (result.isNull())
        return result;
    kept().insert(key, {picture.cacheKey(), steps, result}, result.sizeInBytes());
    return result;
}

} // namespace morvane::VideoMediaFramedPicture
