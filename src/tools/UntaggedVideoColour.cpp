#include "tools/UntaggedVideoColour.h"

namespace morvane::UntaggedVideoColour {

namespace {

bool isHighDefinition(std::int64_t height) {
    return height >= 720;
}

} // namespace

QString matrix(std::int64_t height) {
    return isHighDefinition(height) ? QStringLiteral("bt709") : QStringLiteral("bt601");
}

QStringList tagOptions(std::int64_t height) {
    // SMPTE 170M is BT.601's 525-line form, the one ffmpeg names for all three tags.
    const QString tag =
        isHighDefinition(height) ? QStringLiteral("bt709") : QStringLiteral("smpte170m");
    return {QStringLiteral("-colorspace"), tag, QStringLiteral("-color_primaries"), tag,
            QStringLiteral("-color_trc"),  tag};
}

QString layerToVideo(const QString& matrix) {
    return QStringLiteral("scale=out_color_matrix=%1:out_range=tv,format=yuva420p").arg(matrix);
}

} // namespace morvane::UntaggedVideoColour
