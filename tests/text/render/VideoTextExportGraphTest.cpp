/*
 * Pins down, mostly character by character, the text that VideoTextRenderer writes for ffmpeg: the
 * time expressions of the animations, the sendcmd lines that move and blur texts, and the filter
 * graph that refers to those filters by name. ffmpeg is not run here. Texts carry times of the
 * source, while the strings carry times from the start of the exported range, so a test passes a
 * range start and expects it subtracted. The graph tests share a fixture with a fixed frame size
 * and range, and the free functions build texts, tracking paths and frame times for the rest.
 */
#include "text/render/VideoTextRenderer.h"

#include "core/MorvaneError.h"
#include "text/TextRenderError.h"
#include "text/render/TextRenderSupport.h"
#include "tools/TrackingFrameTimeline.h"
#include "tracking/BlurTestSupport.h"
#include "tracking/CanvasTestSupport.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using Animation = VideoTextEnterAnimation;
namespace R = VideoTextRenderer;

// The smootherstep of an expression, as the stage writes it.
QString e(const QString& x) {
    // The argument is itself an expression, so it is bracketed before it is multiplied. The result
    // is p*p*p*(p*(p*6-15)+10): 0 stays 0, 1 stays 1, and 0.5 gives 0.125*(0.5*(3-15)+10) = 0.5.
    const QString p = u'(' + x + u')';
    return p + u'*' + p + u'*' + p + QStringLiteral("*(") + p + QStringLiteral("*(") + p +
           QStringLiteral("*6-15)+10)");
}

// The default window of 10 to 15 goes with the range start of 8 used by the expression tests,
// which turns it into 2 to 7. Tests for the 1 to 5 range pass their own times.
VideoTextOverlay animated(Animation entry, Animation exit, double from = 10, double to = 15) {
    VideoTextOverlay text = test::shownText();
    text.start = from;
    text.end = to;
    text.enterAnimation = entry;
    text.exitAnimation = exit;
    return text;
}

TEST(VideoTextExportExpressions, AnimationsFromTheRangeStart) {
    // Entry progress: 0 until 2 s, 1 from 2.35 s on, and 0.2 at 2.07 s. The start is added as a
    // negative number, hence the "+-" in the text.
    const QString in = QStringLiteral("clip((t+-2.000000)/0.350000,0,1)");
    // Exit progress counts down: 1 until 6.65 s and 0 from 7 s on. An exit can thus use the same
    // curve as an entry, played backwards.
    const QString out = QStringLiteral("clip((7.000000-t)/0.350000,0,1)");
    // The opacity goes into ffmpeg's geq filter, whose time variable is T, while scale, overlay
    // and enable expressions use t. Mixing the two would make the filter reject the expression.
    const QString inT = QStringLiteral("clip((T+-2.000000)/0.350000,0,1)");
    const QString outT = QStringLiteral("clip((7.000000-T)/0.350000,0,1)");

    // Without animations each expression keeps its two factors or terms in neutral form, so entry
    // and exit are joined in one way whatever the text uses.
    const VideoTextOverlay still = animated(Animation::none, Animation::none);
    EXPECT_EQ(R::scaleExpression(still, 8), QStringLiteral("1*1"));
    EXPECT_EQ(R::opacityExpression(still, 8), QStringLiteral("(1)*(1)"));
    EXPECT_EQ(R::blurEnableExpression(still, 8), QStringLiteral("(0)+(0)"));

    // The bounce works on progress minus one, q. At progress 1, q is 0 and the scale 1; at 0, q is
    // -1 and 1-2.70158+1.70158 = 0 leaves 0.8. Halfway, 1-0.3377+0.4254 = 1.0877 gives a scale of
    // about 1.018, the overshoot past full size.
    const QString q = QStringLiteral("((") + out + QStringLiteral(")-1)");
    const VideoTextOverlay bouncing = animated(Animation::scale, Animation::bounce);
    EXPECT_EQ(R::scaleExpression(bouncing, 8),
              QStringLiteral("(0.8+0.2*(") + e(in) + QStringLiteral("))*(0.8+0.2*(1+2.70158*") + q +
                  u'*' + q + u'*' + q + QStringLiteral("+1.70158*") + q + u'*' + q +
                  QStringLiteral("))"));
    // A scale exit fades out but the scale entry does not fade in.
    EXPECT_EQ(R::opacityExpression(bouncing, 8), QStringLiteral("(1)*(") + e(outT) + u')');

    const VideoTextOverlay blurred = animated(Animation::blurFade, Animation::blurFade);
    EXPECT_EQ(R::scaleExpression(blurred, 8), QStringLiteral("(0.98+0.02*(") + e(in) +
                                                  QStringLiteral("))*(0.98+0.02*(") + e(out) +
                                                  QStringLiteral("))"));
    EXPECT_EQ(R::opacityExpression(blurred, 8),
              u'(' + e(inT) + QStringLiteral(")*(") + e(outT) + u')');
    // Each term is 1 while its animation is unfinished, so the sum is nonzero during either fade
    // and the blur can rest in between: at 4 s both progresses are 1 and the sum is 0.
    EXPECT_EQ(R::blurEnableExpression(blurred, 8), QStringLiteral("(lt(") + in +
                                                       QStringLiteral(",1))+(lt(") + out +
                                                       QStringLiteral(",1))"));

    // Anchors other than the text's own times.
    VideoTextOverlay anchored = animated(Animation::blurFade, Animation::none, 9, 20);
    // The entry is counted from here and not from the text's start: 10-8 gives the 2 of the
    // expected string, where the start of 9 would have given 1.
    anchored.animationStart = 10;
    EXPECT_EQ(R::blurEnableExpression(anchored, 8),
              QStringLiteral("(lt(") + in + QStringLiteral(",1))+(0)"));
}

