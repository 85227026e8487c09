/*
 * Fills in a MergeSource by hand, so that plans can be built without any media file or probe. The
 * container facts, the video stream's properties and the one sound stream describe the same
 * imaginary clip, and that stream is also the chosen one.
 */
#include "HandMadeSource.h"

namespace morvane::test {

MergeSource h264Source(const QString& name) {
    MergeSource source;
    // A fresh id on each call keeps two sources apart even when they are given the same name.
    source.id = QUuid::createUuid();
    source.url = QUrl::fromLocalFile(QStringLiteral("/videos/") + name);
    source.info.duration = 3;
    source.info.width = 320;
    source.info.height = 240;
    source.info.nominalFrameRate = 30;
    source.video.index = 0;
    // Size and rate repeat the values in `info`, here as text with the rate as a fraction: 30/1
    // beside 30. Change both together.
    source.video.properties = {{QStringLiteral("codec_name"), QStringLiteral("h264")},
                               {QStringLiteral("profile"), QStringLiteral("High")},
                               {QStringLiteral("level"), QStringLiteral("13")},
                               {QStringLiteral("width"), QStringLiteral("320")},
                               {QStringLiteral("height"), QStringLiteral("240")},
                               {QStringLiteral("pix_fmt"), QStringLiteral("yuv420p")},
                               {QStringLiteral("r_frame_rate"), QStringLiteral("30/1")},
                               {QStringLiteral("extradata_hash"), QStringLiteral("SHA256:0a1b")},
                               {QStringLiteral("rotation"), QStringLiteral("0")}};
    MergeStream sound;
    sound.index = 1;
    sound.properties = {{QStringLiteral("codec_name"), QStringLiteral("aac")},
                        {QStringLiteral("sample_rate"), QStringLiteral("48000")},
                        {QStringLiteral("channels"), QStringLiteral("2")},
                        {QStringLiteral("extradata_hash"), QStringLiteral("SHA256:2c3d")}};
    source.audio = {sound};
    source.audioIndex = 1;
    return source;
}

} // namespace morvane::test
