/*
 * Checks how fragments of an edited timeline are cut into pieces for export and how those pieces
 * are joined again. plan splits a fragment wherever a span, a timed plan or a subtitle track
 * changes, clipList turns one fragment's pieces into numbered entries, and ConcatList::text writes
 * them in the format of the list that joinArguments has ffmpeg read. The remaining tests cover the
 * sound and filler around the join: black sources with silent streams, the choice to mix sound,
 * and audio formats parsed from a probe answer.
 */
#include "timeline/TimelineFixtures.h"

#include "core/MorvaneError.h"
#include "media/VideoMediaOverlay.h"
#include "reframe/TimedVerticalReframe.h"
#include "render/BaseTimelineAudioFormat.h"
#include "render/BaseTimelineExportPiece.h"
#include "render/BaseTimelineService.h"
#include "tools/ConcatList.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvane {
namespace {

ClipSegment fragment(double start, double end) {
    ClipSegment clip;
    clip.start = start;
    clip.end = end;
    return clip;
}

// The part of a piece that the cutting tests compare. sourceStart is empty for black, which has no
// place in the source.
struct Range {
    double start, end;
    std::optional<double> sourceStart;
    bool operator==(const Range&) const = default;
};

std::vector<Range> ranges(const std::vector<BaseTimelineExportPiece>& pieces) {
    std::vector<Range> result;
    for (const auto& piece : pieces)
        result.push_back({piece.start, piece.end, piece.sourceStart});
    return result;
}

// googletest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Range. An empty sourceStart prints as -1, in failure messages only.
void PrintTo(const Range& r, std::ostream* os) {
    *os << r.start << "–" << r.end << " @" << (r.sourceStart ? *r.sourceStart : -1);
}

// Two spans: the source's 10–15 s, then its 30–37 s; a 12 s track.
const BaseTimeline track =
    test::timeline(60, {test::sourceSpan(1, 10, 15), test::sourceSpan(2, 30, 37)});

TEST(BaseTimelineExportPieceTest, PiecesFollowTheSpansAndBlackPastTheEnd) {
    struct Case {
        const char* name;
        double start, end;
        std::vector<Range> expected;
    };
    // On the track the first span fills 0–5 s and the second 5–12 s. Time 3 s is therefore 10 + 3
    // = 13 s of the source, and time 10 s is 30 + (10 - 5) = 35 s. From 12 s on there is no source
    // start.
    const std::vector<Case> cases{
        {"inside one span", 1, 4, {{1, 4, 11}}},
        {"across a cut: the second starts at its own span", 3, 7, {{3, 5, 13}, {5, 7, 30}}},
        {"past the end of the track", 10, 14, {{10, 12, 35}, {12, 14, std::nullopt}}},
        {"wholly after the end", 13, 14, {{13, 14, std::nullopt}}},
    };
    for (const Case& c : cases) {
        const ClipSegment clip = fragment(c.start, c.end);
        const auto pieces = BaseTimelineExportPiece::plan(track, {&clip, 1});
        EXPECT_EQ(ranges(pieces), c.expected) << c.name;
        // Black counts towards the total: 10–14 s gives 2 + 2 = 4 s although the track ends at 12
        // s.
        EXPECT_DOUBLE_EQ(BaseTimelineExportPiece::totalDuration(pieces), c.end - c.start);
    }
}

TEST(BaseTimelineExportPieceTest, TimedPlansAndSubtitlesCutPiecesAndChooseWithinThem) {
    const BaseTimeline timeline =
        test::timeline(60, {test::sourceSpan(1, 20, 25), test::blackSpan(2, 3)});
    const VerticalReframe inner = VerticalReframe::stacked(0, 10, 1920, 1080);
    VerticalReframe plan = VerticalReframe::stacked(0, 10, 1920, 1080);
    // Starts 2 s into the first (5 s) piece and runs past it; one more starting exactly at 0.
    plan.timelinePlans = CowVector<TimedVerticalReframe>(
        {TimedVerticalReframe{0, 2, std::nullopt}, TimedVerticalReframe{2, 8, inner}});
    SubtitleTrack subtitles;
    SubtitleTrack first;
    first.start = 0;
    first.end = 1;
    first.language = QStringLiteral("ru");
    SubtitleTrack last = first;
    last.start = 6;
    last.end = 8;
    // 1–6 s has no sub-track.
    subtitles.timelineTracks = CowVector<SubtitleTrack>({first, last});

    ClipSegment clip = fragment(0, 8);
    clip.verticalReframe = plan;
    clip.subtitles = subtitles;
    const auto pieces = BaseTimelineExportPiece::plan(timeline, {&clip, 1});
    // The cuts at 1 and 6 s come from the subtitles, 2 s from the timed plans and 5 s from the
    // span. The source start moves along with each cut: 20 + 1 = 21, then 20 + 2 = 22.
    EXPECT_EQ(ranges(pieces),
              (std::vector<Range>{
                  {0, 1, 20}, {1, 2, 21}, {2, 5, 22}, {5, 6, std::nullopt}, {6, 8, std::nullopt}}));
    // The timed entry for 0–2 s holds no plan, which means no reframing there rather than a
    // fallback to the outer plan.
    EXPECT_FALSE(pieces[0].clip.verticalReframe);
    EXPECT_EQ(pieces[2].clip.verticalReframe, inner);
    // Black filler never carries a plan.
    EXPECT_FALSE(pieces[3].clip.verticalReframe);
    EXPECT_FALSE(pieces[4].clip.verticalReframe);
    // The whole outer plan stays on every piece, next to the plan chosen for the piece's own time.
    for (const auto& piece : pieces)
        EXPECT_EQ(piece.effectPlan, plan);
    // A piece gets the sub-track that covers its time, and in the gap it gets none rather than the
    // parent track. Black can still carry subtitles, as the last piece does.
    EXPECT_EQ(pieces[0].clip.subtitles, first);
    EXPECT_FALSE(pieces[1].clip.subtitles);
    EXPECT_FALSE(pieces[3].clip.subtitles);
    EXPECT_EQ(pieces[4].clip.subtitles, last);
}

TEST(BaseTimelineExportPieceTest, EachFragmentListsItsOwnNumberedPieces) {
    // Pieces 0 | 1, 2 | 3 | 4, 5, 6: the last fragment crosses the cut and runs past the end.
    const std::vector<ClipSegment> clips{fragment(0, 1), fragment(3, 7), fragment(0, 2),
                                         fragment(1, 14)};
    const auto pieces = BaseTimelineExportPiece::plan(track, clips);
    ASSERT_EQ(pieces.size(), 7u);
    using Entries = std::vector<ConcatList::Entry>;
    // The second argument is the fragment's index, but file names use the piece's index in the
    // whole plan, so no two fragments name the same file. The last fragment splits into 1–5, 5–12
    // and 12–14 s, hence 4, 7 and 2 s.
    EXPECT_EQ(BaseTimelineExportPiece::clipList(pieces, 3), (Entries{{"part-4.mkv", "4.000000"},
                                                                     {"part-5.mkv", "7.000000"},
                                                                     {"part-6.mkv", "2.000000"}}));
    EXPECT_EQ(BaseTimelineExportPiece::clipList(pieces, 1),
              (Entries{{"part-1.mkv", "2.000000"}, {"part-2.mkv", "2.000000"}}));
    EXPECT_EQ(ConcatList::text(BaseTimelineExportPiece::clipList(pieces, 0)),
              QStringLiteral("ffconcat version 1.0\nfile 'part-0.mkv'\nduration 1.000000\n"));
    EXPECT_TRUE(BaseTimelineExportPiece::clipList(pieces, 4).empty());
}

TEST(BaseTimelineExportPieceTest, AtMost16384Pieces) {
    const BaseTimeline timeline = test::timeline(20000, {test::sourceSpan(1, 0, 20000)});
    // Builds a fragment that yields exactly count pieces: back-to-back one-second sub-tracks cut
    // it at every whole second. The timeline is a single 20000 s span, so neither a span cut nor
    // its end adds a piece.
    const auto clipWithPieces = [](int count) {
        ClipSegment clip = fragment(0, count);
        SubtitleTrack subtitles;
        std::vector<SubtitleTrack> tracks;
        for (int i = 0; i < count; ++i) {
            SubtitleTrack piece;
            piece.start = i;
            piece.end = i + 1;
            tracks.push_back(piece);
        }
        subtitles.timelineTracks = CowVector<SubtitleTrack>(std::move(tracks));
        clip.subtitles = subtitles;
        return clip;
    };
    const ClipSegment most = clipWithPieces(16384);
    EXPECT_EQ(BaseTimelineExportPiece::plan(timeline, {&most, 1}).size(), 16384u);
    const ClipSegment tooMany = clipWithPieces(16385);
    // Caught by hand rather than with EXPECT_THROW, so that the error's case is checked as well as
    // its type.
    try {
        BaseTimelineExportPiece::plan(timeline, {&tooMany, 1});
        FAIL() << "no refusal";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::invalidRange);
    }
}

