/*
 * Pins the FFmpeg filter text and the `sendcmd` commands that `VideoBlurRenderer` writes for
 * exporting blur regions, mostly as whole strings. `graph` asks for the stage on a 1920 × 1080
 * picture, `commands` for the motion on a 100 × 100 one. The two texts depend on each other:
 * commands address filters by instance names such as `crop@blur_blurred_0`, which must also stand
 * in the stage. Times in both count from the start of the exported range, and a stage that cannot
 * be built is an empty text.
 */
#include "blur/render/VideoBlurRenderer.h"

#include "BlurRenderSupport.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// A rectangle over [from, to) of the middle quarter, blurred with σ 30 on a 1920 × 1080 frame.
VideoBlurRegion rectangle(double from = 2, double to = 5, SubjectBox box = {0.25, 0.25, 0.5, 0.5}) {
    // `blurRegion` leaves blur off, so it is switched on below. On 1920 × 1080 the default box
    // covers 960 × 540 pixels at 480, 270, the numbers that recur in the expected texts.
    VideoBlurRegion region = blurRegion(box);
    region.start = from;
    region.end = to;
    region.blurEnabled = true;
    return region;
}

// An identity projection: the track was measured in the canvas it is shown in.
TrackingProjection identityProjection() {
    TrackingCanvasState canvas;
    canvas.sourceIdentity = QString(64, u'a');
    canvas.clockIdentity = QString(64, u'b');
    canvas.sourceWidth = 100;
    canvas.sourceHeight = 100;
    return TrackingProjection::make(canvas, canvas);
}

// The range starts at 0 by default, so a region's own times appear unchanged in the `enable`
// expressions; a later start is subtracted from them. `maskLabels` maps a region's id to the link
// that carries its masks, and `commands` is the path of the command file, not its text.
QString graph(const std::vector<VideoBlurRegion>& regions,
              const std::map<QUuid, QString>& maskLabels = {},
              std::optional<QString> commands = std::nullopt, double start = 0, double end = 10) {
    return VideoBlurRenderer::filterGraph(QStringLiteral("base"), QStringLiteral("blurred"),
                                          regions, 1920, 1080, start, end, commands, maskLabels);
}

// `setpts` moves the first frame to 0, the clock that the `enable` times count on. Stages with
// colour correction, inversion, keys or masks open in planar RGB like this; a lone blurred
// rectangle opens in `yuv420p`. Link names are built from the output label, here `blurred`, with
// the region's index at the end.
const QString head = QStringLiteral("[base]setpts=PTS-STARTPTS,format=gbrp[blur_blurred_base0];");
// σ is 1/36 of the frame height in both sizes used here: 1080 / 36 = 30 and 100 / 36 = 2.777778.
// In 4:2:0 the chroma planes have half the resolution and get half the σ, 15 for 30.
const QString blur30 = QStringLiteral("gblur=sigma=30.000000:steps=3");
// Half open: a frame at exactly 5 s is already outside, so two regions that meet there do not both
// draw it.
const QString enable2to5 = QStringLiteral("gte(t,2.000000)*lt(t,5.000000)");

// One row of the table: the arguments for `graph` and the text it must return. An empty `expected`
// means that no stage can be built, which differs from the `null` filter of a list with nothing to
// draw.
struct GraphCase {
    const char* name;
    std::vector<VideoBlurRegion> regions;
    std::map<QUuid, QString> maskLabels;
    std::optional<QString> commands;
    QString expected;
    // Start of the exported range in seconds; the end stays at 10, the default of `graph`.
    double start = 0;
};

