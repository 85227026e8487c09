/*
 * Builds the text of one ffmpeg command from the struct's fields. arguments() lists the inputs,
 * embeds the filter text from graph() and maps its labelled outputs to the streams of the staged
 * file. The two methods must agree on three things: input 0 is the source and prepared clip k is
 * input k + 1, both measure clips from the same first sample, and every muted stream labelled by
 * graph() is mapped by arguments().
 */
#include "render/AddedAudioMix.h"

#include "render/FragmentExporter.h"
#include "tools/FFmpegExporter.h"
#include "tools/TrackingFrameTimeline.h"

#include <algorithm>

namespace morvane {

namespace {

// Every branch is resampled and laid out the same way before the mix.
const QString stereoFloat =
    QStringLiteral("aresample=48000:first_pts=0,aformat=sample_fmts=fltp:channel_layouts=stereo,");

// Takes the gain of the first active clip with the same id; 1.0 leaves the level unchanged.
double gainOf(const VideoAudioPreparedClip& prepared, const std::vector<VideoAudioClip>& active) {
    const auto clip = std::find_if(active.begin(), active.end(), [&](const VideoAudioClip& c) {
        return c.id == prepared.clip.id;
    });
    return clip == active.end() ? 1.0 : clip->gain;
}

} // namespace

// A true result also guarantees that primaryStream holds a value, which graph() relies on when it
// dereferences it.
bool AddedAudioMix::mixesOriginal() const {
    return !originalAudioMuted && !replacePrimaryAudio && primaryStream.has_value();
}

QString AddedAudioMix::graph() const {
    const QString length = FFmpegExporter::number(duration);
    QString graph;
    if (mixesOriginal()) {
        // The specifier 0:a:N counts audio streams only, while 0:N takes the absolute index. With
        // originalStreams 1 and 3 and primary stream 3, a video export reads 0:a:1 and a
        // sound-only export reads 0:3.
        const auto position =
            std::find(originalStreams.begin(), originalStreams.end(), *primaryStream) -
            originalStreams.begin();
        const QString label = audioOnly ? QStringLiteral("0:%1").arg(*primaryStream)
                                        : QStringLiteral("0:a:%1").arg(position);
        QString mutes;
        for (const BaseTimelineRange& range : webcamRanges) {
            // Ranges move to the fragment's clock and are cut to it. With startTime 10 and
            // duration 5, a range 8 to 12 mutes 0 to 2, while 16 to 18 becomes 6 to 5 and is
            // dropped. The end is exclusive.
            const double start = std::max(range.start - startTime, 0.0);
            const double end = std::min(range.end - startTime, duration);
            if (start < end)
                mutes += QStringLiteral("volume=0:enable='gte(t,") + FFmpegExporter::number(start) +
                         QStringLiteral(")*lt(t,") + FFmpegExporter::number(end) +
                         QStringLiteral(")',");
        }
        // stereoFloat and each mute end with a comma, so an empty mutes still leaves a valid
        // chain. apad followed by atrim brings a short soundtrack to exactly the fragment's
        // length.
        graph += u'[' + label + QStringLiteral("]atrim=start=0:end=") + length + u',' +
                 (primaryChannels == 1 ? QStringLiteral("pan=stereo|c0=c0|c1=c0,") : QString()) +
                 stereoFloat + mutes + QStringLiteral("apad,atrim=duration=") + length +
                 QStringLiteral("[audio_original];");
    } else {
        // Silence takes the same label, so the mix below needs no separate case.
        graph += QStringLiteral("anullsrc=r=48000:cl=stereo,atrim=duration=") + length +
                 QStringLiteral("[audio_original];");
    }

    const std::int64_t first = VideoAudioClip::audioFrame(startTime);
    const std::int64_t last = VideoAudioClip::audioFrame(startTime + duration);
    QString inputs = QStringLiteral("[audio_original]");
    for (std::size_t k = 0; k < prepared.size(); ++k) {
        const VideoAudioClip& clip = prepared[k].clip;
        // The part of the clip inside the fragment, in samples. At 48 kHz, a fragment from 10 s to
        // 15 s spans 480000 to 720000; a clip from 12 s to 20 s gives 144000 samples and a delay
        // of 96000.
        const std::int64_t from = std::max(first, clip.audioStartFrame());
        const std::int64_t to = std::min(clip.audioEndFrame(), last);
        // A clip outside the fragment gets zero samples instead of a negative count, and keeps its
        // branch so that the input numbers still match.
        const std::int64_t samples = std::max<std::int64_t>(to - from, 0);
        const std::int64_t delay = std::max<std::int64_t>(clip.audioStartFrame() - first, 0);
        const QString label = QStringLiteral("audio_added%1").arg(k);
        // The S suffix makes adelay count samples rather than milliseconds, and all=1 delays both
        // channels alike.
        graph += QStringLiteral("[%1:a]asetpts=PTS-STARTPTS,atrim=start_sample=0:end_sample=%2,")
                     .arg(k + 1)
                     .arg(samples) +
                 stereoFloat + QStringLiteral("volume=") +
                 FFmpegExporter::number(gainOf(prepared[k], activeClips)) +
                 QStringLiteral(",adelay=%1S:all=1,apad,atrim=duration=").arg(delay) + length +
                 u'[' + label + QStringLiteral("];");
        inputs += u'[' + label + u']';
    }
    // The count includes audio_original, so two clips give inputs=3. normalize=0 keeps amix from
    // lowering every input as their number grows.
    graph += inputs +
             QStringLiteral("amix=inputs=%1:duration=longest:dropout_transition=0:"
                            "normalize=0,atrim=duration=")
                 .arg(prepared.size() + 1) +
             length + QStringLiteral("[mixed_audio]");

    // The condition matches the one behind the mapping in arguments(), because ffmpeg rejects a
    // filter output that nothing uses. The primary stream needs no muted copy, as the mix takes
    // its place.
    if (originalAudioMuted && !audioOnly)
        for (std::size_t i = 0; i < originalStreams.size(); ++i)
            if (originalStreams[i] != primaryStream)
                graph += QStringLiteral(";[0:a:%1]volume=0[muted_original%1]").arg(i);
    return graph;
}

QStringList AddedAudioMix::arguments() const {
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                          QStringLiteral("-loglevel"),    QStringLiteral("error"),
                          QStringLiteral("-y"),           QStringLiteral("-progress"),
                          QStringLiteral("pipe:1"),       QStringLiteral("-nostats")};
    if (!audioOnly)
        // The intermediate keeps the source's frame times; the mix must not shift them.
        arguments << QStringLiteral("-copyts");
    else if (sourceStartTime > 0)
        arguments << QStringLiteral("-ss") << FFmpegExporter::number(sourceStartTime);
    arguments << QStringLiteral("-i") << input;