TEST(VideoTextExportCommands, ATrackingIntervalMovesLinearlyBetweenItsEnds) {
    VideoTextOverlay text = test::shownText();
    text.start = 12.5;
    text.end = 12.6;
    text.centerX = 0.5;
    text.centerY = 0.4;
    text.trackingBox = SubjectBox{0.45, 0.35, 0.1, 0.1};
    // Both samples sit on the window's own ends, so there is no held stretch before or after them
    // and a single command line results.
    text.trackingSamples = CowVector<ReframeSample>(
        {{12.5, 0.5, 0.4, true, std::nullopt}, {12.6, 0.51, 0.4, true, std::nullopt}});
    // The interval is 12.5-8 to 12.6-8. The coordinate is the text's centre: halfway, at 4.55 s, x
    // is (0.5+0.01*0.5)*1920 = 969.6 less half the overlay's width. The tiny term before the floor
    // keeps a value that rounding left just below a whole pixel from slipping to the pixel before.
    EXPECT_EQ(R::positionCommands({&text, 1}, 1920, 1080, 8, 20),
              QStringLiteral(
                  "4.500000-4.600000 [enter] overlay@vtext_texted_0 x "
                  "'floor((0.500000+(0.010000)*clip((t-4.500000)/0.100000,0,1))*1920-overlay_w/"
                  "2+0.00000001)', [enter] overlay@vtext_texted_0 y "
                  "'floor((0.400000+(0.000000)*clip((t-4.500000)/0.100000,0,1))*1080-overlay_h/"
                  "2+0.00000001)';"));
}

// A text tracked on the plain canvas and shown through a 2× zoom into (0.4, 0.6), so that it
// moves frame by frame.
VideoTextOverlay projected(std::vector<ReframeSample> path) {
    // The caller supplies the samples, so a test can leave most of the window without any or put
    // some where the projection fails.
    VideoTextOverlay text = test::shownText();
    text.start = 0;
    text.end = 3;
    text.trackingBox = SubjectBox{0.45, 0.45, 0.1, 0.1};
    text.trackingSamples = CowVector<ReframeSample>(std::move(path));
    text.trackingProjection = TrackingProjection::make(
        test::canvas(), test::canvas(std::nullopt, {test::wholeCanvasZoom(2, 0.4, 0.6)}));
    return text;
}

// Evenly spaced times, the last one a frame short of the end: 30 frames at 30 a second run from 0
// to 29/30 s.
std::vector<TrackingFrameStamp> frames(int count, double rate, double from = 0) {
    std::vector<double> times;
    for (int n = 0; n < count; ++n)
        times.push_back(from + n / rate);
    return TrackingFrameTimeline::stamps(times, 0);
}