std::vector<GraphCase> graphCases() {
    std::vector<GraphCase> cases;
    // A disabled region is dropped, but later filters still need the output label, so `null` joins
    // the input to it.
    VideoBlurRegion off = rectangle();
    off.enabled = false;
    cases.push_back({"no region left", {off}, {}, {}, QStringLiteral("[base]null[blurred]")});

    // The middle quarter 2…5 s, blurred in a window 90 pixels (3σ) larger on each side; in planar
    // RGB when another region corrects colour.
    const QString fixed = QStringLiteral(
        "[blur_blurred_base0]split=2[blur_blurred_keep0][blur_blurred_copy0];"
        "[blur_blurred_copy0]crop@blur_blurred_window0=1140:720:390:180:exact=1,"
        "gblur=sigma=30.000000:steps=3:enable='gte(t,2.000000)*lt(t,5.000000)',"
        "crop@blur_blurred_0=960:540:90:90:exact=1[blur_blurred_patch0];"
        "[blur_blurred_keep0][blur_blurred_patch0]overlay@blur_blurred_0=x=480:y=270:"
        "format=gbrp:eval=frame:eof_action=pass:repeatlast=0:enable='gte(t,2.000000)*"
        "lt(t,5.000000)'");
    // Alone, the same rectangle is drawn in the picture's 4:2:0: its hull is the box itself.
    cases.push_back(
        {"one fixed rectangle",
         {rectangle()},
         {},
         {},
         QStringLiteral(
             "[base]setpts=PTS-STARTPTS,format=yuv420p[blur_blurred_base0];"
             "[blur_blurred_base0]split=3[blur_blurred_keep0][blur_blurred_copy0]"
             "[blur_blurred_hullsrc0];"
             "[blur_blurred_copy0]crop@blur_blurred_window0=1140:720:390:180:exact=1,"
             "gblur=sigma=30.000000:steps=3:planes=1:enable='gte(t,2.000000)*lt(t,5.000000)',"
             "gblur=sigma=15.000000:steps=3:planes=6:enable='gte(t,2.000000)*lt(t,5.000000)',"
             "crop@blur_blurred_blurhull0=960:540:90:90:exact=1,scale=flags=neighbor,"
             "format=yuv444p,crop@blur_blurred_0=960:540:0:0:exact=1[blur_blurred_patch0];"
             "[blur_blurred_hullsrc0]crop@blur_blurred_hull0=960:540:480:270:exact=1,"
             "scale=flags=neighbor,format=yuv444p[blur_blurred_hull0];"
             "[blur_blurred_hull0][blur_blurred_patch0]overlay@blur_blurred_0=x=0:y=0:"
             "format=yuv444:eval=frame,scale=flags=area,format=yuv420p[blur_blurred_hullpatch0];"
             "[blur_blurred_keep0][blur_blurred_hullpatch0]overlay@blur_blurred_hull0=x=480:"
             "y=270:format=yuv420:eval=frame:eof_action=pass:repeatlast=0:enable='gte(t,"
             "2.000000)*lt(t,5.000000)'[blurred]")});
    // The pixels 301…633 × 211…355: the hull 300…633 × 210…355 and its window 90 pixels
    // larger, the box a pixel into the hull.
    cases.push_back(
        {"a fixed rectangle at an odd place and of an odd size",
         {rectangle(2, 5, {301.25 / 1920, 211.25 / 1080, 332.5 / 1920, 144.5 / 1080})},
         {},
         {},
         QStringLiteral(
             "[base]setpts=PTS-STARTPTS,format=yuv420p[blur_blurred_base0];"
             "[blur_blurred_base0]split=3[blur_blurred_keep0][blur_blurred_copy0]"
             "[blur_blurred_hullsrc0];"
             "[blur_blurred_copy0]crop@blur_blurred_window0=514:326:210:120:exact=1,"
             "gblur=sigma=30.000000:steps=3:planes=1:enable='gte(t,2.000000)*lt(t,5.000000)',"
             "gblur=sigma=15.000000:steps=3:planes=6:enable='gte(t,2.000000)*lt(t,5.000000)',"
             "crop@blur_blurred_blurhull0=334:146:90:90:exact=1,scale=flags=neighbor,"
             "format=yuv444p,crop@blur_blurred_0=333:145:1:1:exact=1[blur_blurred_patch0];"
             "[blur_blurred_hullsrc0]crop@blur_blurred_hull0=334:146:300:210:exact=1,"
             "scale=flags=neighbor,format=yuv444p[blur_blurred_hull0];"
             "[blur_blurred_hull0][blur_blurred_patch0]overlay@blur_blurred_0=x=1:y=1:"
             "format=yuv444:eval=frame,scale=flags=area,format=yuv420p[blur_blurred_hullpatch0];"
             "[blur_blurred_keep0][blur_blurred_hullpatch0]overlay@blur_blurred_hull0=x=300:"
             "y=210:format=yuv420:eval=frame:eof_action=pass:repeatlast=0:enable='gte(t,"
             "2.000000)*lt(t,5.000000)'[blurred]")});

    // Saturation 0 gives all three channels the same sum, 0.2126 R + 0.7152 G + 0.0722 B. Without
    // blur the box needs no margin, so its 480 × 270 pixels are cropped straight from the picture.
    // That picture is `base1`, the first region's output: regions are applied in list order, each
    // on the result of the one before.
    VideoBlurRegion grey = rectangle(0, 10, {0, 0, 0.25, 0.25});
    grey.blurEnabled = false;
    grey.saturation = 0;
    cases.push_back(
        {"two regions",
         {rectangle(), grey},
         {},
         {},
         head + fixed +
             QStringLiteral(
                 "[blur_blurred_base1];[blur_blurred_base1]split=2[blur_blurred_keep1]"
                 "[blur_blurred_copy1];"
                 "[blur_blurred_copy1]crop@blur_blurred_1=480:270:0:0:exact=1,"
                 "colorchannelmixer=rr=0.212600:rg=0.715200:rb=0.072200:"
                 "gr=0.212600:gg=0.715200:gb=0.072200:br=0.212600:bg=0.715200:bb=0.072200:"
                 "enable='gte(t,0.000000)*lt(t,10.000000)'[blur_blurred_patch1];"
                 "[blur_blurred_keep1][blur_blurred_patch1]"
                 "overlay@blur_blurred_1=x=0:y=0:format=gbrp:eval=frame:eof_action=pass:"
                 "repeatlast=0:enable='gte(t,0.000000)*lt(t,10.000000)'[blurred]")});

    // Inversion swaps the roles: the whole copy is blurred, and the untouched middle is cropped
    // from the kept picture and laid over it. No window is needed because the blur sees the full
    // frame. Outside 2…5 s both the blur and the overlay are off, so the picture passes unchanged.
    VideoBlurRegion inverted = rectangle();
    inverted.inverted = true;
    cases.push_back(
        {"an inverted rectangle",
         {inverted},
         {},
         {},
         head + QStringLiteral(
                    "[blur_blurred_base0]split=2[blur_blurred_keep0][blur_blurred_copy0];"
                    "[blur_blurred_keep0]crop@blur_blurred_0=960:540:480:270:exact=1"
                    "[blur_blurred_patch0];[blur_blurred_copy0]gblur=sigma=30.000000:steps=3:"
                    "enable='gte(t,2.000000)*lt(t,5.000000)'[blur_blurred_inverse0];"
                    "[blur_blurred_inverse0][blur_blurred_patch0]overlay@blur_blurred_0=x=480:"
                    "y=270:format=gbrp:eval=frame:eof_action=pass:repeatlast=0:enable='gte(t,"
                    "2.000000)*lt(t,5.000000)'[blurred]")});

    // The box begins at the right edge, x = 1, and covers no pixel. The crop still needs a size,
    // so a 1 × 1 patch is parked at -2, -2, off the picture, and its window measures 1 + 2 · 90 =
    // 181 pixels on each side.
    cases.push_back(
        {"a box outside the frame",
         {rectangle(2, 5, {1, 0.5, 0.0000005, 0.1})},
         {},
         {},
         head + QStringLiteral(
                    "[blur_blurred_base0]split=2[blur_blurred_keep0][blur_blurred_copy0];"
                    "[blur_blurred_copy0]crop@blur_blurred_window0=181:181:0:0:exact=1,"
                    "gblur=sigma=30.000000:steps=3:enable='gte(t,2.000000)*lt(t,5.000000)',"
                    "crop@blur_blurred_0=1:1:-2:-2:exact=1[blur_blurred_patch0];"
                    "[blur_blurred_keep0][blur_blurred_patch0]overlay@blur_blurred_0=x=-2:y=-2:"
                    "format=gbrp:eval=frame:eof_action=pass:repeatlast=0:enable='gte(t,2.000000)*"
                    "lt(t,5.000000)'[blurred]")});

    // Keys can resize the box as well as move it. Here the whole picture is blurred, and a white
    // box, scaled and laid on black, becomes the mask for `maskedmerge`. The `scale` and the
    // `overlay` carry the instance name `blur_blurred_manual0`, by which commands reach them.
    VideoBlurRegion keyed = rectangle();
    keyed.manualKeys = CowVector<BlurManualKey>{{QUuid::createUuid(), 2, {0.25, 0.25, 0.5, 0.5}},
                                                {QUuid::createUuid(), 4, {0, 0, 0.5, 0.5}}};
    // `%1` sits between the overlay and the mask's label, where the inverted case puts its
    // `negate`. Without commands the box rests at the first key's place.
    const QString keyedText = QStringLiteral(
        "[blur_blurred_base0]split=4[blur_blurred_keep0][blur_blurred_copy0]"
        "[blur_blurred_blacksrc0][blur_blurred_whitesrc0];[blur_blurred_copy0]"
        "gblur=sigma=30.000000:steps=3[blur_blurred_patch0];[blur_blurred_blacksrc0]"
        "lutrgb=r=0:g=0:b=0[blur_blurred_black0];[blur_blurred_whitesrc0]"
        "lutrgb=r=255:g=255:b=255,scale@blur_blurred_manual0=w=960:h=540:eval=frame:"
        "flags=neighbor[blur_blurred_white0];[blur_blurred_black0][blur_blurred_white0]"
        "overlay@blur_blurred_manual0=x=480:y=270:format=gbrp:eval=frame:eof_action=pass:"
        "repeatlast=0%1[blur_blurred_manualmask0];[blur_blurred_keep0][blur_blurred_patch0]"
        "[blur_blurred_manualmask0]maskedmerge=enable='gte(t,2.000000)*lt(t,5.000000)'"
        "[blurred]");
    cases.push_back({"a keyed rectangle", {keyed}, {}, {}, head + keyedText.arg(QString())});
    // Only the mask is turned over; the blurred copy and the merge stay as they were.
    VideoBlurRegion keyedInverted = keyed;
    keyedInverted.inverted = true;
    cases.push_back({"an inverted keyed rectangle",
                     {keyedInverted},
                     {},
                     {},
                     head + keyedText.arg(QStringLiteral(",negate"))});

    // Without a command file the keyed cases above still give a stage with a resting box, but a
    // projected rectangle gives none: its place is worked out for each frame and reaches the
    // filters through commands.
    VideoBlurRegion projected = rectangle();
    projected.trackingProjection = identityProjection();
    cases.push_back({"a projected rectangle without commands", {projected}, {}, {}, QString()});

    // An object region needs two things: mask samples, which `maskedRegion` sets for 0 to 10 s,
    // and a label under its id in `maskLabels`. The two cases after this one spoil the label.
    VideoBlurRegion object = maskedRegion(discPng(), {0.25, 0.25, 0.5, 0.5});
    object.blurEnabled = true;
    const QString maskLabel = QStringLiteral("blur_mask_0123456789ABCDEF0123456789ABCDEF");
    cases.push_back(
        {"an object region, its mask on the picture's clock",
         {object},
         {{object.id, maskLabel}},
         {},
         head + QStringLiteral(
                    "[blur_blurred_base0]split=3[blur_blurred_keep0][blur_blurred_copy0]"
                    "[blur_blurred_maskclock0];[blur_blurred_copy0]gblur=sigma=30.000000:steps=3"
                    "[blur_blurred_patch0];[blur_blurred_maskclock0]lutrgb=r=0:g=0:b=0"
                    "[blur_blurred_maskblack0];[blur_mask_0123456789ABCDEF0123456789ABCDEF]"
                    "format=gbrp[blur_blurred_maskpng0];[blur_blurred_maskblack0]"
                    "[blur_blurred_maskpng0]overlay=x=0:y=0:format=gbrp:shortest=1"
                    "[blur_blurred_mask0];"
                    "[blur_blurred_keep0][blur_blurred_patch0][blur_blurred_mask0]maskedmerge="
                    "enable='gte(t,0.000000)*lt(t,10.000000)'[blurred]")});
    // FFmpeg reads a colon in a link label as a stream specifier, so `1:v` would name a stream of
    // the input with index 1 and not a filter's output.
    cases.push_back({"an object region whose mask label holds a colon",
                     {object},
                     {{object.id, QStringLiteral("1:v")}},
                     {},
                     QString()});
    // A missing label voids the whole stage; the region is not quietly left out as a disabled one
    // is.
    cases.push_back({"an object region without a mask label", {object}, {}, {}, QString()});

    // Fading in from 1 s, clipped to a range that starts at 1.1 s: the export starts 0.1 s into
    // the fade, and the clock of the main video carries the mask.
    VideoBlurRegion fading = object;
    fading.inverted = true;
    fading.fadesIn = true;
    // On the stage's clock the region starts at 1 − 1.1 = −0.1 and ends at 9 − 1.1 = 7.9. At t = 0
    // the 0.3 s fade has the ratio 0.1 / 0.3 = 1/3, and the smoothstep 1/9 · (3 − 2/3) gives about
    // 0.26: the first frame is 74 % original and 26 % effect. The original is split off before the
    // effect, and both branches pass `settb=AVTB` so that `blend` gets them on one time base.
    fading.start = 1;
    fading.end = 9;
    cases.push_back(
        {"a fading inverted object region",
         {fading},
         {{object.id, maskLabel}},
         {},
         head + QStringLiteral(
                    "[blur_blurred_base0]split=2[blur_blurred_fadeOriginal0]"
                    "[blur_blurred_effectInput0];[blur_blurred_effectInput0]split=3"
                    "[blur_blurred_keep0][blur_blurred_copy0][blur_blurred_maskclock0];"
                    "[blur_blurred_copy0]gblur=sigma=30.000000:steps=3[blur_blurred_patch0];"
                    "[blur_blurred_maskclock0]lutrgb=r=0:g=0:b=0[blur_blurred_maskblack0];"
                    "[blur_mask_0123456789ABCDEF0123456789ABCDEF]format=gbrp"
                    "[blur_blurred_maskpng0];[blur_blurred_maskblack0][blur_blurred_maskpng0]"
                    "overlay=x=0:y=0:format=gbrp:shortest=1,negate[blur_blurred_mask0];"
                    "[blur_blurred_keep0][blur_blurred_patch0][blur_blurred_mask0]maskedmerge="
                    "enable='gte(t,0.000000)*lt(t,7.900000)'[blur_blurred_complete0];"
                    "[blur_blurred_fadeOriginal0]settb=AVTB[blur_blurred_fadeClock0];"
                    "[blur_blurred_complete0]settb=AVTB[blur_blurred_effectClock0];"
                    "[blur_blurred_fadeClock0][blur_blurred_effectClock0]blend=all_expr='A*(1-"
                    "(clip((T-(-0.10000000000000009))/0.3,0,1)*clip((T-(-0.10000000000000009))/"
                    "0.3,0,1)*(3-2*clip((T-(-0.10000000000000009))/0.3,0,1))))+B*(clip((T-(-"
                    "0.10000000000000009))/0.3,0,1)*clip((T-(-0.10000000000000009))/0.3,0,1)*(3-"
                    "2*clip((T-(-0.10000000000000009))/0.3,0,1)))':enable='gte(t,0.000000)*lt(t,"
                    "7.900000)'[blurred]"),
         1.1});
    return cases;
}

