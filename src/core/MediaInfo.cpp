#include "core/MediaInfo.h"

#include <array>
#include <cmath>

namespace morvane {

namespace {

const QString unknownText = QStringLiteral("—");

// Fixed-point text without trailing zeros, with the Russian decimal comma.
QString decimalText(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    text.replace(u'.', u',');
    return text;
}

int decimalsForThreeDigits(double value) {
    return value < 10 ? 2 : value < 100 ? 1 : 0;
}

} // namespace

QString MediaInfo::resolutionText() const {
    if (width <= 0 || height <= 0)
        return unknownText;
    return QString::number(width) + QStringLiteral(" × ") + QString::number(height);
}

QString MediaInfo::frameRateText() const {
    // An infinite rate is as unusable as a missing one.
    if (!(nominalFrameRate > 0) || !std::isfinite(nominalFrameRate))
        return QStringLiteral("VFR");
    const double whole = std::round(nominalFrameRate); // halves away from zero
    if (std::abs(whole - nominalFrameRate) < 0.01)
        return QString::number(whole, 'f', 0) + QStringLiteral(" fps");
    return QString::number(nominalFrameRate, 'f', 2) + QStringLiteral(" fps");
}

QString MediaInfo::fileSizeText() const {
    if (!fileSize)
        return unknownText;
    return byteCountText(*fileSize);
}

QString MediaInfo::byteCountText(std::int64_t bytes) {
    static const std::array<QString, 4> units = {QStringLiteral("КБ"), QStringLiteral("МБ"),
                                                 QStringLiteral("ГБ"), QStringLiteral("ТБ")};
    // Work on the magnitude in double: negating the smallest 64-bit value would overflow.
    const QString sign = bytes < 0 ? QStringLiteral("-") : QString();
    double value = std::abs(static_cast<double>(bytes));
    if (value < 1000)
        return sign + QString::number(value, 'f', 0) + QStringLiteral(" байт");
    std::size_t unit = 0;
    value /= 1000;
    while (value >= 1000 && unit + 1 < units.size()) {
        value /= 1000;
        ++unit;
    }
    int decimals = decimalsForThreeDigits(value);
    double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    // 999,95 КБ rounds to 1000 КБ: show it as 1 МБ instead.
    if (rounded >= 1000 && unit + 1 < units.size()) {
        value = rounded / 1000;
        ++unit;
        decimals = decimalsForThreeDigits(value);
        scale = std::pow(10.0, decimals);
        rounded = std::round(value * scale) / scale;
    }
    return sign + decimalText(rounded, decimals) + QStringLiteral(" ") + units[unit];
}

} // namespace morvane
