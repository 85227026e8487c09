#pragma once

#include <QSize>
#include <QString>

#include <optional>

namespace morvane::av {

// FFmpeg refuses pictures larger than it can address (about 16000 × 16000 pixels) wherever it
// meets one, and says why only in its log; the error code it returns then names something else
// ("Device or resource busy" from a YUV4MPEG header). While alive, this watches FFmpeg's log on
// the current thread for that refusal, so that the failure can be told as what it is.
class RefusedPictureSize {
public:
    RefusedPictureSize();
    ~RefusedPictureSize();
    RefusedPictureSize(const RefusedPictureSize&) = delete;
    RefusedPictureSize& operator=(const RefusedPictureSize&) = delete;

    // The refused size, if FFmpeg refused one on this thread since the watch began.
    std::optional<QSize> size() const { return refused; }
    // Throws MediaError(pictureTooLarge) when a size was refused.
    void check(const QString& path) const;

private:
    static void log(void* context, int level, const char* format, va_list arguments);

    RefusedPictureSize* outer = nullptr;
    std::optional<QSize> refused;
};

} // namespace morvane::av