// `EXPECT_EQ` does not stop the loop, so one run reports each row that differs, and the name tells
// which it was.
TEST(VideoBlurExportGraph, EachKindOfRegionGivesItsStageText) {
    for (const GraphCase& c : graphCases())
        EXPECT_EQ(graph(c.regions, c.maskLabels, c.commands, c.start), c.expected) << c.name;
}

TEST(VideoBlurExportGraph, TheCommandPathIsEscapedForTheGraph) {
    VideoBlurRegion tracked = rectangle();
    // The path is escaped twice, first as a filter option and then for the graph. The quote
    // becomes backslash quote, then three backslashes and the quote; the colon ends up behind two
    // backslashes. The comma and the brackets mean something only to the graph and get one.
    // `sendcmd` stands after `setpts`, so command times count from the range's start too.
    const QString text = graph({tracked}, {}, QStringLiteral("/tmp/it's:a,b[1].txt"));
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "[base]setpts=PTS-STARTPTS,sendcmd=f=/tmp/it\\\\\\'s\\\\:a\\,b\\[1\\].txt,format=yuv420p"
        "[blur_blurred_base0];")))
        << text.toStdString();
}

TEST(VideoBlurExportGraph, BadLabelsRangesAndSizesGiveNoStage) {
    const std::vector<VideoBlurRegion> one{rectangle()};
    // The region is valid throughout, so an empty result comes from the one argument that a line
    // spoils.
    const auto stage = [&](QString in, QString out, int w, int h, double start, double end) {
        return VideoBlurRenderer::filterGraph(in, out, one, w, h, start, end, std::nullopt, {});
    };
    // With one name for both ends, the stage would read the link it is meant to produce.
    EXPECT_TRUE(stage("base", "base", 1920, 1080, 0, 10).isEmpty());
    EXPECT_TRUE(stage("", "blurred", 1920, 1080, 0, 10).isEmpty());
    // A hyphen is refused, and so is a label of 121 characters below; letters of other scripts
    // pass, as the last call shows.
    EXPECT_TRUE(stage("base", "blur-red", 1920, 1080, 0, 10).isEmpty());
    EXPECT_TRUE(stage("base", QString(121, u'a'), 1920, 1080, 0, 10).isEmpty());
    // The range must have a length and a finite end: 5 to 5 holds no frame.
    EXPECT_TRUE(stage("base", "blurred", 1920, 1080, 5, 5).isEmpty());
    EXPECT_TRUE(stage("base", "blurred", 1920, 1080, 0, qInf()).isEmpty());
    EXPECT_TRUE(stage("base", "blurred", 0, 1080, 0, 10).isEmpty());
    EXPECT_TRUE(stage("base", "blurred", 1920, 32769, 0, 10).isEmpty());
    EXPECT_FALSE(stage("основа", "blurred", 1920, 1080, 0, 10).isEmpty());

    // A region of an inserted video is drawn with that video.
    VideoBlurRegion onMedia = rectangle();
    // The region is skipped like a disabled one, so the picture passes through `null` and the
    // stage is not void.
    onMedia.targetMediaID = QUuid::createUuid();
    EXPECT_EQ(graph({onMedia}), QStringLiteral("[base]null[blurred]"));
    // An object region without masks for its range.
    VideoBlurRegion bare = rectangle();
    // The label is given this time, so the missing mask samples alone make the stage fail.
    bare.mode = VideoBlurMode::object;
    EXPECT_TRUE(graph({bare}, {{bare.id, QStringLiteral("mask")}}).isEmpty());
}

