#include "media/render/VideoMediaFramedPicture.h"

#include "platform/NumberText.h"
#include "support/FfmpegReference.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

namespace Framed = VideoMediaFramedPicture;

QString real(double value) {
    return QString::fromStdString(NumberText::fixed9(value));
}

// 640 × 480 of testsrc2 as an RGBA picture file.
QString pictureFile() {
    return test::MediaFixtures::make(
        QStringLiteral("framed-picture-testsrc2.png"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=640x480:duration=1"), QStringLiteral("-frames:v"),
         QStringLiteral("1"), QStringLiteral("-pix_fmt"), QStringLiteral("rgba")});
}

// The export's filters for a picture overlay in a frame of `frame` pixels (crop, fit or fill,
// source zoom) run by ffmpeg on the file, each scale on each channel apart, as the preview
// scales: the RGBA bytes they make.
QImage exportFilters(const QString& path, const VideoMediaOverlay& overlay, QSize frame) {
    using test::FfmpegReference::eachChannel;
    const QString f = QString::number(frame.width());
    const QString g = QString::number(frame.height());
    QString graph = QStringLiteral("format=rgba,");
    if (const auto& box = overlay.sourceCrop)
        graph += QStringLiteral("crop=w='iw*") + real(box->width) + QStringLiteral("':h='ih*") +
                 real(box->height) + QStringLiteral("':x='iw*") + real(box->x) +
                 QStringLiteral("':y='ih*") + real(box->y) + QStringLiteral("':exact=1,");
    const bool fits = overlay.fit == SmartFitMode::fit;
    graph += eachChannel(QStringLiteral("scale=") + f + u':' + g +
                             QStringLiteral(":force_original_aspect_ratio=") +
                             (fits ? QStringLiteral("decrease") : QStringLiteral("increase")) +
                             QStringLiteral(":flags=bilinear"),
                         QStringLiteral("fit"), true) +
             u',' +
             (fits ? QStringLiteral("pad=") + f + u':' + g +
                         QStringLiteral(":(ow-iw)/2:(oh-ih)/2:color=black@0")
                   : QStringLiteral("crop=") + f + u':' + g);
    if (overlay.sourceZoom > 1)
        graph += u',' +
                 eachChannel(QStringLiteral("scale=w='ceil(iw*") + real(overlay.sourceZoom) +
                                 QStringLiteral(")':h='ceil(ih*") + real(overlay.sourceZoom) +
                                 QStringLiteral(")':flags=bilinear"),
                             QStringLiteral("zoom"), !fits) +
                 QStringLiteral(",crop=") + f + u':' + g;
    return test::FfmpegReference::filteredPicture(path, graph, frame);
}

VideoMediaOverlay overlay() {
    VideoMediaOverlay o;
    o.kind = VideoMediaKind::image;
    o.sourceWidth = 640;
    o.sourceHeight = 480;
    return o;
}

