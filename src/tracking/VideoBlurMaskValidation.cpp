/*
 * Decides whether bytes are a single small PNG and remembers the answer. A lookup goes through the
 * hash index into a list ordered by use; a miss runs checkPng and then stores its result, good or
 * bad. The list, the index and the running byte cost change together under one mutex.
 */
#include "tracking/VideoBlurMaskValidation.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstdint>

namespace morvane {

namespace {

constexpr int maximumSide = 512;
constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";
// The eight signature bytes, without the terminating zero of the array.
constexpr qsizetype signatureLength = 8;

// The caller must make sure that four bytes exist at offset. The cast to unsigned stops bytes
// above 127 from sign-extending into the higher bits.
std::uint32_t bigEndian32(const QByteArray& bytes, qsizetype offset) {
    std::uint32_t value = 0;
    for (qsizetype i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
}

// An animated PNG announces its frame count in an "acTL" chunk before the image data; the image
// decoder shows only its first frame, so the count is read here to refuse more than one image.
bool holdsOneImage(const QByteArray& png) {
    qsizetype offset = signatureLength;
    while (offset + 8 <= png.size()) {
        const std::uint32_t length = bigEndian32(png, offset);
        const QByteArray type = png.mid(offset + 4, 4);
        if (type == "IDAT" || type == "IEND")
            return true;
        if (type == "acTL")
            return length >= 4 && offset + 12 <= png.size() && bigEndian32(png, offset + 8) == 1;
        if (length > static_cast<std::uint32_t>(png.size()))
            return false;
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence 12 more
        // than its length: IHDR at 8 with 13 data bytes leads to 33.
        offset += 12 + static_cast<qsizetype>(length);
    }
    // Running out of chunks is not judged here; the decoder in checkPng has the last word.
    return true;
}

} // namespace

VideoBlurMaskValidation& VideoBlurMaskValidation::shared() {
    static VideoBlurMaskValidation cache;
    return cache;
}

bool VideoBlurMaskValidation::checkPng(const QByteArray& png) {
    if (png.size() < signatureLength || !png.startsWith(QByteArray(pngSignature, signatureLength)))
        return false;
    if (!holdsOneImage(png))
        return false;
    QByteArray bytes = png;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (reader.format() != "png")
        return false;
    // The size is tested before read(), so an oversized picture is refused before its pixels are
    // decoded.
    const QSize size = reader.size();
    if (size.width() < 1 || size.width() > maximumSide || size.height() < 1 ||
        size.height() > maximumSide)
        return false;
    return !reader.read().isNull();
}

bool VideoBlurMaskValidation::isValidPng(const QByteArray& png) {
    {
        const std::lock_guard lock(mutex);
        const auto found = index.constFind(png);
        if (found != index.constEnd()) {
            // Splicing moves the list node without invalidating iterators, so the index stays
            // correct.
            entries.splice(entries.begin(), entries, *found);
            return (*found)->valid;
        }
    }
    // Decoding runs outside the lock, so checks of different masks proceed in parallel.
    const bool valid = checkPng(png);
    // insert locks the mutex itself, which is not recursive, so it must be called with the lock
    // released.
    insert(png, valid);
    return valid;
}

void VideoBlurMaskValidation::insert(const QByteArray& png, bool valid) {
    const std::lock_guard lock(mutex);
    // Another thread may have stored the same bytes while this one was decoding. Bytes over the
    // whole cost limit are not cached at all.
    if (index.contains(png) || png.size() > costLimit)
        return;
    entries.push_front({png, valid});
    index.insert(png, entries.begin());
    cost += png.size();
    // The newest entry alone fits both limits, so eviction from the back stops before reaching it.
    while (entries.size() > static_cast<std::size_t>(countLimit) || cost > costLimit) {
        cost -= entries.back().png.size();
        // The index key is read from the last entry, so it must go before the entry is popped.
        index.remove(entries.back().png);
        entries.pop_back();
    }
}

bool VideoBlurMaskValidation::contains(const QByteArray& png) const {
    const std::lock_guard lock(mutex);
    return index.contains(png);
}

qsizetype VideoBlurMaskValidation::count() const {
    const std::lock_guard lock(mutex);
    return index.size();
}

} // namespace morvane
