#include "core/AudioTrack.h"

#include <QStringList>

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
    // The WAV muxer takes only these PCM codecs; it refuses the big-endian ones and signed
    // 8-bit, which CAF takes like every other PCM codec.
    static const QStringList wavCodecs = {QStringLiteral("pcm_s16le"), QStringLiteral("pcm_s24le"),
                                          QStringLiteral("pcm_s32le"), QStringLiteral("pcm_f32le"),
                                          QStringLiteral("pcm_f64le"), QStringLiteral("pcm_u8"),
                                          QStringLiteral("pcm_alaw"),  QStringLiteral("pcm_mulaw")};
    if (wavCodecs.contains(codec))
        return QStringLiteral("wav");
    if (codec.startsWith(u"pcm_"))
        return QStringLiteral("caf");
    return QStringLiteral("mka");
}

} // namespace morvane