    // Computed as in graph(), so that seek and delay fit together: a clip that began 96000 samples
    // earlier is entered at 2 s and gets delay 0. The -ss must stand before the -i it applies to.
    const std::int64_t first = VideoAudioClip::audioFrame(startTime);
    for (const VideoAudioPreparedClip& clip : prepared) {
        // A clip that began before the fragment is entered where the fragment starts.
        if (first > clip.clip.audioStartFrame())
            arguments << QStringLiteral("-ss")
                      << TrackingFrameTimeline::number(
                             static_cast<double>(first - clip.clip.audioStartFrame()) /
                             VideoAudioClip::sampleRate);
        arguments << QStringLiteral("-i") << clip.path;
    }
    // After the last input, -t limits the output rather than an input.
    arguments << QStringLiteral("-t") << FFmpegExporter::number(duration)
              << QStringLiteral("-filter_complex") << graph();

    if (audioOnly) {
        arguments << QStringLiteral("-map") << QStringLiteral("[mixed_audio]")
                  << QStringLiteral("-vn");
    } else {
        arguments << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-c:v")
                  << QStringLiteral("copy");
        // One output stream per source stream, in the same order, so index i names the same stream
        // in the map, the metadata and the disposition. Only the primary one is marked default.
        for (std::size_t i = 0; i < originalStreams.size(); ++i) {
            const bool primary = originalStreams[i] == primaryStream;
            const QString map = primary              ? QStringLiteral("[mixed_audio]")
                                : originalAudioMuted ? QStringLiteral("[muted_original%1]").arg(i)
                                                     : QStringLiteral("0:a:%1").arg(i);
            arguments << QStringLiteral("-map") << map
                      << QStringLiteral("-map_metadata:s:a:%1").arg(i)
                      << QStringLiteral("0:s:a:%1").arg(i)
                      << QStringLiteral("-disposition:a:%1").arg(i)
                      << (primary ? QStringLiteral("default") : QStringLiteral("0"));
        }
        // Without source streams the loop maps nothing, and the mix becomes the only audio stream.
        if (originalStreams.empty())
            arguments << QStringLiteral("-map") << QStringLiteral("[mixed_audio]");
    }
    arguments << QStringLiteral("-map_metadata") << QStringLiteral("0")
              << QStringLiteral("-map_chapters") << QStringLiteral("-1") << QStringLiteral("-c:a");
    if (pcmOutput)
        arguments << QStringLiteral("pcm_f32le");
    else
        arguments << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("192k");
    if (FragmentExporter::wantsFastStart(destination))
        arguments << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    // ffmpeg applies the options before a file name to that file, so the output comes last.
    arguments << staged;
    return arguments;
}

} // namespace morvane