// One row for `effectFilters`. Exposure 0 and saturation 1 are the neutral values, for which no
// filter is written.
struct EffectCase {
    const char* name;
    bool blur;
    double exposure;
    double saturation;
    std::optional<QString> enable;
    QString expected;
};

TEST(VideoBlurExportGraph, EffectFiltersWriteBlurExposureAndSaturation) {
    // Exposure 2 multiplies linear light by 2² = 4. The level is decoded from sRGB (3294.6 is 255
    // · 12.92), scaled and clamped, kept in slot 0 by `st` and encoded again from `ld(0)`. Level
    // 128 is about 0.216 in linear light, becomes 0.863 and comes out near 239.
    const QString exposureTwo = QStringLiteral(
        "st(0,clip(if(lte(val,10.31475),val/3294.6,pow((val/255+0.055)/1.055,2.4))*4.000000,0,1))"
        ";255*if(lte(ld(0),0.0031308),12.92*ld(0),1.055*pow(ld(0),0.4166666666666667)-0.055)");
    // Each weight is half the luma weight, plus 0.5 on the diagonal: rr = 0.5 · 0.2126 + 0.5 =
    // 0.6063. Every row adds up to 1, so greys keep their level.
    const QString saturationHalf = QStringLiteral(
        "colorchannelmixer=rr=0.606300:rg=0.357600:rb=0.036100:gr=0.106300:gg=0.857600:"
        "gb=0.036100:br=0.106300:bg=0.357600:bb=0.536100");
    // The order is fixed: blur, exposure, saturation. Each filter written needs its own `enable`,
    // since the option works on a single filter and not on the chain; a region without effects
    // gives a bare `null`.
    const std::vector<EffectCase> cases{
        {"blur only", true, 0, 1, {}, blur30},
        {"exposure only",
         false,
         2,
         1,
         {},
         QStringLiteral("lutrgb=r='%1':g='%1':b='%1'").arg(exposureTwo)},
        {"saturation only", false, 0, 0.5, {}, saturationHalf},
        {"all three with an enable expression", true, 2, 0.5, enable2to5,
         blur30 +
             QStringLiteral(":enable='%1',lutrgb=r='%2':g='%2':b='%2':enable='%1',")
                 .arg(enable2to5, exposureTwo) +
             saturationHalf + QStringLiteral(":enable='%1'").arg(enable2to5)},
        {"none", false, 0, 1, enable2to5, QStringLiteral("null")},
    };
    for (const EffectCase& c : cases) {
        VideoBlurRegion region = rectangle();
        region.blurEnabled = c.blur;
        region.exposure = c.exposure;
        region.saturation = c.saturation;
        EXPECT_EQ(VideoBlurRenderer::effectFilters(region, 1920, 1080, c.enable), c.expected)
            << c.name;
    }
}

