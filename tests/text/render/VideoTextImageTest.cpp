/*
 * Checks how texts are composited onto a video frame by comparing the picture from
 * VideoTextRenderer::image pixel by pixel with a plain black or striped frame. frame() supplies
 * the rectangle where a text should land, and changedArea finds where it did land. The bitmap and
 * plate mask caches are shared by the whole process, so a test that plants an entry or needs a
 * cold start has to clear them itself. The last test goes through VideoTextLayer, which must end
 * in the same picture as a direct call.
 */
#include "text/render/VideoTextRenderer.h"

#include "text/TextPlacement.h"
#include "text/render/TextRenderSupport.h"
#include "text/render/VideoTextLayer.h"

#include <QPainter>
#include <QProcess>

#include <gtest/gtest.h>

#include <thread>

namespace morvane {
namespace {

// Vertical stripes, 2 pixels black and 2 white: what a blur turns grey.
QImage stripes(int width = 1280, int height = 720) {
    QImage frame(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        // Pixels are written as whole words; on a little-endian machine the top byte is alpha, so
        // both values are opaque. x = 0 and 1 are black, 2 and 3 white, and 4 starts over.
        auto* row = reinterpret_cast<quint32*>(frame.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = (x / 2) % 2 ? 0xffffffffu : 0xff000000u;
    }
    return frame;
}

QImage black(int width = 1280, int height = 720) {
    QImage frame(width, height, QImage::Format_RGBA8888);
    frame.fill(Qt::black);
    return frame;
}

// The smallest rectangle where two pictures differ.
QRect changedArea(const QImage& a, const QImage& b) {
    // A null rectangle united with a pixel becomes that pixel, so equal pictures give a null
    // result. The loops run over a's size, so b must be at least as large.
    QRect area;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return area;
}

// An opaque plate with square corners changes every pixel it covers on a black frame, which lets
// changedArea measure it exactly.
VideoTextOverlay plated(QString words = QStringLiteral("Табличка")) {
    VideoTextOverlay text = test::shownText(std::move(words));
    text.style.backgroundEnabled = true;
    text.style.backgroundOpacity = 1;
    text.style.backgroundColor = {0.2, 0.4, 0.9, 1};
    text.style.cornerRadius = 0;
    return text;
}

TEST(VideoTextImage, PlacementFloorsSizeAndCorner) {
    // 0.8 × 101 = 80.8 floors to 80, and 960 − 40.5 = 919.5 floors to 919, while 540 − 20 = 520 is
    // exact. A scale of 0 still leaves one pixel.
    EXPECT_EQ(TextPlacement::rect(0.8, {0.5, 0.5}, QSize(101, 40), QSize(1920, 1080)).width(), 80);
    EXPECT_EQ(TextPlacement::rect(1, {0.5, 0.5}, QSize(81, 40), QSize(1920, 1080)).left(), 919);
    EXPECT_EQ(TextPlacement::rect(1, {0.5, 0.5}, QSize(81, 40), QSize(1920, 1080)).top(), 520);
    EXPECT_EQ(TextPlacement::rect(0, {0.5, 0.5}, QSize(81, 40), QSize(1920, 1080)).size(),
              QSize(1, 1));

    // The drawn text lands on its pixel frame.
    const VideoTextOverlay text = plated();
    const QImage drawn = VideoTextRenderer::image(black(), std::vector{text}, 1);
    const QRect frame = VideoTextRenderer::frame(text, 1280, 720, 1);
    EXPECT_EQ(frame.size(), VideoTextRenderer::bitmap(text, 1280, 720).size());
    // The bitmap keeps a clear margin of 2 pixels on each side of the plate, so the change is the
    // frame shrunk by 2.
    EXPECT_EQ(changedArea(black(), drawn), frame.adjusted(2, 2, -2, -2));
    EXPECT_EQ(drawn.format(), QImage::Format_RGBA8888);
    // frame() answers a time that is not a number, or a text with an impossible width, with an
    // empty rectangle and does not throw.
    EXPECT_EQ(VideoTextRenderer::frame(text, 1280, 720, qQNaN()), QRect(0, 0, 0, 0));
    VideoTextOverlay broken = text;
    broken.width = 2;
    EXPECT_EQ(VideoTextRenderer::frame(broken, 1280, 720, 1), QRect(0, 0, 0, 0));
}

TEST(VideoTextImage, BadInputGivesTheFrameBack) {
    const VideoTextOverlay text = plated();
    // One text over the limit: 129 are refused as a whole, while the 128 at the end of the test
    // are still drawn.
    const std::vector<VideoTextOverlay> many(129, text);
    EXPECT_EQ(VideoTextRenderer::image(black(), many, 1), black());
    EXPECT_EQ(VideoTextRenderer::image(black(), std::vector{text}, qInf()), black());
    EXPECT_EQ(VideoTextRenderer::image(black(40000, 2), std::vector{text}, 1), black(40000, 2));
    EXPECT_TRUE(VideoTextRenderer::image(QImage(), std::vector{text}, 1).isNull());
    EXPECT_NE(VideoTextRenderer::image(black(), std::vector<VideoTextOverlay>(128, text), 1),
              black());
}

TEST(VideoTextImage, SkippedTextsLeaveTheOthersDrawn) {
    VideoTextOverlay shown = plated();
    // Each skipped text sits away from the centre, so drawing it by mistake would show beside the
    // one that stays. An empty text is skipped here together with its plate, although bitmap()
    // does draw that plate.
    VideoTextOverlay empty = plated(QString());
    empty.centerY = 0.2;
    VideoTextOverlay disabled = plated();
    disabled.enabled = false;
    disabled.centerY = 0.8;
    VideoTextOverlay later = plated();
    // The picture is taken at time 1, before this text begins.
    later.start = 5;
    later.centerX = 0.2;
    const QImage alone = VideoTextRenderer::image(black(), std::vector{shown}, 1);
    EXPECT_EQ(VideoTextRenderer::image(black(), std::vector{empty, disabled, later, shown}, 1),
              alone);
    // Guards the comparison above: two blank pictures would match as well.
    EXPECT_NE(alone, black());
}

TEST(VideoTextImage, AnObjectTimeDrivesPositionAndAnimation) {
    VideoTextOverlay text = plated();
    text.enterAnimation = VideoTextEnterAnimation::bounce;
    text.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
    // The tracked x runs from 0.5 at time 0 to 0.9 at time 10, so a later time puts the text
    // further right.
    text.trackingSamples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                                    {10, 0.9, 0.5, true, std::nullopt}};
    // An entry under the text's id replaces the time passed to image(): with 0.1 here, a call at 6
    // must match a call at 0.1 in both position and animation.
    const std::map<QUuid, double> own{{text.id, 0.1}};
    const QImage early = VideoTextRenderer::image(stripes(), std::vector{text}, 0.1);
    EXPECT_EQ(VideoTextRenderer::image(stripes(), std::vector{text}, 6, own), early);
    EXPECT_NE(VideoTextRenderer::image(stripes(), std::vector{text}, 6), early);
    // Entering, the text is drawn smaller than at rest.
    const QRect entering = VideoTextRenderer::frame(text, 1280, 720, 0.1);
    const QRect resting = VideoTextRenderer::frame(text, 1280, 720, 1);
    EXPECT_LT(entering.width(), resting.width());
    EXPECT_LT(resting.center().x(), VideoTextRenderer::frame(text, 1280, 720, 6).center().x());
}

TEST(VideoTextImage, GlassBlursTheVideoUnderThePlate) {
    VideoTextOverlay glass = plated(QStringLiteral("."));
    glass.style.backgroundMode = VideoTextBackgroundMode::blur;
    // With zero alpha the white tint adds nothing, so the inside of the plate shows only blurred
    // video. The large paddings leave plenty of plate free of the glyph.
    glass.style.backgroundColor = {1, 1, 1, 0};
    glass.style.paddingHorizontal = 60;
    glass.style.paddingVertical = 30;
    const QRect frame = VideoTextRenderer::frame(glass, 1280, 720, 1);
    const QImage drawn = VideoTextRenderer::image(stripes(), std::vector{glass}, 1);
    // Inside the plate, away from the glyph, the stripes are frosted grey; outside untouched.
    const QColor frosted = drawn.pixelColor(frame.left() + 10, frame.top() + 10);
    // Equal parts of 0 and 255 average 127.5.
    EXPECT_NEAR(frosted.red(), 128, 12);
    EXPECT_EQ(drawn.pixel(frame.left() - 3, frame.top() + 10),
              stripes().pixel(frame.left() - 3, frame.top() + 10));
    // Half block opacity: half way between the stripes and the frost.
    glass.style.blockOpacity = 0.5;
    const QImage half = VideoTextRenderer::image(stripes(), std::vector{glass}, 1);
    // Rounds x down to a multiple of 4 and adds 2, the first white column of a period: 611 gives
    // 608 + 2 = 610, and 610 / 2 = 305 is odd, hence white.
    const QPoint white(frame.left() + 11 - (frame.left() + 11) % 4 + 2, frame.top() + 10);
    // With frost near 128 this expects about (255 + 128) / 2 = 191.
    EXPECT_NEAR(half.pixelColor(white).red(), (255 + drawn.pixelColor(white).red()) / 2, 3);
    // No block opacity: neither plate nor text.
    glass.style.blockOpacity = 0;
    EXPECT_EQ(VideoTextRenderer::image(stripes(), std::vector{glass}, 1), stripes());
}

TEST(VideoTextImage, AGlassTextWhosePlateMaskFailsIsDrawnPlain) {
    // Twelve lines of a big font: the pinned plate's warp would pass 33,554,432 pixels.
    VideoTextOverlay glass = plated(QString(QStringLiteral("Стекло\n")).repeated(12));
    glass.style.backgroundMode = VideoTextBackgroundMode::blur;
    glass.style.fontSize = 100;
    VideoOverlayTransform pin;
    // The corners span three units on both axes, nine times the area of the unit square.
    pin.corners = std::vector<VideoOverlayTransform::Point>{{-1, -1}, {2, -1}, {2, 2}, {-1, 2}};
    glass.transform = pin;
    EXPECT_THROW(VideoTextRenderer::plateMask(glass, 3840, 2160), std::exception);
    // A bitmap for the pinned text is at hand: the text is drawn without its glass.
    QImage red(100, 60, QImage::Format_RGBA8888_Premultiplied);
    red.fill(QColor(255, 0, 0));
    // The key is taken after the last change to the text, so image() finds this red bitmap and
    // need not render one. Its centre falls on (1920, 1080), which puts the corner at (1870,
    // 1050).
    VideoTextRenderer::cache().insert(RasterKey::of(glass, 3840, 2160), red, 100 * 60 * 4);
    const QImage drawn = VideoTextRenderer::image(black(3840, 2160), std::vector{glass}, 1);
    EXPECT_EQ(changedArea(black(3840, 2160), drawn), QRect(1870, 1050, 100, 60));
    EXPECT_EQ(drawn.pixelColor(1900, 1080), QColor(255, 0, 0));
    // Otherwise the planted red bitmap would outlive this test.
    VideoTextRenderer::cache().clear();
}

TEST(VideoTextImage, EasedIsSmootherstepInFfmpegsEvaluator) {
    const QString x = VideoTextRenderer::eased(QStringLiteral("x"));
    EXPECT_EQ(x, QStringLiteral("(x)*(x)*(x)*((x)*((x)*6-15)+10)"));
    // The argument is pasted in five times, each in brackets, so a compound expression keeps its
    // meaning.
    EXPECT_EQ(x.count(QStringLiteral("(x)")), 5);
    // At 0.5 the curve gives 0.125 × (0.5 × (3 − 15) + 10) = 0.5, and 0.5 + 255 × 0.5 = 128. At 1
    // the sum is 255.5, which is cut to 255.
    for (const auto& [value, expected] : {std::pair{"0", 0}, {"0.5", 128}, {"1", 255}}) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("nullsrc=s=1x1:d=1"), QStringLiteral("-vf"),
                      QStringLiteral("format=gray,geq=lum='0.5+255*") +
                          VideoTextRenderer::eased(QString::fromLatin1(value)) + u'\'',
                      QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                      QStringLiteral("rawvideo"), QStringLiteral("-")});
        // Also false when ffmpeg cannot be started, so the test needs it on the path.
        ASSERT_TRUE(ffmpeg.waitForFinished(30000));
        const QByteArray out = ffmpeg.readAllStandardOutput();
        // One grey pixel is one byte; the assertion also protects the read of out[0].
        ASSERT_EQ(out.size(), 1) << ffmpeg.readAllStandardError().toStdString();
        EXPECT_EQ(int(uchar(out[0])), expected) << value;
    }
}