QStringList lines(const QString& text) {
    // Empty parts are dropped so that a closing line break does not count as a command; an empty
    // string gives an empty list.
    return text.split(u'\n', Qt::SkipEmptyParts);
}

TEST(VideoTextExportCommands, Cases) {
    // A hidden text is moved far off the frame on both axes. The string starts with a space and
    // ends with the semicolon, so a test only has to put the time interval before it.
    const QString hide = QStringLiteral(
        " [enter] overlay@vtext_texted_0 x '-100000', [enter] overlay@vtext_texted_0 y '-100000';");

    // Nothing moves or fades.
    EXPECT_EQ(R::positionCommands(std::vector{test::shownText()}, 1920, 1080, 0, 5), QString());

    // Tracked only outside its window: one line over the window's ends.
    VideoTextOverlay early = test::shownText();
    early.start = 1;
    early.end = 2;
    early.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
    // Both samples come before the window opens at 1 s, so there is no movement left to follow
    // inside it and one interval holds the text in place.
    early.trackingSamples = CowVector<ReframeSample>(
        {{0.2, 0.5, 0.5, true, std::nullopt}, {0.5, 0.6, 0.5, true, std::nullopt}});
    const QStringList window = lines(R::positionCommands(std::vector{early}, 1920, 1080, 0, 5));
    ASSERT_EQ(window.size(), 1);
    EXPECT_TRUE(window[0].startsWith(QStringLiteral("1.000000-2.000000 [enter]")));

    // A projected text whose stamps all lie outside its window is hidden for the whole stage.
    VideoTextOverlay late = projected({{0, 0.5, 0.5, true, std::nullopt}});
    // The window is now 2 to 3 s, while the 30 stamps end at 29/30 s. The hiding line therefore
    // runs over the stage's 0 to 5 s, not just over the window.
    late.start = 2;
    EXPECT_EQ(R::positionCommands(std::vector{late}, 1920, 1080, 0, 5, QStringLiteral("texted"),
                                  frames(30, 30)),
              QStringLiteral("0-5") + hide);
    // Without frame times it contributes nothing: the stage refuses it before.
    EXPECT_EQ(R::positionCommands(std::vector{late}, 1920, 1080, 0, 5), QString());
}

TEST(VideoTextExportCommands, AFailingProjectionHidesTheTextOnlyWhereItFails) {
    // The object leaves the projection's reach over the middle second.
    std::vector<ReframeSample> path;
    // Centres are fractions of the frame, so 3000 lies thousands of frame widths away. It applies
    // to samples 30 to 59, the second from 1 s to 2 s.
    for (int n = 0; n < 90; ++n)
        path.push_back({n / 30.0, n >= 30 && n < 60 ? 3000.0 : 0.5, 0.5, true, std::nullopt});
    const VideoTextOverlay text = projected(path);
    const QStringList commands = lines(R::positionCommands(
        std::vector{text}, 1920, 1080, 0, 3, QStringLiteral("texted"), frames(90, 30)));
    // A frame whose projection fails still gets its line, which hides the text; leaving it out
    // would keep the text at its previous place.
    ASSERT_EQ(commands.size(), 90);
    long hidden = 0;
    for (int n = 0; n < 90; ++n) {
        const bool hides = commands[n].contains(QStringLiteral("'-100000'"));
        hidden += hides;
        // Five frames on each side of both borders, 25 to 34 and 55 to 64, may go either way.
        // Outside them the result is fixed: shown before 25 and from 65 on, hidden from 35 to 54.
        if (n < 25 || n >= 65) {
            EXPECT_FALSE(hides) << n;
        }
        if (n >= 35 && n < 55) {
            EXPECT_TRUE(hides) << n;
        }
    }
    EXPECT_GE(hidden, 20);
    // The border between two lines lies midway between their frames: 1/60 s for stamps 0 and 1/30.
    // A slightly rounded frame time thus still falls into its own interval.
    EXPECT_TRUE(commands[0].startsWith(QStringLiteral("0-0.016666666666666")));
    // The last line reaches the end of the stage at 3 s, though its frame is stamped 89/30 s.
    EXPECT_TRUE(commands[89].contains(QStringLiteral("-3 [enter]")));
}