// Commands on a 100 × 100 frame.
QString commands(const std::vector<VideoBlurRegion>& regions, double start, double end,
                 std::optional<std::vector<TrackingFrameStamp>> frames = std::nullopt) {
    // On this frame a box fraction times 100 is a pixel position. The label must be the one given
    // to `filterGraph`, because the filter names in both texts are built from it.
    return VideoBlurRenderer::cropCommands(regions, 100, 100, start, end, QStringLiteral("blurred"),
                                           frames);
}

TEST(VideoBlurExportGraph, ATrackedRectangleSlidesItsCropAndOverlayBetweenSamples) {
    VideoBlurRegion tracked = rectangle(0, 2, {0.4, 0.4, 0.2, 0.2});
    // Samples give the box's centre: 0.5 puts the left edge at 0.5 − 0.1 = 0.4, pixel 40, and 0.7
    // puts it at pixel 60. The centre's y stays the same, so only x has a slope.
    tracked.samples = CowVector<ReframeSample>{{1.0, 0.5, 0.5, true, std::nullopt},
                                               {1.5, 0.7, 0.5, true, std::nullopt}};
    // σ 2.78 on the 100-pixel frame: the blur window reaches 9 pixels around the 21-pixel box,
    // in 4:2:0 10 around its 22-pixel hull.
    const auto box = [](const char* x0, const char* dx, const char* p) {
        // The box is 21 pixels wide, one more than 0.2 · 100, so that it still covers the region
        // when its position is rounded down. Its left edge can reach at most 100 − 21 = 79.
        return std::pair(QStringLiteral("floor(clip(%1+(%2)*%3,0,79.000000))").arg(x0, dx, p),
                         QStringLiteral("floor(clip(40.000000+(0.000000)*%1,0,79.000000))").arg(p));
    };
    const auto line = [&](const char* span, const char* x0, const char* dx, const char* p) {
        const auto [x, y] = box(x0, dx, p);
        // 4:2:0 chroma covers two pixels each way, so the hull starts on an even pixel. It is 22
        // wide and stops at 78.
        const QString hx = QStringLiteral("clip(2*floor((%1)/2),0,78.000000)").arg(x);
        const QString hy = QStringLiteral("clip(2*floor((%1)/2),0,78.000000)").arg(y);
        // The window reaches 10 pixels beyond the hull on each side: 22 + 2 · 10 = 42 wide, so it
        // stops at 58.
        const QString wx = QStringLiteral("clip(%1-10.000000,0,58.000000)").arg(hx);
        const QString wy = QStringLiteral("clip(%1-10.000000,0,58.000000)").arg(hy);
        // Each crop is placed relative to the one it reads from, hence the differences. At t =
        // 1.28 the box is at 40 + 20 · 0.56 = 51.2, so 51, the hull at 50 and the window at 40.
        // The hull is then cropped at 10 in the window and the box at 1 in the hull. Near an edge
        // the window is clamped, and the differences make up for it.
        return QStringLiteral(
                   "%1 [enter] crop@blur_blurred_window0 x '%2', [enter] crop@blur_blurred_window0 "
                   "y '%3', [enter] crop@blur_blurred_blurhull0 x '%4-%2', [enter] "
                   "crop@blur_blurred_blurhull0 y '%5-%3', [enter] crop@blur_blurred_0 x '%6-%4', "
                   "[enter] crop@blur_blurred_0 y '%7-%5', [enter] crop@blur_blurred_hull0 x '%4', "
                   "[enter] crop@blur_blurred_hull0 y '%5', [enter] overlay@blur_blurred_0 x "
                   "'%6-%4', [enter] overlay@blur_blurred_0 y '%7-%5', [enter] "
                   "overlay@blur_blurred_hull0 x '%4', [enter] overlay@blur_blurred_hull0 y '%5';")
            .arg(span, wx, wy, hx, hy, x, y);
    };
    // With a colour correction, in planar RGB: the window around the box itself.
    const auto rgbLine = [&](const char* span, const char* x0, const char* dx, const char* p) {
        // Planar RGB has no chroma grid to respect, so the hull falls away: the margin is 3σ =
        // 8.33 rounded up to 9, and the window of 21 + 18 = 39 pixels stops at 61.
        const auto [x, y] = box(x0, dx, p);
        const QString wx = QStringLiteral("clip(%1-9.000000,0,61.000000)").arg(x);
        const QString wy = QStringLiteral("clip(%1-9.000000,0,61.000000)").arg(y);
        return QStringLiteral("%1 [enter] crop@blur_blurred_window0 x '%2', [enter] "
                              "crop@blur_blurred_window0 y '%3', [enter] crop@blur_blurred_0 x "
                              "'%4-%2', [enter] crop@blur_blurred_0 y '%5-%3', [enter] "
                              "overlay@blur_blurred_0 x '%4', [enter] overlay@blur_blurred_0 y "
                              "'%5';")
            .arg(span, wx, wy, x, y);
    };
    // The box rests before the first sample, slides between the two and rests again after the
    // last. One line serves a whole span because its expressions contain `t` and are evaluated
    // anew for each frame.
    const auto spans = [](const auto& write) {
        return write("0.000000-1.000000", "40.000000", "0.000000",
                     "clip((t-0.000000)/1.000000,0,1)") +
               u'\n' +
               write("1.000000-1.500000", "40.000000", "20.000000",
                     "clip((t-1.000000)/0.500000,0,1)") +
               u'\n' +
               write("1.500000-2.000000", "60.000000", "0.000000",
                     "clip((t-1.500000)/0.500000,0,1)");
    };
    EXPECT_EQ(commands({tracked}, 0, 2), spans(line));
    // The colour correction moves the stage to planar RGB, which has no hull filters, so the
    // commands must not name them either.
    VideoBlurRegion corrected = tracked;
    corrected.saturation = 0.5;
    EXPECT_EQ(commands({corrected}, 0, 2), spans(rgbLine));
}