TEST(BaseTimelineJoinTest, ListAndFinalCommand) {
    EXPECT_EQ(ConcatList::text({{QStringLiteral("part-0.mkv"), QStringLiteral("2.500000")},
                                {QStringLiteral("part-1.mkv"), QStringLiteral("1.000000")}}),
              QStringLiteral("ffconcat version 1.0\nfile 'part-0.mkv'\nduration 2.500000\n"
                             "file 'part-1.mkv'\nduration 1.000000\n"));
    // The destination does not appear among the arguments; ffmpeg writes to the staged path, which
    // comes last.
    const QStringList arguments = BaseTimelineService::joinArguments(
        QStringLiteral("/w/timeline.ffconcat"), 3.5, QStringLiteral("/out/Clip.MOV"), false,
        QStringLiteral("/out/.staged.MOV"));
    // Video is copied, so the pieces must already agree in their encoding, while sound is encoded
    // to AAC. With -safe 1 the concat demuxer refuses absolute paths, so the list has to hold
    // relative names such as part-0.mkv. The setts expression makes each video packet end by 3.5
    // s: one at 3.49 s lasts at most 0.01 s, and one past the end gets 0. Its commas are escaped
    // because a bare comma would start another bitstream filter.
    EXPECT_EQ(arguments, (QStringList{"-hide_banner",
                                      "-nostdin",
                                      "-v",
                                      "error",
                                      "-y",
                                      "-f",
                                      "concat",
                                      "-safe",
                                      "1",
                                      "-auto_convert",
                                      "1",
                                      "-i",
                                      "/w/timeline.ffconcat",
                                      "-t",
                                      "3.500000",
                                      "-map",
                                      "0",
                                      "-map_chapters",
                                      "-1",
                                      "-c:v",
                                      "copy",
                                      "-c:a",
                                      "aac",
                                      "-b:a",
                                      "192k",
                                      "-movflags",
                                      "+faststart",
                                      "-bsf:v",
                                      "setts=duration=min(DURATION\\,max(0\\,3.5/TB-PTS))",
                                      "/out/.staged.MOV"}));
    const QStringList mkvAudioOnly = BaseTimelineService::joinArguments(
        QStringLiteral("/w/l"), 1, QStringLiteral("/out/clip.mkv"), true, QStringLiteral("/s"));
    // Faststart moves the index of MP4 and MOV files and has no use in Matroska, and the packet
    // filter has nothing to act on without video.
    EXPECT_FALSE(mkvAudioOnly.contains(QStringLiteral("-movflags")));
    EXPECT_FALSE(mkvAudioOnly.contains(QStringLiteral("-bsf:v")));
}

