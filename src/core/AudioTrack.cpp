#include "core/AudioTrack.h"

namespace morvane {

QString AudioTrack::title() const {
    // 64-bit so that the largest ordinal cannot overflow when it becomes 1-based.
    QString text = QString::number(qint64(ordinal) + 1) + QStringLiteral(". ") + name +
                   QStringLiteral(" · ") + codec.toUpper();
    if (language)
        text += QStringLiteral(" · ") + *language;
    return text;
}

QString AudioTrack::fileExtension() const {
    // Codec names are compared exactly: ffprobe writes them in lower case, and anything else
    // goes into the container that takes every codec.
    if (codec == u"aac" || codec == u"alac")
        return QStringLiteral("m4a");
    if (codec == u"mp3")
        return QStringLiteral("mp3");
    if (codec == u"flac")
        return QStringLiteral("flac");
    if (codec == u"opus" || codec == u"vorbis")
        return QStringLiteral("ogg");
    if (codec == u"ac3")
        return QStringLiteral("ac3");
    if (codec == u"eac3")
        return QStringLiteral("eac3");
    if (codec == u"dts")
        return QStringLiteral("dts");
    if (codec.startsWith(u"pcm_"))
        return QStringLiteral("wav");
    return QStringLiteral("mka");
}

} // namespace morvane
