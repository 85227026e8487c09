#include "platform/av/MuxerLookup.h"

#include <QByteArray>

extern "C" {
#include <libavformat/avformat.h>
}

namespace morvane::av {

bool hasMuxerFor(const QString& extension) {
    if (extension.isEmpty())
        return false;
    // The lookup the program makes for an output without "-f": by the file name's extension.
    const QByteArray name = "file." + extension.toUtf8();
    return av_guess_format(nullptr, name.constData(), nullptr) != nullptr;
}

} // namespace morvane::av