TEST(BaseTimelineJoinTest, BlackClipHasOneSilentStreamPerFormat) {
    const std::vector<BaseTimelineAudioFormat> formats{{1, 1, 44100, QStringLiteral("mono")},
                                                       {2, 6, 48000, std::nullopt}};
    // The width 321 becomes 322, since yuv420p needs even sides. Both audio streams map the same
    // silent input and are then shaped by -ac and -ar; the number in those options counts output
    // streams from 0 and is not the format's own index, 1 or 2 here. The second format has no
    // layout, so it gets no -channel_layout.
    EXPECT_EQ(BaseTimelineService::blackSourceArguments(QStringLiteral("/w/black-0.mkv"), 321, 240,
                                                        1.5, 25, formats),
              (QStringList{"-hide_banner",
                           "-nostdin",
                           "-v",
                           "error",
                           "-y",
                           "-f",
                           "lavfi",
                           "-i",
                           "color=c=black:s=322x240:r=25.000000",
                           "-f",
                           "lavfi",
                           "-i",
                           "anullsrc=r=48000:cl=stereo",
                           "-t",
                           "1.500000",
                           "-map",
                           "0:v:0",
                           "-map",
                           "1:a:0",
                           "-ac:a:0",
                           "1",
                           "-ar:a:0",
                           "44100",
                           "-channel_layout:a:0",
                           "mono",
                           "-map",
                           "1:a:0",
                           "-ac:a:1",
                           "6",
                           "-ar:a:1",
                           "48000",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "ultrafast",
                           "-crf",
                           "0",
                           "-pix_fmt",
                           "yuv420p",
                           "-c:a",
                           "pcm_f32le",
                           "/w/black-0.mkv"}));
    // Without a usable rate the clip runs at 30 frames a second; without formats it has no
    // sound at all.
    for (const double rate : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        // The odd width is rounded up here too, 1919 to 1920. The silent input and its map have to
        // vanish together, because ffmpeg fails on a map of an input that does not exist.
        const QStringList silentless = BaseTimelineService::blackSourceArguments(
            QStringLiteral("/b.mkv"), 1919, 1080, 1, rate, {});
        EXPECT_TRUE(silentless.contains(QStringLiteral("color=c=black:s=1920x1080:r=30.000000")))
            << rate;
        EXPECT_FALSE(silentless.contains(QStringLiteral("anullsrc=r=48000:cl=stereo")));
        EXPECT_FALSE(silentless.contains(QStringLiteral("1:a:0")));
    }
}