TEST(VideoBlurExportGraph, AKeyedRectangleMovesItsWhiteBoxInEitherForm) {
    // The last key is at 2 s and the region ends at 4, so the second span holds the last key's box
    // with all slopes at zero.
    VideoBlurRegion keyed = rectangle(0, 4, {0.1, 0.1, 0.2, 0.2});
    keyed.manualKeys = CowVector<BlurManualKey>{{QUuid::createUuid(), 0, {0.1, 0.1, 0.2, 0.2}},
                                                {QUuid::createUuid(), 2, {0.5, 0.3, 0.2, 0.2}}};
    const auto q = [](const char* from, const char* delta, const char* p) {
        return QStringLiteral("(%1+(%2)*%3)").arg(from, delta, p);
    };
    const auto line = [](const char* span, const QString& w, const QString& h, const QString& x,
                         const QString& y) {
        return QStringLiteral(
                   "%1 [enter] scale@blur_blurred_manual0 width '%2', [enter] "
                   "scale@blur_blurred_manual0 height '%3', [enter] overlay@blur_blurred_manual0 "
                   "x '%4', [enter] overlay@blur_blurred_manual0 y '%5';")
            .arg(span, w, h, x, y);
    };
    const char* p0 = "clip((t-0.000000)/2.000000,0,1)";
    const char* p1 = "clip((t-2.000000)/2.000000,0,1)";
    // Fractions of the frame as expressions in `t`. The order here is x, y, w, h, while `line`
    // takes the size first.
    struct Span {
        const char* span;
        QString x, y, w, h;
    };
    const std::vector<Span> spans{
        {"0.000000-2.000000", q("0.100000", "0.400000", p0), q("0.100000", "0.200000", p0),
         q("0.200000", "0.000000", p0), q("0.200000", "0.000000", p0)},
        {"2.000000-4.000000", q("0.500000", "0.000000", p1), q("0.300000", "0.000000", p1),
         q("0.200000", "0.000000", p1), q("0.200000", "0.000000", p1)}};

    QStringList plain;
    for (const Span& s : spans) {
        // The left edge is rounded down and the right edge up, and the width is their difference.
        // At t = 1.01 the box runs from 0.302 to 0.502: pixels 30 to 51, 21 wide.
        const QString x = QStringLiteral("max(0,floor(%1*100))").arg(s.x);
        const QString y = QStringLiteral("max(0,floor(%1*100))").arg(s.y);
        plain << line(
            s.span, QStringLiteral("max(1,min(100,ceil((%1+%2)*100))-(%3))").arg(s.x, s.w, x),
            QStringLiteral("max(1,min(100,ceil((%1+%2)*100))-(%3))").arg(s.y, s.h, y), x, y);
    }
    EXPECT_EQ(commands({keyed}, 0, 4), plain.join(u'\n'));

    VideoBlurRegion trackedKeyed = keyed;
    // The keys win over tracking: the sample at 3 s adds no span and no position. It only changes
    // how the pixels are rounded.
    trackedKeyed.samples = CowVector<ReframeSample>{{3.0, 0.6, 0.4, true, std::nullopt}};
    QStringList withSamples;
    for (const Span& s : spans) {
        // In this form the size does not depend on the position: 0.2 gives 20 + 1 = 21 pixels, the
        // spare one covering the rounding down. The position is clamped so that the whole box
        // stays in the frame.
        const QString w = QStringLiteral("min(100,ceil(%1*100)+1)").arg(s.w);
        const QString h = QStringLiteral("min(100,ceil(%1*100)+1)").arg(s.h);
        withSamples << line(s.span, w, h,
                            QStringLiteral("floor(clip(%1*100,0,100-(%2)))").arg(s.x, w),
                            QStringLiteral("floor(clip(%1*100,0,100-(%2)))").arg(s.y, h));
    }
    EXPECT_EQ(commands({trackedKeyed}, 0, 4), withSamples.join(u'\n'));
}