// The framed picture holds the bytes of the export's filters, in every fit and crop, odd sizes
// and odd margins among them, and nearly so where a source zoom enlarges it (by Qt's
// interpolation). Its bytes are premultiplied; on the opaque picture and its transparent margins
// they are the same bytes.
TEST(VideoMediaFramedPicture, HoldsWhatTheExportsFiltersMake) {
    const QString path = pictureFile();
    const QImage picture = QImage(path).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    ASSERT_EQ(picture.size(), QSize(640, 480));
    struct Case {
        const char* what;
        SmartFitMode fit;
        std::optional<SubjectBox> crop;
        double zoom;
        QSize frame;
    };
    const std::vector<Case> cases = {
        {"fill, cut above and below", SmartFitMode::fill, {}, 1, {171, 77}},
        {"fill, cut at the sides", SmartFitMode::fill, {}, 1, {45, 101}},
        {"fit, odd margins", SmartFitMode::fit, {}, 1, {171, 77}},
        {"a crop filling a small frame",
         SmartFitMode::fill,
         SubjectBox{0.13, 0.27, 0.41, 0.33},
         1,
         {33, 19}},
        {"fill, zoomed", SmartFitMode::fill, {}, 1.7, {123, 69}},
        {"fit, zoomed", SmartFitMode::fit, SubjectBox{0.1, 0.1, 0.5, 0.8}, 1.35, {160, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoMediaOverlay o = overlay();
        o.fit = c.fit;
        o.sourceCrop = c.crop;
        o.sourceZoom = c.zoom;
        const std::optional<Framed::Steps> steps = Framed::steps(picture.size(), o, c.frame);
        ASSERT_TRUE(steps);
        QImage framed = Framed::framed(picture, o, *steps, c.frame);
        ASSERT_EQ(framed.size(), c.frame);
        framed.reinterpretAsFormat(QImage::Format_RGBA8888);
        const QImage expected = exportFilters(path, o, c.frame);
        if (c.zoom > 1)
            EXPECT_GE(test::psnr(framed, expected), 42);
        else
            EXPECT_TRUE(test::samePixels(framed, expected));
    }
}

// A picture is scaled once for an overlay and a frame size: drawn again it is the same picture,
// while a new picture (a video's next frame) or new steps are scaled afresh.
TEST(VideoMediaFramedPicture, AStillPictureIsScaledOnce) {
    QImage picture(400, 300, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(Qt::darkGreen);
    const VideoMediaOverlay o = overlay();
    const QSize small(40, 30);
    const Framed::Steps steps = *Framed::steps(picture.size(), o, small);
    const QImage first = Framed::framed(picture, o, steps, small);
    EXPECT_EQ(Framed::framed(picture, o, steps, small).cacheKey(), first.cacheKey());

    // Another size is kept beside it.
    const QSize large(80, 60);
    const QImage other =
        Framed::framed(picture, o, *Framed::steps(picture.size(), o, large), large);
    EXPECT_EQ(Framed::framed(picture, o, steps, small).cacheKey(), first.cacheKey());
    EXPECT_NE(other.cacheKey(), first.cacheKey());

    QImage next = picture.copy();
    next.fill(Qt::darkRed);
    const QImage redrawn = Framed::framed(next, o, steps, small);
    EXPECT_NE(redrawn.cacheKey(), first.cacheKey());
    EXPECT_NEAR(redrawn.pixelColor(20, 15).red(), 128, 1);

    VideoMediaOverlay zoomed = o;
    zoomed.sourceZoom = 2;
    EXPECT_NE(
        Framed::framed(next, zoomed, *Framed::steps(next.size(), zoomed, small), small).cacheKey(),
        redrawn.cacheKey());
}

TEST(VideoMediaFramedPicture, StepsNeedAPictureAFrameAndAShownPart) {
    const VideoMediaOverlay o = overlay();
    EXPECT_FALSE(Framed::steps(QSize(), o, QSize(10, 10)));
    EXPECT_FALSE(Framed::steps(QSize(10, 10), o, QSize(0, 10)));
    VideoMediaOverlay sliver = o;
    sliver.sourceCrop = SubjectBox{0, 0, 0.01, 1};
    EXPECT_FALSE(Framed::steps(QSize(40, 30), sliver, QSize(10, 10))) << "no whole pixel";
    // A frame whose fill would scale beyond the limits does not fit.
    const Framed::Steps wide = *Framed::steps(QSize(1, 1000), o, QSize(20000, 10));
    EXPECT_FALSE(Framed::fits(wide, qint64(1) << 40));
    EXPECT_TRUE(Framed::fits(*Framed::steps(QSize(40, 30), o, QSize(80, 60)), 80 * 60));
    EXPECT_FALSE(Framed::fits(*Framed::steps(QSize(40, 30), o, QSize(80, 60)), 80 * 59));
}

} // namespace
} // namespace morvane
