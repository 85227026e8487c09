/*
 * Checks how a text-form filter graph puts the subject of a base picture back over a drawn one,
 * and how the masks feeding that graph are written as a timed picture list. The graph tests
 * compare text alone and run no filter. The list tests go through a fixture that writes PNGs and a
 * concat list to a temporary folder, then reads the list back line by line. Both start from the
 * same subject, whose projection is either the identity or a zoom, and that choice decides which
 * writer produces the masks.
 */
#include "foreground/render/VideoForegroundRenderer.h"

#include "core/MorvaneError.h"
#include "platform/Uuid.h"
#include "tools/TrackingFrameTimeline.h"
#include "tracking/BlurTestSupport.h"
#include "tracking/CanvasTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

namespace R = VideoForegroundRenderer;

// A subject in the box (0.3, 0.4, 0.2, 0.2) over [0, 10), measured on the plain canvas; shown
// under a 2× zoom into (0.4, 0.6) unless `sameCanvas`.
VideoForegroundMask subject(bool sameCanvas = false) {
    VideoForegroundMask foreground;
    VideoBlurRegion& region = foreground.region;
    region.start = 0;
    region.end = 10;
    region.box = {0.3, 0.4, 0.2, 0.2};
    region.mode = VideoBlurMode::object;
    // The box the masks were measured in has to equal the current box, because the renderer gives
    // no mask once the two differ.
    region.maskBox = region.box;
    // White from 0 on; the empty sample at 10 closes the last mask instead of showing a picture.
    region.maskSamples =
        CowVector<VideoBlurMaskSample>{{0, test::greyPng(16, 16, 255)}, {10, std::nullopt}};
    region.trackingProjection = TrackingProjection::make(
        test::canvas(), sameCanvas
                            ? test::canvas()
                            : test::canvas(std::nullopt, {test::wholeCanvasZoom(2, 0.4, 0.6)}));
    return foreground;
}

// The stamps of `count` frames at `rate` from the range's start `from`.
std::vector<TrackingFrameStamp> frames(int count, double from, double rate = 25) {
    // Times run from zero whatever the range's start is: frames(25, 1) hands on 0, 0.04 … 0.96 and
    // passes 1 separately as `from`.
    std::vector<double> times;
    for (int n = 0; n < count; ++n)
        times.push_back(n / rate);
    return TrackingFrameTimeline::stamps(times, from);
}

// The base is split in two: one copy supplies the subject's pixels, the other is blackened and
// serves only as a clock. Laying the mask PNGs over that clock with shortest=1 gives a mask stream
// that follows the base's frames. The merge then takes the drawn picture where the mask is black
// and the base where it is white. Labels inside the graph carry the output label, here "fg_out_".
TEST(VideoForegroundCompositeGraph, ChainsOfTheRestoredSubject) {
    VideoForegroundMask foreground = subject(true);
    const auto composite = [&](const std::optional<std::pair<double, double>>& active = {}) {
        return R::compositeGraph(QStringLiteral("base"), QStringLiteral("drawn"),
                                 QStringLiteral("mask"), QStringLiteral("out"), foreground, 1920,
                                 1080, active);
    };
    EXPECT_EQ(composite(),
              QStringLiteral("[base]format=gbrp,split=2[fg_out_restore][fg_out_clock];"
                             "[fg_out_clock]lutrgb=r=0:g=0:b=0[fg_out_black];"
                             "[mask]format=gbrp[fg_out_png];"
                             "[fg_out_black][fg_out_png]overlay=x=0:y=0:format=gbrp:shortest=1["
                             "fg_out_synchronized];"
                             "[drawn][fg_out_restore][fg_out_synchronized]maskedmerge[out]"));
    // With an active range of 2 to 5 the mask is blackened while t < 2 or t >= 5, so outside the
    // range the drawn picture passes unchanged. The start belongs to the range and the end does
    // not.
    EXPECT_TRUE(composite(std::pair(2.0, 5.0))
                    .contains(QStringLiteral("[fg_out_synchronized]lutrgb=r=0:g=0:b=0:enable='lt("
                                             "t,2)+gte(t,5)'[fg_out_active];[drawn][fg_out_"
                                             "restore][fg_out_active]maskedmerge[out]")));

    foreground.outlineEnabled = true;
    foreground.outlineWidth = 3;
    foreground.outlineColor = {1, 0.5, 0, 0.8};
    const QString outlined = composite();
    // One dilation grows the mask by a pixel, so their count is the outline's radius: 3 · 1080 /
    // 720 = 4.5, rounded up to 5.
    EXPECT_EQ(outlined.count(QStringLiteral("dilation=coordinates=255")), 5);
    // The ring is the grown mask minus the original one, scaled by the colour's alpha of 0.8, and
    // the solid colour is merged through it last, over the restored subject. The green of 0.5
    // becomes 127.5, written as 128. Alpha is printed with 17 digits, hence the long 0.8.
    for (const char* piece :
         {"[fg_out_synchronized]split=3[fg_out_subject][fg_out_originalMask][fg_out_expand];",
          "[drawn][fg_out_restore][fg_out_subject]maskedmerge[fg_out_restored];[fg_out_expand]"
          "dilation=coordinates=255,dilation",
          "[fg_out_expanded][fg_out_originalMask]blend=all_mode=subtract,lutrgb=r='val*0."
          "80000000000000004':g='val*0.80000000000000004':b='val*0.80000000000000004'[fg_out_"
          "edge];",
          "[fg_out_colorClock]lutrgb=r=255:g=128:b=0[fg_out_solid];",
          "[fg_out_keep][fg_out_solid][fg_out_edge]maskedmerge[out]"})
        EXPECT_TRUE(outlined.contains(QLatin1String(piece))) << piece;
    EXPECT_TRUE(outlined.endsWith(QStringLiteral("maskedmerge[out]")));
}