TEST(VideoBlurExportGraph, AProjectedRectangleMovesAtEachExactFrame) {
    VideoBlurRegion projected = rectangle(0, 1, {0.1, 0.25, 0.3, 0.5});
    projected.trackingProjection = identityProjection();
    // Frames at 0.1, 0.15 and 0.2 s: each takes over halfway after the one before.
    const std::vector<TrackingFrameStamp> stamps{
        {0.1, 0, 0}, {0.15, 0.05, 0.025}, {0.2, 0.1, 0.075}};
    // The projection changes nothing and there are no samples or keys, so each frame gets the
    // region's own box: 30 × 50 pixels at 10, 25.
    const QString values = QStringLiteral(
        " [enter] scale@blur_blurred_manual0 width '30', [enter] scale@blur_blurred_manual0 "
        "height '50', [enter] overlay@blur_blurred_manual0 x '10', [enter] "
        "overlay@blur_blurred_manual0 y '25';");
    // The switches lie at 0.05 / 2 = 0.025 and (0.05 + 0.1) / 2 = 0.075, and the last frame holds
    // until the range ends at 0.3 − 0.1. Times carry 17 digits here instead of six decimals, so
    // the expected text keeps the rounding of the doubles.
    EXPECT_EQ(commands({projected}, 0.1, 0.3, stamps),
              QStringLiteral("0-0.025000000000000001") + values +
                  QStringLiteral("\n0.025000000000000001-0.074999999999999997") + values +
                  QStringLiteral("\n0.074999999999999997-0.19999999999999998") + values);
    // Without the exact frames the region has an empty line, and the stage cannot be built.
    EXPECT_EQ(commands({projected}, 0.1, 0.3), QString());
    // The added rectangle is fixed and has no commands of its own, so the text stays empty.
    EXPECT_EQ(commands({projected, rectangle(0, 1, {0.1, 0.1, 0.2, 0.2})}, 0.1, 0.3), QString());
}

