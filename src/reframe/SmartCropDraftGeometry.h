#pragma once

#include "reframe/SmartCropCorner.h"

#include <QPointF>
#include <QRectF>

// The editing rules of the draft region of the panel crop editor: a normalised rectangle
// (0…1, origin top left) that never leaves the frame and never gets narrower or lower than
// `minimumDimension`.
namespace morvane::SmartCropDraftGeometry {

inline constexpr double minimumDimension = 0.01;

// Size first (into minimumDimension…1), then the origin pulled inside the frame.
QRectF clamped(const QRectF& rect);
// Offset by the translation, then clamped: the size never changes while moving.
QRectF moved(const QRectF& rect, const QPointF& translation);
// The dragged corner follows the translation while the opposite corner stays put.
QRectF resized(const QRectF& rect, SmartCropCorner corner, const QPointF& translation);

} // namespace morvane::SmartCropDraftGeometry