TEST(VideoTextImage, ThreadsDrawingAtOnceDrawAlike) {
    VideoTextOverlay glass = plated(QStringLiteral("Параллельно"));
    glass.style.backgroundMode = VideoTextBackgroundMode::blur;
    glass.style.bold = true;
    const std::vector<VideoTextOverlay> texts{glass, plated()};
    const QImage expected = VideoTextRenderer::image(stripes(), texts, 1);
    // The expected picture has filled both caches. Emptying them makes the threads start cold and
    // fill them at the same time.
    VideoTextRenderer::cache().clear();
    VideoTextRenderer::plateMaskCache().clear();
    // Sized before the threads start and not resized later, so the element each thread writes to
    // stays in place.
    std::vector<QImage> drawn(4);
    std::vector<std::thread> threads;
    for (QImage& picture : drawn)
        threads.emplace_back([&] { picture = VideoTextRenderer::image(stripes(), texts, 1); });
    // The pictures may be read only once their writers have finished.
    for (std::thread& thread : threads)
        thread.join();
    for (const QImage& picture : drawn)
        EXPECT_EQ(picture, expected);
}

TEST(VideoTextImage, TheLayerDrawsItsTextsAtTheirOwnTimes) {
    EXPECT_EQ(VideoTextLayer::make({}), nullptr);
    VideoTextOverlay text = plated();
    const auto layer = VideoTextLayer::make(CowVector<VideoTextOverlay>{text});
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->stage(), EffectStage::text);
    EXPECT_TRUE(layer->wantsEffects());
    EXPECT_TRUE(layer->needsComposition());
    EffectFrame context;
    // At 20 the text is not shown; its own time of 1, set below, takes precedence and brings it
    // back.
    context.time = 20;
    EXPECT_EQ(layer->render(black(), context), black());
    context.objectTimes[text.id] = 1;
    EXPECT_EQ(layer->render(black(), context),
              VideoTextRenderer::image(black(), std::vector{text}, 1));
    EXPECT_TRUE(layer->sameSettings(*VideoTextLayer::make(CowVector<VideoTextOverlay>{text})));
    text.enabled = false;
    // A list with only a disabled text still makes a layer, unlike an empty list, but that layer
    // wants no effects. The first layer keeps the settings it was made with, so the two differ.
    const auto off = VideoTextLayer::make(CowVector<VideoTextOverlay>{text});
    EXPECT_FALSE(layer->sameSettings(*off));
    EXPECT_FALSE(off->wantsEffects());
}

} // namespace
} // namespace morvane