TEST(VideoBlurExportGraph, ADisabledRegionClosesUpTheIndicesInBothTexts) {
    VideoBlurRegion off = rectangle(0, 2);
    off.enabled = false;
    VideoBlurRegion tracked = rectangle(0, 2, {0.4, 0.4, 0.2, 0.2});
    // One sample is enough to make the rectangle tracked, although its centre equals the box's
    // own.
    tracked.samples = CowVector<ReframeSample>{{1.0, 0.5, 0.5, true, std::nullopt}};
    const QString text = commands({off, tracked}, 0, 2);
    EXPECT_TRUE(text.contains(QStringLiteral("crop@blur_blurred_0 x")));
    EXPECT_FALSE(text.contains(QStringLiteral("blur_blurred_1")));
    // The tracked region must get index 0 here as well; otherwise its commands would address
    // filters that the stage does not hold. At the start the hull is at 40, so the window of 42
    // pixels begins at 40 − 10 = 30.
    const QString stage = VideoBlurRenderer::filterGraph(
        "base", "blurred", std::vector{off, tracked}, 100, 100, 0, 2, QStringLiteral("c.txt"), {});
    EXPECT_TRUE(stage.contains(QStringLiteral(
        "crop@blur_blurred_window0=42:42:30:30:exact=1,gblur=sigma=2.777778:steps=3:planes=1:"
        "enable='gte(t,0.000000)*lt(t,2.000000)',gblur=sigma=1.388889:steps=3:planes=6:enable='gte("
        "t,0.000000)*lt(t,2.000000)',crop@blur_blurred_blurhull0=22:22:10:10:exact=1")));
    EXPECT_FALSE(stage.contains(QStringLiteral("blur_blurred_1")));
    // Nothing moves: no commands.
    EXPECT_EQ(commands({off, rectangle(0, 2)}, 0, 2), QString());
}

} // namespace