TEST(VideoTextExportCommands, ABlurFadeChangesItsStrengthOncePerFrameWhileItRuns) {
    VideoTextOverlay text = animated(Animation::blurFade, Animation::none, 0, 2);
    text.style.backgroundEnabled = true;
    text.style.backgroundMode = VideoTextBackgroundMode::blur;
    const QStringList commands = lines(R::positionCommands(
        std::vector{text}, 1920, 1080, 0, 2, QStringLiteral("texted"), frames(60, 30)));
    // Frames 0…10 lie inside the 0.35 s entry; each changes the strength, of the text and of
    // the plate; the first frame after it sets 0 once, and nothing follows.
    QStringList text0, plate0;
    for (const QString& line : commands) {
        if (line.contains(QStringLiteral("gblur@vtext_texted_blur0 sigma '")))
            text0 << line;
        if (line.contains(QStringLiteral("gblur@vtext_texted_maskblur0 sigma '")))
            plate0 << line;
    }
    // The two lists together account for every line, so an untracked text gets no position
    // commands beside its blur.
    EXPECT_EQ(commands.size(), text0.size() + plate0.size());
    // Frame 10 is at 0.333 s and frame 11 at 0.367 s, so 11 frames lie in the entry and the
    // twelfth line is the return to 0. Without that line the last strength would stay on the text.
    EXPECT_EQ(text0.size(), 12);
    EXPECT_EQ(plate0.size(), 12);
    EXPECT_TRUE(text0.back().contains(QStringLiteral("sigma '0'")));
    EXPECT_TRUE(text0.front().startsWith(QStringLiteral("0 [enter]")));

    // Without frame times the strength is sampled at 120 a second inside the window.
    const QStringList sampled = lines(R::positionCommands(std::vector{text}, 1920, 1080, 0, 2));
    // At 120 a second, 0.35 s holds 42 samples, and one more line ends the fade; the text and its
    // plate each have these 43.
    EXPECT_EQ(sampled.size(), 2 * 43);
}

