#include "playback/editing/SeekPreviewCommand.h"

#include "playback/editing/SeekPreviewProbe.h"
#include "playback/editing/SeekPreviewWindow.h"
#include "tools/FFmpegExporter.h"

#include <algorithm>

namespace morvane::SeekPreviewCommand {
namespace {

constexpr int probedPackets = 960;
constexpr double probeLead = 0.25;
// The input is opened a little before the window (its first frame must not be lost to the
// seek) and read a little past its end.
constexpr double seekLead = 1.0 / 15.0;
constexpr double readMargin = 0.125;
const QString probedEntries = QStringLiteral(
    "packet=pts,duration,flags:stream=codec_name,pix_fmt,time_base,start_pts,width,height,sample_"
    "aspect_ratio,color_range,color_space,color_transfer,color_primaries:stream_side_data="
    "rotation");

QString integer(std::int64_t value) {
    return QString::number(value);
}

// The colour tags of the source, written as they were probed, in the options' code-unit order.
QStringList colorOptions(const SeekPreviewCache::Probe::Stream& stream) {
    QStringList options;
    for (const auto& [option, value] : stream.colors())
        options << option << value;
    return options;
}

// The all-intra encoder: every source frame with its own time in the source's time base, every
// frame a key frame and no B-frames, so that any frame decodes on its own.
QStringList encoding(const SeekPreviewCache::Probe::Stream& stream) {
    QStringList arguments{"-fps_mode", "passthrough"};
    arguments += {"-enc_time_base:v", stream.time_base};
    arguments += {"-video_track_timescale", integer(stream.timeScale().value_or(0))};
    arguments += {"-c:v", "libx264", "-threads", "2", "-preset", "veryfast", "-crf", "17"};
    arguments += {"-g", "1", "-bf", "0"};
    arguments += {"-pix_fmt", "yuv420p"};
    return arguments;
}

} // namespace

QStringList probe(const QString& file, const std::optional<QString>& interval) {
    QStringList arguments{"-v", "error", "-select_streams", "v:0"};
    if (interval)
        arguments += {"-read_intervals", *interval};
    arguments += {"-show_packets", "-show_streams", "-show_entries", probedEntries};
    arguments += {"-of", "json", file};
    return arguments;
}

QString probeInterval(int anchor) {
    return FFmpegExporter::number(std::max(double(anchor) - probeLead, 0.0)) +
           QStringLiteral("%+#") + QString::number(probedPackets);
}

QStringList sourceProxy(const QString& source, const SeekPreviewCache::Probe::Stream& stream,
                        QSize size, std::int64_t sizeLimit, const QString& output) {
    QStringList arguments{"-nostdin", "-hide_banner", "-loglevel", "error"};
    // No rotation applied and the timestamps kept: the proxy must match the source's stream.
    arguments += {"-noautorotate", "-copyts"};
    arguments += {"-threads", "2", "-i", source};
    arguments += {"-map", "0:v:0", "-an"};
    arguments += {"-filter_threads", "1", "-vf"};
    arguments += QStringLiteral("scale=%1:%2:flags=lanczos").arg(size.width()).arg(size.height());
    arguments += encoding(stream);
    arguments += {"-fs", integer(sizeLimit)};
    arguments += colorOptions(stream);
    arguments += {"-movflags", "+faststart", output};
    return arguments;
}

QStringList rangeProxy(const QString& source, const SeekPreviewCache::Probe::Stream& stream,
                       const SeekPreviewWindow& window, QSize size, std::int64_t sizeLimit,
                       const QString& output) {
    const double scale = stream.timeScale().value_or(1);
    const double inputStart = std::max(double(window.start) / scale - seekLead, 0.0);
    const double readLength = double(window.end) / scale - inputStart + readMargin;
    QStringList arguments{"-nostdin", "-hide_banner", "-loglevel", "error"};
    arguments += {"-noautorotate", "-copyts"};
    if (inputStart > 0)
        arguments += {"-ss", FFmpegExporter::number(inputStart)};
    arguments += {"-t", FFmpegExporter::number(readLength)};
    arguments += {"-threads", "2", "-i", source};
    arguments += {"-map", "0:v:0", "-an"};
    arguments += {"-filter_threads", "1", "-vf"};
    // Exactly the window's frames, chosen by their source timestamps and moved to start at 0.
    arguments +=
        QStringLiteral("trim=start_pts=%1:end_pts=%2,setpts=PTS-%1,scale=%3:%4:flags=lanczos")
            .arg(integer(window.start), integer(window.end))
            .arg(size.width())
            .arg(size.height());
    arguments += encoding(stream);
    // The last frame lasts up to the window's end; every other one keeps its own duration.
    arguments += {"-bsf:v", QStringLiteral("setts=duration=if(eq(PTS\\,%1)\\,%2\\,DURATION)")
                                .arg(integer(window.lastFrame()), integer(window.lastDuration))};
    arguments += {"-fs", integer(sizeLimit)};
    arguments += colorOptions(stream);
    arguments += {"-movflags", "+faststart", output};
    return arguments;
}

} // namespace morvane::SeekPreviewCommand