TEST(BaseTimelineJoinTest, SoundIsMixedWhenAnyFragmentNeedsIt) {
    const auto overlay = [](VideoMediaKind kind, bool muted, double start, double end) {
        VideoMediaOverlay media;
        media.kind = kind;
        media.muted = muted;
        media.start = start;
        media.end = end;
        return media;
    };
    const auto fragment = [](double start, double end, std::vector<VideoMediaOverlay> media) {
        ClipSegment clip;
        clip.start = start;
        clip.end = end;
        clip.videoMedia = CowVector<VideoMediaOverlay>(std::move(media));
        return clip;
    };
    struct Case {
        const char* what;
        std::vector<VideoMediaOverlay> third;
        bool mixed;
    };
    // An overlay calls for mixing when it is a video, is not muted and overlaps its fragment. The
    // first case meets all three conditions and each later one breaks just one: 8–9 s, for
    // example, lies after the fragment's 4–7 s.
    const std::vector<Case> cases{
        {"an unmuted video inside the third fragment",
         {overlay(VideoMediaKind::video, false, 5, 6)},
         true},
        {"a muted video", {overlay(VideoMediaKind::video, true, 5, 6)}, false},
        {"a picture", {overlay(VideoMediaKind::image, false, 5, 6)}, false},
        {"a video outside the fragment", {overlay(VideoMediaKind::video, false, 8, 9)}, false},
    };
    for (const Case& c : cases) {
        // The overlay sits in the last of three fragments, so looking at the first one alone would
        // not be enough.
        const std::vector<ClipSegment> clips{fragment(0, 1, {}), fragment(2, 3, {}),
                                             fragment(4, 7, c.third)};
        EXPECT_EQ(BaseTimelineService::needsMixedSound(clips), c.mixed) << c.what;
    }
    EXPECT_FALSE(BaseTimelineService::needsMixedSound({}));
    ClipSegment muted = fragment(0, 1, {});
    // Muting the original sound calls for mixing by itself, without any overlay.
    muted.originalAudioMuted = true;
    EXPECT_TRUE(BaseTimelineService::needsMixedSound(std::vector<ClipSegment>{muted}));
}

TEST(BaseTimelineJoinTest, AudioFormatsFromTheProbe) {
    // Stream 3 is left out because it has no channel count. A missing rate and the unreadable
    // "fast" both become 48000, while a missing layout stays empty.
    const QByteArray answer = R"({"streams":[
        {"index":1,"channels":2,"sample_rate":"44100","channel_layout":"stereo"},
        {"index":2,"channels":1},
        {"index":3,"sample_rate":"48000"},
        {"index":4,"channels":6,"sample_rate":"fast"}]})";
    EXPECT_EQ(BaseTimelineAudioFormat::fromProbe(answer),
              (std::vector<BaseTimelineAudioFormat>{{1, 2, 44100, QStringLiteral("stereo")},
                                                    {2, 1, 48000, std::nullopt},
                                                    {4, 6, 48000, std::nullopt}}));
    // An object without streams simply means no audio. Valid JSON of the wrong shape is reported
    // as malformed probe output, and text that is not JSON at all ends in a JsonError.
    EXPECT_TRUE(BaseTimelineAudioFormat::fromProbe("{}").empty());
    try {
        BaseTimelineAudioFormat::fromProbe("[1]");
        FAIL() << "no refusal";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::malformedProbeOutput);
    }
    EXPECT_THROW(BaseTimelineAudioFormat::fromProbe("not json"), JsonError);
}

} // namespace
} // namespace morvane