TEST(VideoTextExportCommands, AGlassPlateFollowsItsOwnTextOnly) {
    // Eleven texts give the indexes 0 to 10, so that the name of text 1 is also the beginning of
    // the name of text 10. A plate matched by a bare prefix would pick up the wrong text's lines.
    std::vector<VideoTextOverlay> texts(11, test::shownText());
    for (VideoTextOverlay& text : texts) {
        // The vector is filled with copies of one text, so each needs an id of its own.
        text.id = QUuid::createUuid();
        text.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
        // The three intervals are 0 to 1 s, held at the first sample, 1 to 2 s, moving, and 2 to 5
        // s, held at the last.
        text.trackingSamples = CowVector<ReframeSample>(
            {{1, 0.5, 0.5, true, std::nullopt}, {2, 0.6, 0.5, true, std::nullopt}});
    }
    texts[1].style.backgroundEnabled = true;
    texts[1].style.backgroundMode = VideoTextBackgroundMode::blur;
    const QStringList commands = lines(R::positionCommands(texts, 1920, 1080, 0, 5));
    // Three intervals per text, and the plate of text 1 copies its three.
    EXPECT_EQ(commands.size(), 11 * 3 + 3);
    const QStringList plate = commands.filter(QStringLiteral("overlay@vtext_texted_mask"));
    ASSERT_EQ(plate.size(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(plate[k], QString(commands[3 + k])
                                .replace(QStringLiteral("overlay@vtext_texted_1 "),
                                         QStringLiteral("overlay@vtext_texted_mask1 ")));
}

// A subject over [0, 10) measured on the canvas it is drawn on.
VideoForegroundMask subject() {
    VideoForegroundMask foreground;
    VideoBlurRegion& region = foreground.region;
    region.start = 0;
    region.end = 10;
    region.box = {0.3, 0.3, 0.3, 0.4};
    region.mode = VideoBlurMode::object;
    region.maskBox = region.box;
    // The second sample has no picture: it closes the mask at 10 s, where the region ends.
    region.maskSamples = CowVector<VideoBlurMaskSample>{{0, test::discPng()}, {10, std::nullopt}};
    region.trackingProjection = TrackingProjection::make(test::canvas(), test::canvas());
    return foreground;
}

class VideoTextExportGraph : public ::testing::Test {
protected:
    // Labels follow the position in the vector, while the graph numbers just the texts it draws.
    // After a disabled first text, the second has the label text_bitmap_1 but the overlay index 0.
    // A repeated id would keep its first label, so texts given together need different ids.
    std::map<QUuid, QString> bitmapsOf(const std::vector<VideoTextOverlay>& texts) {
        std::map<QUuid, QString> labels;
        for (std::size_t n = 0; n < texts.size(); ++n)
            labels.emplace(texts[n].id, QStringLiteral("text_bitmap_%1").arg(n));
        return labels;
    }

    // Command file, plate masks and subject masks are absent unless passed, which lets a test
    // leave out exactly the one input whose absence it checks.
    QString graph(const std::vector<VideoTextOverlay>& texts,
                  std::optional<QString> commands = std::nullopt,
                  const std::map<QUuid, QString>& plates = {},
                  const std::map<QUuid, QString>& subjects = {},
                  const QString& input = QStringLiteral("zoomed"),
                  const QString& output = QStringLiteral("texted")) {
        // The range 1 to 5 makes the graph last 4 s: a text over 0 to 10 is enabled from 0 to 4 in
        // graph time.
        return R::filterGraph(input, output, texts, bitmapsOf(texts), 1280, 720, 1, 5, commands,
                              plates, subjects);
    }
};

TEST_F(VideoTextExportGraph, ADrawnTextsChainFromInputToOutput) {
    // Nothing drawn: a pass-through that names no command file.
    VideoTextOverlay disabled = test::shownText(QStringLiteral("Нет"));
    disabled.enabled = false;
    VideoTextOverlay empty = test::shownText(QString());
    EXPECT_EQ(graph({disabled, empty}, QStringLiteral("/x/positions.txt")),
              QStringLiteral("[zoomed]null[texted]"));

    // One still text, spanning the whole range: its whole chain, placed and sized once.
    VideoTextOverlay one = test::shownText(QStringLiteral("Один"));
    one.centerX = 0.25;
    one.centerY = 0.75;
    // The bitmap's size depends on the fonts at hand, so it is measured here and put into the
    // expected text, not written as numbers.
    const QImage bitmap = R::bitmap(one, 1280, 720);
    const QString w = QString::number(bitmap.width());
    const QString h = QString::number(bitmap.height());
    const QString scaled = QStringLiteral("scale=w='max(1,floor(") + w +
                           QStringLiteral("*(1*1)+0.00000001))':h='max(1,floor(") + h +
                           QStringLiteral("*(1*1)+0.00000001))':eval=init:flags=bilinear,setsar=1");
    // A copy of the video is cropped to the bitmap's size and made fully transparent before the
    // bitmap is laid on it, so the single picture gets the video's frame times. The centre 0.25
    // and 0.75 of 1280 by 720 gives 320 and 540. The enabling condition leaves out its end, so a
    // frame at exactly 4 s is without the text.
    EXPECT_EQ(
        graph({one}),
        QStringLiteral("[zoomed]null[vtext_texted_base0];"
                       "[vtext_texted_base0]split=2[vtext_texted_0_keep]"
                       "[vtext_texted_0_carrier];[vtext_texted_0_carrier]crop=") +
            w + u':' + h +
            QStringLiteral(":0:0,format=rgba,colorchannelmixer=rr=0:gg=0:bb=0:aa=0,scale=") + w +
            u':' + h +
            QStringLiteral(":flags=neighbor,setsar=1[vtext_texted_0_clear];[vtext_texted_0_clear]["
                           "text_bitmap_0]overlay=0:0:format=auto:eof_action=repeat:"
                           "repeatlast=1[vtext_texted_0_raster];[vtext_texted_0_raster]") +
            scaled +
            QStringLiteral("[vtext_texted_0_scaled];[vtext_texted_0_keep]["
                           "vtext_texted_0_scaled]overlay@vtext_texted_0=x='floor(320.000000-"
                           "overlay_w/2+0.00000001)':y='floor(540.000000-overlay_h/"
                           "2+0.00000001)':format=auto:eval=init:eof_action=pass:"
                           "repeatlast=0:enable='gte(t,0.000000)*lt(t,4.000000)'[texted]"));

    // A disabled text takes no index: the next one is text 0, and the second hands on base1.
    VideoTextOverlay two = test::shownText(QStringLiteral("Два"));
    two.start = 2;
    const QString chained = graph({disabled, one, two});
    EXPECT_TRUE(chained.contains(QStringLiteral("overlay@vtext_texted_0=")));
    EXPECT_TRUE(chained.contains(QStringLiteral("overlay@vtext_texted_1=")));
    EXPECT_FALSE(chained.contains(QStringLiteral("vtext_texted_2")));
    EXPECT_TRUE(chained.contains(QStringLiteral("repeatlast=0:enable='gte(t,0.000000)*lt(t,"
                                                "4.000000)'[vtext_texted_base1]")));
    EXPECT_TRUE(chained.contains(QStringLiteral("[vtext_texted_base1]split=2")));
    EXPECT_TRUE(
        chained.contains(QStringLiteral("enable='gte(t,1.000000)*lt(t,4.000000)'[texted]")));
}

TEST_F(VideoTextExportGraph, AnimationsGlassAndTheSubjectAddTheirSteps) {
    // With the range 1 to 5, the entry is over by 0.35 s and the exit starts at 9.65 s. The named
    // blur filters are still expected, as they follow from the kind of animation and not from
    // whether it runs inside the range.
    VideoTextOverlay glass = animated(Animation::blurFade, Animation::scale, 0, 10);
    glass.style.backgroundEnabled = true;
    glass.style.backgroundMode = VideoTextBackgroundMode::blur;
    glass.foreground = subject();
    const QString text = graph({glass}, QStringLiteral("/tmp/it's:a,[b].txt"),
                               {{glass.id, QStringLiteral("text_glass_mask_0")}},
                               {{glass.id, QStringLiteral("foreground_mask_3")}});
    // The command file's path reaches sendcmd unchanged through both escaping levels.
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "[zoomed]sendcmd=f=/tmp/it\\\\\\'s\\\\:a\\,\\[b\\].txt,null[vtext_texted_base0];")));
    // The pieces are looked up one by one, so their order in the graph is not checked. The letters
    // are premultiplied before their blur because otherwise the colour of transparent pixels would
    // bleed into the edges. In the last merge the third stream is the mask that decides, pixel by
    // pixel, between the texted frame and the restored one.
    for (const char* piece :
         {"[vtext_texted_base0]split=2[vtext_texted_0_occlusionInput][vtext_texted_0_"
          "occlusionBase]",
          "[vtext_texted_0_occlusionInput]split=5[vtext_texted_0_keep][vtext_texted_0_blur]",
          "[vtext_texted_0_blur]format=gbrp,gblur=sigma=12.000000:steps=3",
          "[vtext_texted_0_maskClear][text_glass_mask_0]overlay=0:0",
          "overlay@vtext_texted_mask0=x=", ",gblur@vtext_texted_maskblur0=sigma=",
          "format=gbrap,premultiply=inplace=1,gblur@vtext_texted_blur0=sigma=",
          "maskedmerge=enable='gte(t,0.000000)*lt(t,4.000000)'[vtext_texted_0_beforeOcclusion]",
          "[vtext_texted_0_beforeOcclusion]format=gbrp[vtext_texted_0_foregroundRGB]",
          "[vtext_texted_0_foregroundRGB][fg_texted_restore][fg_texted_synchronized]maskedmerge["
          "texted]",
          "[foreground_mask_3]format=gbrp[fg_texted_png]"})
        EXPECT_TRUE(text.contains(QLatin1String(piece))) << piece;
    // Glass fades through its plate, not through the letters' alpha.
    EXPECT_FALSE(text.contains(QStringLiteral("r='r(X,Y)'")));

    VideoTextOverlay fading = animated(Animation::none, Animation::scale, 0, 3);
    const QString faded = graph({fading});
    // The exit begins at 2-0.35 = 1.65 s, and the costly per-pixel filter is switched on one
    // millisecond earlier, so rounding cannot skip its first frame. The opacity is the same for a
    // whole row: it is computed at X = 0, stored with st and read back with ld for the other
    // pixels.
    EXPECT_TRUE(
        faded.contains(QStringLiteral("geq=interpolation=nearest:r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':"
                                      "a='alpha(X,Y)*if(eq(X,0),st(0,((1)*(") +
                       e(QStringLiteral("clip((2.000000-T)/0.350000,0,1)")) +
                       QStringLiteral("))),ld(0))':enable='gte(t,1.649000)'")));
}

