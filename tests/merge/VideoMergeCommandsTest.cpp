/*
 * Checks the ffmpeg argument lists that VideoMergeCommands builds, without running ffmpeg.
 * Hand-made sources go into a VideoMergePlan, and the names and commands derived from it are
 * compared with lists put together from the shared fragments below. One table covers lossless and
 * re-encoded plans, with and without sound and levelling; a second one covers the extension of raw
 * copies. The comparison is exact, so the order of the arguments counts as much as their values.
 */
#include "merge/VideoMergeCommands.h"

#include "HandMadeSource.h"

#include <gtest/gtest.h>

#include <vector>

using namespace morvane;

namespace {

// A video of `name` as inspection leaves it (3 s 320x240 H.264 at 30 fps, AAC stream 1
// chosen); `sound` false: without sound.
MergeSource source(const QString& name, bool sound = true) {
    MergeSource result = test::h264Source(name);
    if (!sound) {
        // The chosen index goes together with the list, otherwise it would still point at stream
        // 1, which is no longer there.
        result.audio.clear();
        result.audioIndex.reset();
    }
    return result;
}

// Changes the size and length in `info` alone: the stream properties still say 320x240 and the
// rate stays 30. The expected 1920x1080 filter therefore shows that the frame is taken from
// `info`.
MergeSource fullHd(const QString& name) {
    MergeSource result = source(name);
    result.info.width = 1920;
    result.info.height = 1080;
    result.info.duration = 10;
    return result;
}

const QStringList head{"-hide_banner", "-nostdin",  "-loglevel", "error",
                       "-y",           "-progress", "pipe:1",    "-nostats"};
// Tags, chapters, subtitles and data streams are all dropped, so a part holds just the mapped
// picture and sound.
const QStringList untagged{"-map_metadata", "-1", "-map_chapters", "-1", "-sn", "-dn"};
// An input option: it has to stand before the "-i" it applies to, which is why the rows add it
// straight after `head`.
const QStringList genpts{"-fflags", "+genpts"};
// make_zero shifts a copy so that its earliest timestamp is 0, which lets the parts be put end to
// end.
const QStringList copied{"-c", "copy", "-avoid_negative_ts", "make_zero"};
const QStringList x264{"-c:v", "libx264",  "-preset", "fast",      "-crf",
                       "18",   "-pix_fmt", "yuv420p", "-fps_mode", "cfr"};
// apad makes the sound endless, so a command with these arguments needs the "-t" that follows in
// the rows; without it the run would not end. first_pts=0 fills a late start with silence.
const QStringList floatSound{
    "-af",      "aresample=48000:async=1:first_pts=0,apad", "-ac", "2", "-ar", "48000", "-c:a",
    "pcm_f32le"};
// A second input that stands in for the sound of a source without any, hence "-map 1:a:0" in the
// row that uses it.
const QStringList silence{"-f", "lavfi", "-i", "anullsrc=channel_layout=stereo:sample_rate=48000"};
// Stream copy is the default here; a row whose parts hold PCM adds `aac` after it, and the later
// "-c:a" overrides the copy for the sound while the picture is still copied.
const QStringList concat{
    "-f",   "concat", "-safe", "1",    "-auto_convert", "0", "-i", "/w/parts.ffconcat",
    "-map", "0",      "-c",    "copy", "-map_chapters", "-1"};
const QStringList aac{"-c:a", "aac", "-b:a", "192k"};
const QStringList fastStart{"-movflags", "+faststart"};
// tpad repeats the last frame for the whole length of the source, 3 s here, and "-t 3.000000" cuts
// the surplus, so a picture that ends early still fills its part. The size occurs twice, in scale
// and in pad; the last row of the table gets its filter by replacing both 320:240 with 1920:1080.
const QString filter320 =
    QStringLiteral("scale=trunc(iw*sar/2)*2:ih,setsar=1,scale=320:240:force_original_aspect_ratio="
                   "decrease:force_divisible_by=2,pad=320:240:(ow-iw)/2:(oh-ih)/2,setsar=1,fps="
                   "30.000000,setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop_duration=3.000000");

TEST(VideoMergeCommandsTest, PartsAndJoinOfEveryKindOfPlan) {
    struct Row {
        const char* what;
        std::vector<MergeSource> sources;
        VideoMergeMode mode;
        bool levelling;
        // The first step's output of each source, in the work folder "/w".
        QStringList firstOutputs;
        // The same as `firstOutputs` where nothing is levelled. A levelled row has a raw file
        // first and the part made from it afterwards, so the two lists differ.
        QStringList partNames;
        std::vector<QStringList> parts;
        QStringList join;
    };
    const Row rows[] = {
        {"a lossless pair",
         {source("a.mp4"), source("b.mp4")},
         VideoMergeMode::lossless,
         false,
         {"part-0.mp4", "part-1.mp4"},
         {"part-0.mp4", "part-1.mp4"},
         {head + genpts + QStringList{"-i", "/videos/a.mp4", "-map", "0:0", "-map", "0:1"} +
              untagged + copied + QStringList{"/w/part-0.mp4"},
          head + genpts + QStringList{"-i", "/videos/b.mp4", "-map", "0:0", "-map", "0:1"} +
              untagged + copied + QStringList{"/w/part-1.mp4"}},
         head + concat + fastStart + QStringList{"/w/result.mp4"}},
        {"a lossless pair levelled: raw copies in the sources' container, PCM parts",
         {source("a.mp4"), source("b.mp4")},
         VideoMergeMode::lossless,
         true,
         {"raw-0.mp4", "raw-1.mp4"},
         {"part-0.mkv", "part-1.mkv"},
         {head + genpts + QStringList{"-i", "/videos/a.mp4", "-map", "0:0", "-map", "0:1"} +
              untagged + copied + QStringList{"/w/raw-0.mp4"},
          head + genpts + QStringList{"-i", "/videos/b.mp4", "-map", "0:0", "-map", "0:1"} +
              untagged + copied + QStringList{"/w/raw-1.mp4"}},
         head + concat + aac + fastStart + QStringList{"/w/result.mp4"}},
        {"re-encoded, sound then none: silence stands in",
         {source("a.mp4"), source("b.mp4", false)},
         VideoMergeMode::compatible,
         false,
         {"part-0.mkv", "part-1.mkv"},
         {"part-0.mkv", "part-1.mkv"},
         {head + QStringList{"-i", "/videos/a.mp4", "-map", "0:0", "-map", "0:1"} + untagged +
              QStringList{"-vf", filter320} + x264 + floatSound +
              QStringList{"-t", "3.000000", "-metadata:s:v:0", "rotate=0", "/w/part-0.mkv"},
          head + QStringList{"-i", "/videos/b.mp4"} + silence +
              QStringList{"-map", "0:0", "-map", "1:a:0"} + untagged +
              QStringList{"-vf", filter320} + x264 + floatSound +
              QStringList{"-t", "3.000000", "-metadata:s:v:0", "rotate=0", "/w/part-1.mkv"}},
         head + concat + aac + fastStart + QStringList{"/w/result.mp4"}},
        {"re-encoded, no sound anywhere",
         {source("a.mp4", false), source("b.mp4", false)},
         VideoMergeMode::compatible,
         false,
         {"part-0.mkv", "part-1.mkv"},
         {"part-0.mkv", "part-1.mkv"},
         {head + QStringList{"-i", "/videos/a.mp4", "-map", "0:0"} + untagged +
              QStringList{"-vf", filter320} + x264 +
              QStringList{"-t", "3.000000", "-metadata:s:v:0", "rotate=0", "/w/part-0.mkv"},
          head + QStringList{"-i", "/videos/b.mp4", "-map", "0:0"} + untagged +
              QStringList{"-vf", filter320} + x264 +
              QStringList{"-t", "3.000000", "-metadata:s:v:0", "rotate=0", "/w/part-1.mkv"}},
         head + concat + fastStart + QStringList{"/w/result.mp4"}},
        {"re-encoded to 1920x1080 at 30, 10 s, levelled",
         {fullHd("кадр 1.mov"), source("b.mp4")},
         VideoMergeMode::compatible,
         true,
         {"raw-0.mkv", "raw-1.mkv"},
         {"part-0.mkv", "part-1.mkv"},
         {head + QStringList{"-i", "/videos/кадр 1.mov", "-map", "0:0", "-map", "0:1"} + untagged +
              QStringList{"-vf",
                          "scale=trunc(iw*sar/2)*2:ih,setsar=1,scale=1920:1080:force_original_"
                          "aspect_ratio=decrease:force_divisible_by=2,pad=1920:1080:(ow-iw)/2:"
                          "(oh-ih)/2,setsar=1,fps=30.000000,setpts=PTS-STARTPTS,tpad=stop_mode="
                          "clone:stop_duration=10.000000"} +
              x264 + floatSound +
              QStringList{"-t", "10.000000", "-metadata:s:v:0", "rotate=0", "/w/raw-0.mkv"},
          head + QStringList{"-i", "/videos/b.mp4", "-map", "0:0", "-map", "0:1"} + untagged +
              QStringList{"-vf", QString(filter320).replace("320:240", "1920:1080")} + x264 +
              floatSound +
              QStringList{"-t", "3.000000", "-metadata:s:v:0", "rotate=0", "/w/raw-1.mkv"}},
         head + concat + aac + fastStart + QStringList{"/w/result.mp4"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const VideoMergePlan plan(row.sources, row.mode, row.levelling);
        // Has to be an ASSERT: the loop below indexes the row's lists by the plan's sources.
        ASSERT_EQ(plan.sources.size(), row.parts.size());
        for (std::size_t i = 0; i < plan.sources.size(); ++i) {
            // The extra raw step exists in levelled plans alone; otherwise the first command
            // writes the part itself.
            const QString first = row.levelling
                                      ? VideoMergeCommands::rawName(plan, plan.sources[i], i)
                                      : VideoMergeCommands::partName(plan, i);
            EXPECT_EQ(first, row.firstOutputs[static_cast<qsizetype>(i)]);
            EXPECT_EQ(VideoMergeCommands::partName(plan, i),
                      row.partNames[static_cast<qsizetype>(i)]);
            // The command is asked to write the first step's file, so a levelled row is checked up
            // to its raw file, not to its corrected part.
            EXPECT_EQ(
                VideoMergeCommands::part(plan, plan.sources[i], QStringLiteral("/w/") + first),
                row.parts[i])
                << "part " << i;
        }
        EXPECT_EQ(VideoMergeCommands::join(plan, QStringLiteral("/w/parts.ffconcat"),
                                           QStringLiteral("/w/result.") + plan.outputExtension),
                  row.join);
    }
}

// A stream copy keeps the source's container only where ffmpeg can write it by its name.
TEST(VideoMergeCommandsTest, RawCopiesTakeTheSourcesExtensionOnlyWhenFfmpegCanWriteIt) {
    // The case of the extension is kept, as in a.MOV. A name with no extension, an unknown one or
    // one outside ASCII falls back to mkv, and so does ".hidden", whose leading dot starts no
    // extension.
    const struct {
        const char* path;
        const char* raw;
    } cases[] = {
        {"a.mp4", "raw-0.mp4"},   {"a.MOV", "raw-0.MOV"},    {"a.avi", "raw-0.avi"},
        {"clip", "raw-0.mkv"},    {"clip.dat", "raw-0.mkv"}, {"клип.видео", "raw-0.mkv"},
        {".hidden", "raw-0.mkv"},
    };
    for (const auto& c : cases) {
        // Raw names matter to a levelled lossless plan, where the copy comes first. The second
        // source merely makes up the pair; the name looked at is that of index 0.
        const VideoMergePlan plan({source(c.path), source("b.mp4")}, VideoMergeMode::lossless,
                                  true);
        EXPECT_EQ(VideoMergeCommands::rawName(plan, plan.sources[0], 0), c.raw) << c.path;
    }
}

} // namespace
