/*
 * Catches FFmpeg's refusal of a picture size by listening to its log. Watches on one thread form a
 * chain through `outer`, so they must end in the reverse order of their creation; the log callback
 * itself is installed once for the whole process.
 */
#include "platform/av/RefusedPictureSize.h"

#include "platform/av/MediaError.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace morvane::av {
namespace {

// The watch of this thread, innermost first.
thread_local RefusedPictureSize* watching = nullptr;

// libavutil's words for it (av_image_check_size2).
constexpr char refusal[] = "Picture size %ux%u is invalid";

} // namespace

RefusedPictureSize::RefusedPictureSize() : outer(watching) {
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(&RefusedPictureSize::log); });
    watching = this;
}

RefusedPictureSize::~RefusedPictureSize() {
    watching = outer;
}

void RefusedPictureSize::check(const QString& path) const {
    if (refused)
        throw MediaError(MediaError::Case::pictureTooLarge, path,
                         QStringLiteral("%1 × %2").arg(refused->width()).arg(refused->height()));
}

void RefusedPictureSize::log(void* context, int level, const char* format, va_list arguments) {
    // The unformatted text is compared, so width and height can still be read from the arguments
    // as numbers. The length leaves out the closing null, so a longer format with this beginning
    // matches too.
    if (watching && format && std::strncmp(format, refusal, sizeof refusal - 1) == 0) {
        va_list copy;
        // Reading uses up a va_list, and the default callback below still needs the original.
        va_copy(copy, arguments);
        const unsigned width = va_arg(copy, unsigned);
        const unsigned height = va_arg(copy, unsigned);
        va_end(copy);
        for (RefusedPictureSize* watch = watching; watch; watch = watch->outer)
            watch->refused = QSize(int(width), int(height));
    }
    av_log_default_callback(context, level, format, arguments);
}

} // namespace morvane::av