TEST_F(VideoTextExportGraph, TextsInPlaceChangeAnEvenPartOfTheFrame) {
    // A small still text: the part holds its bitmap with a margin, its corners on even pixels,
    // and the graph drawn on the part places the text where it stands on the frame.
    VideoTextOverlay one = test::shownText(QStringLiteral("Один"));
    one.centerX = 0.25;
    one.centerY = 0.75;
    one.width = 0.2;
    const auto area = R::drawnArea(std::vector{one}, 1280, 720, 1, 5);
    ASSERT_TRUE(area.has_value());
    const QRect frame = R::frame(one, 1280, 720, 1);
    EXPECT_TRUE(area->contains(frame.adjusted(-4, -4, 4, 4)));
    // The upper bound keeps the part tight: without it, a part as large as the frame would pass
    // the other checks.
    EXPECT_LT(area->width(), frame.width() + 40);
    // In 4:2:0 video one colour sample covers two by two pixels, so an odd corner or size would
    // cut through a sample.
    EXPECT_EQ(area->x() % 2, 0);
    EXPECT_EQ(area->y() % 2, 0);
    EXPECT_EQ(area->width() % 2, 0);
    EXPECT_EQ(area->height() % 2, 0);
    // The frame size stays 1280 by 720 and just the origin moves, so the text keeps the size it
    // has on the full frame. With a part starting at x = 200, the centre 320 would become 120.
    const QString moved =
        R::filterGraph(QStringLiteral("zoomed"), QStringLiteral("texted"), std::vector{one},
                       bitmapsOf({one}), 1280, 720, 1, 5, std::nullopt, {}, {}, area->topLeft());
    EXPECT_TRUE(moved.contains(QStringLiteral("x='floor(%1.000000-overlay_w/2+0.00000001)':y='"
                                              "floor(%2.000000-overlay_h/2+0.00000001)'")
                                   .arg(320 - area->x())
                                   .arg(540 - area->y())));
    // Apart from the two centre coordinates, the graph for the part must equal the one for the
    // whole frame.
    EXPECT_EQ(moved, graph({one})
                         .replace(QStringLiteral("floor(320.000000-"),
                                  QStringLiteral("floor(%1.000000-").arg(320 - area->x()))
                         .replace(QStringLiteral("floor(540.000000-"),
                                  QStringLiteral("floor(%1.000000-").arg(540 - area->y())));

    // Blurs widen the part: the glass by its background blur, a blur fade by its strongest blur.
    VideoTextOverlay glass = one;
    glass.style.backgroundEnabled = true;
    glass.style.backgroundMode = VideoTextBackgroundMode::blur;
    // This exit starts at 9.65 s, after the range has ended, and the margin must allow for its
    // blur all the same.
    glass.exitAnimation = Animation::blurFade;
    const auto blurred = R::drawnArea(std::vector{glass}, 1280, 720, 1, 5);
    ASSERT_TRUE(blurred.has_value());
    // Three sigmas hold nearly all of a Gaussian, and the two blurs are added: a radius of 12
    // gives 3*(12+10) = 66 pixels on each side. The wanted area is then clipped to the frame.
    const int reach = int(3 * (glass.style.backgroundBlurRadius + 10));
    EXPECT_TRUE(
        blurred->contains(frame.adjusted(-reach, -reach, reach, reach) & QRect(0, 0, 1280, 720)));

    // Two texts: both parts.
    VideoTextOverlay two = one;
    two.id = QUuid::createUuid();
    two.centerX = 0.6;
    const auto both = R::drawnArea(std::vector{one, two}, 1280, 720, 1, 5);
    ASSERT_TRUE(both.has_value());
    EXPECT_TRUE(both->contains(*area));
    EXPECT_TRUE(both->contains(*R::drawnArea(std::vector{two}, 1280, 720, 1, 5)));

    // A text outside the range changes nothing; with nothing drawn there is no part.
    VideoTextOverlay later = one;
    later.id = QUuid::createUuid();
    later.start = 6;
    later.end = 8;
    // The window from 6 to 8 s lies wholly after the range's end at 5, so the part must be exactly
    // that of the first text alone.
    EXPECT_EQ(R::drawnArea(std::vector{one, later}, 1280, 720, 1, 5), area);
    EXPECT_FALSE(R::drawnArea(std::vector{later}, 1280, 720, 1, 5).has_value());

    // The whole frame: beside a text that moves, has the subject in front or covers most of
    // the frame.
    VideoTextOverlay tracked = one;
    tracked.text = QStringLiteral("След");
    tracked.trackingBox = SubjectBox{0.2, 0.6, 0.1, 0.1};
    tracked.trackingSamples = CowVector<ReframeSample>(std::vector<ReframeSample>{
        {1, 0.25, 0.65, true, std::nullopt}, {5, 0.35, 0.65, true, std::nullopt}});
    VideoTextOverlay front = one;
    front.text = QStringLiteral("Перед");
    front.foreground = subject();
    VideoTextOverlay wide = one;
    wide.text = QStringLiteral("Строка во всю ширину кадра");
    wide.width = 0.9;
    wide.style.fontSize = 200;
    // Each text is tried beside the small still one, which has a part of its own, so a single
    // unsuitable text is enough to give up the part. The loop takes copies because it changes
    // their ids.
    for (VideoTextOverlay text : {tracked, front, wide}) {
        SCOPED_TRACE(text.text.toStdString());
        text.id = QUuid::createUuid();
        EXPECT_FALSE(R::drawnArea(std::vector{one, text}, 1280, 720, 1, 5).has_value());
    }
}

