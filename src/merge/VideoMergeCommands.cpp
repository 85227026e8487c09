#include "merge/VideoMergeCommands.h"

#include "platform/av/MuxerLookup.h"
#include "tools/FFmpegExporter.h"
#include "tools/StagedOutput.h"

namespace morvane::VideoMergeCommands {

namespace {

bool reencodes(const VideoMergePlan& plan) {
    return plan.mode == VideoMergeMode::compatible;
}

// The options every run starts with. Not "-xerror": it fails a stream copy on timestamps the
// muxer repairs (a B-frame recording's, where its parts meet) and a re-encode on a recording's
// cut last sound frame. A source that ends early is found before the parts are made
// (VideoMergeService::exportPlan).
QStringList head() {
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
            QStringLiteral("error"),        QStringLiteral("-y"),       QStringLiteral("-progress"),
            QStringLiteral("pipe:1"),       QStringLiteral("-nostats")};
}

QString streamMap(int input, int index) {
    return QString::number(input) + u':' + QString::number(index);
}

} // namespace

QString partName(const VideoMergePlan& plan, std::size_t position) {
    const QString extension =
        reencodes(plan) || plan.normalizeAudio ? QStringLiteral("mkv") : plan.outputExtension;
    return QStringLiteral("part-%1.").arg(position) + extension;
}

QString rawName(const VideoMergePlan& plan, const MergeSource& source, std::size_t position) {
    const QString own = StagedOutput::pathExtension(source.url.toLocalFile());
    const QString extension =
        !reencodes(plan) && av::hasMuxerFor(own) ? own : QStringLiteral("mkv");
    return QStringLiteral("raw-%1.").arg(position) + extension;
}

QString compatibleFilter(const VideoMergePlan& plan, double duration) {
    const QString width = QString::number(plan.width);
    const QString height = QString::number(plan.height);
    return QStringLiteral("scale=trunc(iw*sar/2)*2:ih,setsar=1,scale=") + width + u':' + height +
           QStringLiteral(":force_original_aspect_ratio=decrease:force_divisible_by=2,pad=") +
           width + u':' + height + QStringLiteral(":(ow-iw)/2:(oh-ih)/2,setsar=1,fps=") +
           FFmpegExporter::number(plan.frameRate) +
           QStringLiteral(",setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop_duration=") +
           FFmpegExporter::number(duration);
}

QStringList part(const VideoMergePlan& plan, const MergeSource& source, const QString& output) {
    const bool encode = reencodes(plan);
    const std::optional<MergeStream> sound = source.selectedAudio();
    // Silence stands in for a source without sound, so that every part has the same streams.
    const bool silence = encode && plan.hasAudio && !sound;
    const double duration = plan.duration(source);

    // A re-encode decodes: a damaged frame (a recording whose last sound frame is cut) is
    // concealed, and the sound's resampling, padding and "-t" keep the part's length.
    QStringList arguments = head();
    // An AVI with B-frames gives its reference frames' packets no presentation time, and
    // Matroska and MP4 take no packet without one: the demuxer derives it for a copy.
    if (!encode)
        arguments << QStringLiteral("-fflags") << QStringLiteral("+genpts");
    arguments << QStringLiteral("-i") << source.url.toLocalFile();
    if (silence)
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("anullsrc=channel_layout=stereo:sample_rate=48000");
    arguments << QStringLiteral("-map") << streamMap(0, source.video.index);
    if (sound)
        arguments << QStringLiteral("-map") << streamMap(0, sound->index);
    else if (silence)
        arguments << QStringLiteral("-map") << QStringLiteral("1:a:0");
    arguments << QStringLiteral("-map_metadata") << QStringLiteral("-1")
              << QStringLiteral("-map_chapters") << QStringLiteral("-1") << QStringLiteral("-sn")
              << QStringLiteral("-dn");
    if (!encode) {
        arguments << QStringLiteral("-c") << QStringLiteral("copy")
                  << QStringLiteral("-avoid_negative_ts") << QStringLiteral("make_zero") << output;
        return arguments;
    }
    arguments << QStringLiteral("-vf") << compatibleFilter(plan, duration) << QStringLiteral("-c:v")
              << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("fast")
              << QStringLiteral("-crf") << QStringLiteral("18") << QStringLiteral("-pix_fmt")
              << QStringLiteral("yuv420p") << QStringLiteral("-fps_mode") << QStringLiteral("cfr");
    if (plan.hasAudio)
        arguments << QStringLiteral("-af")
                  << QStringLiteral("aresample=48000:async=1:first_pts=0,apad")
                  << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-ar")
                  << QStringLiteral("48000") << QStringLiteral("-c:a")
                  << QStringLiteral("pcm_f32le");
    // Cut to the part's length. The picture was turned upright while decoding, so the part
    // carries no rotation.
    arguments << QStringLiteral("-t") << FFmpegExporter::number(duration)
              << QStringLiteral("-metadata:s:v:0") << QStringLiteral("rotate=0") << output;
    return arguments;
}

QStringList join(const VideoMergePlan& plan, const QString& list, const QString& result) {
    QStringList arguments = head();
    // The list names plain generated part names only, which the safe mode accepts.
    arguments << QStringLiteral("-f") << QStringLiteral("concat") << QStringLiteral("-safe")
              << QStringLiteral("1") << QStringLiteral("-auto_convert") << QStringLiteral("0")
              << QStringLiteral("-i") << list << QStringLiteral("-map") << QStringLiteral("0")
              << QStringLiteral("-c") << QStringLiteral("copy") << QStringLiteral("-map_chapters")
              << QStringLiteral("-1");
    if ((reencodes(plan) || plan.normalizeAudio) && plan.hasAudio)
        arguments << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
                  << QStringLiteral("192k");
    if (plan.outputExtension == u"mp4")
        arguments << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    arguments << result;
    return arguments;
}

} // namespace morvane::VideoMergeCommands
