/*
 * Puts a memory in front of the text finder: each crop is reduced to a digest, and the wrapped
 * finder runs only when that digest has no stored words yet.
 */
#include "tracking/render/BlurMaskVision.h"

#include <QCryptographicHash>

namespace morvane {

BlurMaskVision::BlurMaskVision(std::unique_ptr<vision::ForegroundInstances> foreground,
                               std::unique_ptr<vision::TextFinder> text)
    : foregroundFinder(std::move(foreground)),
      textFinder(std::make_unique<RememberingFinder>(std::move(text))) {}

BlurMaskVision::RememberingFinder::RememberingFinder(std::unique_ptr<vision::TextFinder> finder)
    : finder(std::move(finder)) {}

std::vector<vision::TextFinder::Word>
BlurMaskVision::RememberingFinder::words(const QImage& crop, const CancellationTokenPtr& token) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashed ahead of the pixels because the same 16 bytes could be a 2x8 or a 4x4 crop at 8 bits
    // per pixel.
    const qint32 shape[] = {crop.width(), crop.height(), qint32(crop.format())};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(shape), sizeof shape));
    const qsizetype rowBytes = qsizetype(crop.width()) * crop.depth() / 8;
    // Row by row, to leave out alignment padding, which may differ between equal crops.
    for (int row = 0; row < crop.height(); ++row)
        hash.addData(
            QByteArrayView(reinterpret_cast<const char*>(crop.constScanLine(row)), rowBytes));
    const QByteArray key = hash.result();
    const auto known = read.constFind(key);
    if (known != read.constEnd())
        return *known;
    return *read.insert(key, finder->words(crop, token));
}

} // namespace morvane