TEST(VideoForegroundCompositeGraph, RefusalsGiveTheEmptyText) {
    const VideoForegroundMask foreground = subject(true);
    // Without samples and without the box they were measured in, the region counts as not analysed
    // yet.
    VideoForegroundMask unanalysed = foreground;
    unanalysed.region.maskSamples.reset();
    unanalysed.region.maskBox.reset();
    struct Case {
        const char* name;
        QString base;
        QString mask;
        VideoForegroundMask foreground;
        std::optional<std::pair<double, double>> active;
    };
    // Apart from its one named fault each row is a call that would succeed, so an empty result can
    // be put down to that fault. The range from 3 to 3 holds no time at all.
    const Case cases[] = {
        {"hyphen", QStringLiteral("a-b"), QStringLiteral("mask"), foreground, {}},
        {"101 characters", QString(101, u'a'), QStringLiteral("mask"), foreground, {}},
        {"equal labels", QStringLiteral("mask"), QStringLiteral("mask"), foreground, {}},
        {"needs analysis", QStringLiteral("base"), QStringLiteral("mask"), unanalysed, {}},
        {"empty range", QStringLiteral("base"), QStringLiteral("mask"), foreground,
         std::pair(3.0, 3.0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(R::compositeGraph(c.base, QStringLiteral("drawn"), c.mask, QStringLiteral("out"),
                                    c.foreground, 1920, 1080, c.active),
                  QString())
            << c.name;
    // The longest label that is still accepted, one character below the refused 101.
    EXPECT_FALSE(R::compositeGraph(QString(100, u'a'), QStringLiteral("drawn"),
                                   QStringLiteral("mask"), QStringLiteral("out"), foreground, 1920,
                                   1080, std::nullopt)
                     .isEmpty());
}

class VideoForegroundMaskOverlay : public ::testing::Test {
protected:
    // Writes the masks for the range at 192 × 108 and returns the list's text. When `maskOverlay`
    // throws, the exception leaves here before a file is opened, which is what `expectNotReady`
    // relies on.
    QString list(const VideoForegroundMask& foreground, double start, double end,
                 const std::optional<std::vector<TrackingFrameStamp>>& stamps) {
        const QString path = R::maskOverlay(foreground, start, end, 192, 108, folder.path(), stamps,
                                            *CancellationToken::create());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }

    // The failure line is reached only when nothing was thrown. An exception of another type is
    // not caught here and fails the test by itself.
    void expectNotReady(const std::function<void()>& writing) {
        try {
            writing();
            ADD_FAILURE() << "written";
        } catch (const MorvaneError& error) {
            EXPECT_EQ(error.errorCase(), MorvaneError::Case::foregroundMaskNotReady);
        }
    }

    // Each test has its own fixture object and so its own folder, which is deleted with its
    // contents at the end.
    QTemporaryDir folder;
};

TEST_F(VideoForegroundMaskOverlay, OneMaskPerFrameStampWithALeadingEntry) {
    // The mask turns grey at 2.03.
    VideoForegroundMask foreground = subject();
    foreground.region.maskSamples = CowVector<VideoBlurMaskSample>{
        {0, test::greyPng(16, 16, 255)}, {2.03, test::greyPng(16, 16, 100)}, {10, std::nullopt}};
    const QString id = Uuid::text(foreground.region.id);
    // Stamps whose commands start at 0.02: the first 0.02 s show the mask at the range's start,
    // and the next frame's equal mask only lengthens that entry.
    const std::vector<TrackingFrameStamp> stamps{{2.02, 0.02, 0.02}, {2.06, 0.06, 0.04}};
    const QString text = list(foreground, 2, 2.1, stamps);
    // Built from the same differences instead of written as 0.04, because the comparison is on
    // text and another order of subtraction may change the last digits.
    const QString first = TrackingFrameTimeline::number((2.02 - 2.0) + (2.04 - 2.02));
    const QString second = TrackingFrameTimeline::number(2.1 - 2.04);
    // The mask of the second frame starts at 2.04, not at its stamp of 2.06, and lasts until the
    // range ends at 2.1. The names go from 0 to 2 because the first frame's equal mask was merged
    // into the leading entry. The closing blank entry has no duration.
    EXPECT_EQ(text, QStringLiteral("ffconcat version 1.0\nfile 'foreground-") + id +
                        QStringLiteral("-0.png'\noption framerate 1000000\nduration ") + first +
                        QStringLiteral("\nfile 'foreground-") + id +
                        QStringLiteral("-2.png'\noption framerate 1000000\nduration ") + second +
                        QStringLiteral("\nfile 'foreground-") + id +
                        QStringLiteral("-blank.png'\noption framerate 1000000\n"));
    // The masks are the subject carried through the zoom, at the output size.
    const QImage mask(QDir(folder.path())
                          .filePath(QStringLiteral("foreground-") + id + QStringLiteral("-2.png")));
    ASSERT_EQ(mask.size(), QSize(192, 108));
    EXPECT_TRUE(mask.isGrayscale());
    // The zoom keeps (0.4, 0.6) in place and doubles distances from it, so the box's centre (0.4,
    // 0.5) lands on (0.4, 0.4), which is pixel (77, 43). The box itself covers about x 38…115 and
    // y 22…65, leaving (150, 20) outside. Grey 100 shows that this is the later mask.
    EXPECT_EQ(qGray(mask.pixel(77, 43)), 100);
    EXPECT_EQ(qGray(mask.pixel(150, 20)), 0);
}

TEST_F(VideoForegroundMaskOverlay, ASubjectNeverInViewIsOneBlankEntry) {
    // Carried through the zoom, the box lies left of and above the frame.
    VideoForegroundMask foreground = subject();
    foreground.region.box = {0, 0, 0.1, 0.1};
    foreground.region.maskBox = foreground.region.box;
    const QString blank = QStringLiteral("foreground-") + Uuid::text(foreground.region.id) +
                          QStringLiteral("-blank.png");
    const QStringList lines = list(foreground, 1, 2, frames(25, 1)).split(u'\n');
    // The header, then file, option and duration, then the closing file and option, and an empty
    // string after the last line break. The lines are indexed below, so a wrong count has to stop
    // the test.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[1], QStringLiteral("file '") + blank + u'\'');
    // Skips the nine characters of "duration " and reads the number; the single entry covers the
    // whole second.
    EXPECT_NEAR(lines[3].mid(9).toDouble(), 1, 1e-12);
    EXPECT_EQ(lines[4], lines[1]);
    EXPECT_EQ(lines[5], QStringLiteral("option framerate 1000000"));
}

TEST_F(VideoForegroundMaskOverlay, Refusals) {
    const VideoForegroundMask foreground = subject();
    // A range of 600.5 s is refused although it has only ten stamps.
    expectNotReady([&] { list(foreground, 0, 600.5, frames(10, 0)); });
    // Here the range is one second long and the stamps are what is too many: 18002 of them at
    // 18002 a second.
    expectNotReady([&] { list(foreground, 0, 1, frames(18002, 0, 18002)); });
    expectNotReady([&] { list(foreground, 0, 1, std::nullopt); });
    VideoForegroundMask unprojectable = foreground;
    // Masks measured on one canvas can't be carried to another without the projection.
    unprojectable.region.trackingProjection.reset();
    expectNotReady([&] { list(unprojectable, 0, 1, frames(25, 0)); });
    // Measured on the drawn canvas: the blur masks' export writes it.
    const QString plain = list(subject(true), 0, 1, frames(25, 0));
    EXPECT_TRUE(plain.startsWith(QStringLiteral("ffconcat version 1.0\nfile 'mask-")));
}

} // namespace
} // namespace morvane