TEST_F(VideoTextExportGraph, RefusedInputs) {
    using Case = TextRenderError::Case;
    // An accepted input is reported as a failure, and so is a wrong case. An exception of an
    // unrelated type is not caught here and fails the test by itself.
    const auto refuses = [](const std::function<void()>& build, Case expected) {
        try {
            build();
            ADD_FAILURE() << "accepted";
        } catch (const TextRenderError& error) {
            EXPECT_EQ(error.errorCase(), expected);
        }
    };
    const VideoTextOverlay plain = test::shownText();
    // The first label is one character over the limit; the 120 characters accepted below mark the
    // limit itself. The others hold a character that labels may not have, or nothing. Each is
    // tried as input and then as output.
    for (const QString& label : {QString(121, u'a'), QStringLiteral("a b"), QStringLiteral("a-b"),
                                 QStringLiteral("a[b"), QStringLiteral("a=b"), QString()}) {
        SCOPED_TRACE(label.toStdString());
        refuses([&] { graph({plain}, std::nullopt, {}, {}, label); }, Case::invalidGeometry);
        refuses([&] { graph({plain}, std::nullopt, {}, {}, QStringLiteral("zoomed"), label); },
                Case::invalidGeometry);
    }
    EXPECT_NO_THROW(graph({plain}, std::nullopt, {}, {}, QString(120, u'a')));
    refuses(
        [&] {
            graph({plain}, std::nullopt, {}, {}, QStringLiteral("same"), QStringLiteral("same"));
        },
        Case::invalidGeometry);

    // Texts that move or blur by commands need the command file.
    const VideoTextOverlay tracked = projected({{0, 0.5, 0.5, true, std::nullopt}});
    // The entry is over before the range begins at 1 s, yet the command file is still required.
    const VideoTextOverlay blurring = animated(Animation::blurFade, Animation::none, 0, 3);
    for (const VideoTextOverlay& text : {tracked, blurring}) {
        refuses([&] { graph({text}); }, Case::invalidGeometry);
        // The same text passes once a path is given, which shows that the missing file was the
        // reason for the refusal. The path is written into the graph as text; the test creates no
        // such file.
        EXPECT_NO_THROW(graph({text}, QStringLiteral("/tmp/positions.txt")));
    }

    // Glass without its plate mask's stream.
    VideoTextOverlay glass = plain;
    glass.style.backgroundEnabled = true;
    glass.style.backgroundMode = VideoTextBackgroundMode::blur;
    refuses([&] { graph({glass}); }, Case::invalidGeometry);

    // A subject in front without its mask stream.
    VideoTextOverlay inFront = plain;
    inFront.foreground = subject();
    // This refusal comes as a MorvaneError with its own case, not as the type the helper above
    // catches, so it is checked separately.
    try {
        graph({inFront});
        ADD_FAILURE() << "accepted";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::foregroundMaskNotReady);
    }
}

} // namespace
} // namespace morvane
