/*
 * Checks, names and stores normalised boxes, and converts them between top-left and bottom-left
 * origins.
 */
#include "core/SubjectBox.h"

#include "platform/JsonReader.h"

#include <charconv>
#include <cmath>

namespace morvane {

namespace {

QString shortestText(double value) {
    char buffer[32];
    // to_chars writes no terminating zero, so the length comes from `result.ptr`; the shortest
    // form of a double takes at most 24 characters and fits.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

} // namespace

bool SubjectBox::isValid() const {
    // The tolerance lets rounding through: x 0.7 with width 0.3005 ends at 1.0005 and passes.
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) &&
           x >= 0 && y >= 0 && width > 0 && height > 0 && x + width <= 1.001 && y + height <= 1.001;
}

QString SubjectBox::id() const {
    return shortestText(x) + u':' + shortestText(y) + u':' + shortestText(width) + u':' +
           shortestText(height);
}

QRectF SubjectBox::visionRect() const {
    return QRectF(x, 1 - y - height, width, height);
}

SubjectBox SubjectBox::fromRect(const QRectF& rect) {
    const QRectF r = rect.normalized();
    return {r.left(), r.top(), r.width(), r.height()};
}

SubjectBox SubjectBox::fromVisionRect(const QRectF& rect) {
    const QRectF r = rect.normalized();
    // After normalising, bottom() is the larger y, which is the upper edge when y grows upwards. A
    // box with y 0.5 and height 0.3 gives 1 − 0.8 = 0.2, and visionRect() turns that back into
    // 0.5.
    return {r.left(), 1 - r.bottom(), r.width(), r.height()};
}

void to_json(Json& j, const SubjectBox& box) {
    j = Json{{"x", box.x}, {"y", box.y}, {"width", box.width}, {"height", box.height}};
}

void from_json(const Json& j, SubjectBox& box) {
    const ObjectReader r(j);
    box.x = r.required<double>("x");
    box.y = r.required<double>("y");
    box.width = r.required<double>("width");
    box.height = r.required<double>("height");
}

} // namespace morvane
