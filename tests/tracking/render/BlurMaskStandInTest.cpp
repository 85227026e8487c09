// The real foreground and text finders through the one-frame mask, on drawn pictures.
#include "platform/vision/OpenCvForegroundInstances.h"
#include "platform/vision/TesseractTextFinder.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <random>

using namespace morvane;

namespace {

// A picture with a blue-to-green gradient and discs of a warm, blotchy texture.
QImage discs(QSize size, const std::vector<QPointF>& centres, double radius) {
    // The pixels start uninitialised; the gradient fill over the whole rectangle is what gives
    // each of them a value.
    QImage picture(size, QImage::Format_RGBA8888);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(40, 70, 160));
    gradient.setColorAt(1, QColor(60, 150, 90));
    painter.fillRect(picture.rect(), gradient);
    // The fixed seed repeats the same blots on each run, so the measured overlaps do not vary with
    // the drawing.
    std::mt19937 random(3);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QPointF& centre : centres) {
        QPainterPath disc;
        disc.addEllipse(centre, radius, radius);
        // Clipping cuts off blots that cross the rim. The drawn shape thus stays the exact circle
        // that overlapWithDiscs() compares with.
        painter.setClipPath(disc);
        painter.fillPath(disc, QColor(210, 120, 50));
        for (int blot = 0; blot < 40; ++blot) {
            // Blot centres fall in the square around the disc, from −radius to +0.99 radius on
            // each axis: for a radius of 60 that is −60 to 59.4. Those outside the circle are
            // partly or wholly clipped away.
            const QPointF at(centre.x() + int(random() % 200) / 100.0 * radius - radius,
                             centre.y() + int(random() % 200) / 100.0 * radius - radius);
            painter.setBrush(QColor(170 + int(random() % 80), 80 + int(random() % 60), 30));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(at, radius / 6, radius / 6);
        }
        painter.setClipping(false);
    }
    return picture;
}

// The mask's cells over the box, decoded.
QImage decoded(const std::optional<QByteArray>& png) {
    // No mask and undecodable bytes both become a null image, so a single isNull() check in a test
    // covers the two.
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

// The intersection over union of a mask (cells ≥ 128) with discs, each cell judged at its
// centre.
double overlapWithDiscs(const QImage& mask, const QRectF& box, const std::vector<QPointF>& centres,
                        double radius) {
    int both = 0;
    int either = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            // The mask is stretched over the box, so its resolution need not equal the box's pixel
            // size. With a 160-pixel box at x = 240 and 160 cells, cell 0 is judged at x = 240.5.
            const QPointF at(box.x() + (x + 0.5) * box.width() / mask.width(),
                             box.y() + (y + 0.5) * box.height() / mask.height());
            const bool drawn = std::any_of(centres.begin(), centres.end(), [&](const QPointF& c) {
                return std::hypot(at.x() - c.x(), at.y() - c.y()) <= radius;
            });
            const bool masked = qGray(mask.pixel(x, y)) >= 128;
            both += drawn && masked;
            either += drawn || masked;
        }
    // When nothing is drawn or masked, or the mask is null, the union is empty and the result is 0
    // rather than a division by zero, so a lower bound on the overlap fails.
    return either ? double(both) / either : 0;
}

// The real text finder, counting its recognitions.
class CountedTesseract : public vision::TextFinder {
public:
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    vision::TesseractTextFinder finder;

    // The count goes up before the call is forwarded, so a recognition that finds no words counts
    // as well.
    std::vector<Word> words(const QImage& picture, const CancellationTokenPtr& token) override {
        ++*calls;
        return finder.words(picture, token);
    }
};

} // namespace

// The disc is 120 pixels across in a 160-pixel box, leaving 20 pixels of background on each side
// for the finder to tell apart from it.
TEST(BlurMaskStandIn, TheDominantDiscInTheBoxIsMaskedAlongItsOutline) {
    const QSize size(640, 360);
    const QPointF centre(320, 180);
    const QImage picture = discs(size, {centre}, 60);
    BlurMaskVision vision = VideoBlurMaskAnalysisService().vision();
    const QRectF box(240, 100, 160, 160);
    const QImage mask = decoded(
        VideoBlurMaskAnalysisService::mask(picture, box, VideoBlurMode::object, {}, vision));
    ASSERT_FALSE(mask.isNull());
    EXPECT_EQ(mask.size(), QSize(160, 160));
    const double iou = overlapWithDiscs(mask, box, {centre}, 60);
    // An outline 3 pixels too wide all round would still pass, with 60² / 63² ≈ 0.907, while 4
    // pixels would fail with about 0.879.
    EXPECT_GE(iou, 0.9);
    // The figure goes into gtest's report, so a drift can be seen before it crosses the limit.
    RecordProperty("DiscIoU", std::to_string(iou));
}

// The discs have equal radii and lie 70 pixels either side of the box's centre at x = 320, so
// neither size nor position favours one of them. Without a selection the answer has to be no mask
// at all, not an arbitrary pick.
TEST(BlurMaskStandIn, TwoDiscsOfOneSizeAreAmbiguousAndAPolygonPicksOne) {
    const QSize size(640, 360);
    const std::vector<QPointF> centres{{250, 180}, {390, 180}};
    const QImage picture = discs(size, centres, 45);
    BlurMaskVision vision = VideoBlurMaskAnalysisService().vision();
    const QRectF box(180, 110, 280, 140);
    EXPECT_FALSE(
        VideoBlurMaskAnalysisService::mask(picture, box, VideoBlurMode::object, {}, vision));

    // A polygon around the left disc, in box fractions.
    VideoObjectSelection selection{{{VideoObjectSelection::Kind::object,
                                     {{0.05, 0.1}, {0.45, 0.1}, {0.45, 0.9}, {0.05, 0.9}},
                                     0,
                                     0,
                                     true}}};
    // In pixels the polygon spans x from 180 + 0.05 × 280 = 194 to 306 and y from 124 to 236. It
    // encloses the left disc (205 to 295, 135 to 225) and stays clear of the right one, which
    // starts at 345.
    const QImage mask = decoded(
        VideoBlurMaskAnalysisService::mask(picture, box, VideoBlurMode::object, selection, vision));
    ASSERT_FALSE(mask.isNull());
    const double left = overlapWithDiscs(mask, box, {centres[0]}, 45);
    EXPECT_GE(left, 0.9);
    // The discs do not touch, so any overlap here is spill from the left mask. With a good left
    // mask the union is about two discs, so 0.02 allows roughly 4 % of the right disc to be
    // covered.
    EXPECT_LT(overlapWithDiscs(mask, box, {centres[1]}, 45), 0.02);
    RecordProperty("PolygonDiscIoU", std::to_string(left));
}

TEST(BlurMaskStandIn, TheWordsOfAScreenAreMaskedAndARepeatedCropIsReadOnce) {
    QImage frame(1280, 720, QImage::Format_RGBA8888);
    frame.fill(QColor(245, 245, 245));
    // This holds the same text in white on black, so it records where the ink is independently of
    // the frame's colours. It must get the same font and positions as the frame, which is why one
    // loop draws both.
    QImage glyphs(frame.size(), QImage::Format_Grayscale8);
    glyphs.fill(0);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    const QFontMetrics metrics(font);
    struct Line {
        QString text;
        QPoint at;
    };
    const std::vector<Line> lines{{QStringLiteral("Пароль: qwerty 2024"), {200, 250}},
                                  {QStringLiteral("Сохранить"), {200, 330}}};
    std::vector<QRect> wordBoxes;
    for (QImage* target : {&frame, &glyphs}) {
        QPainter painter(target);
        painter.setFont(font);
        painter.setPen(target == &frame ? QColor(30, 30, 30) : QColor(Qt::white));
        for (const Line& line : lines)
            painter.drawText(line.at, line.text);
    }
    for (const Line& line : lines) {
        int x = line.at.x();
        for (const QString& word : line.text.split(QLatin1Char(' '))) {
            // boundingRect() is relative to the baseline origin, so it is moved to the word's
            // start on its line. The pen then advances by the word and its space together, as it
            // does when the whole line is drawn.
            wordBoxes.push_back(metrics.boundingRect(word).translated(x, line.at.y()));
            x += metrics.horizontalAdvance(word + QLatin1Char(' '));
        }
    }
    const QRectF box(150, 200, 600, 180);

    // The vision object takes ownership of the finder, so a plain pointer is kept to read the
    // counter later. It is set while `vision` is being constructed and is valid only as long as
    // `vision` keeps the finder.
    CountedTesseract* counted = nullptr;
    BlurMaskVision vision(std::make_unique<vision::OpenCvForegroundInstances>(), [&counted] {
        auto finder = std::make_unique<CountedTesseract>();
        counted = finder.get();
        return finder;
    }());
    const auto png =
        VideoBlurMaskAnalysisService::mask(frame, box, VideoBlurMode::text, {}, vision);
    const QImage mask = decoded(png);
    ASSERT_FALSE(mask.isNull());

    int glyphPixels = 0;
    int coveredGlyphs = 0;
    for (int y = int(box.top()); y < int(box.bottom()); ++y)
        for (int x = int(box.left()); x < int(box.right()); ++x) {
            // Only pixels at least half white count as ink, which leaves out the faint antialiased
            // edges.
            if (glyphs.scanLine(y)[x] < 128)
                continue;
            ++glyphPixels;
            // This maps a frame pixel to its mask cell, whatever the mask's resolution. With 300
            // cells over the 600-pixel box, x = 200 gives (200 − 150) × 300 / 600 = cell 25.
            const int cx = int((x - box.x()) * mask.width() / box.width());
            const int cy = int((y - box.y()) * mask.height() / box.height());
            coveredGlyphs += qGray(mask.pixel(cx, cy)) >= 128;
        }
    // The opposite check is needed too: a mask covering the whole box would have perfect glyph
    // coverage. It is measured against word boxes rather than ink, since masking the gaps between
    // letters is fine.
    int masked = 0;
    int maskedOutside = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            if (qGray(mask.pixel(x, y)) < 128)
                continue;
            ++masked;
            const QRectF cell(box.x() + x * box.width() / mask.width(),
                              box.y() + y * box.height() / mask.height(),
                              box.width() / mask.width(), box.height() / mask.height());
            // A cell that merely touches a word box counts as inside.
            maskedOutside +=
                std::none_of(wordBoxes.begin(), wordBoxes.end(),
                             [&](const QRect& word) { return QRectF(word).intersects(cell); });
        }
    // If no glyph were drawn or no cell masked, the quotient would be NaN, and the comparison
    // below would fail rather than pass unnoticed.
    const double glyphCoverage = double(coveredGlyphs) / glyphPixels;
    const double outside = double(maskedOutside) / masked;
    EXPECT_GE(glyphCoverage, 0.9);
    EXPECT_LE(outside, 0.05);
    RecordProperty("GlyphCoverage", std::to_string(glyphCoverage));
    RecordProperty("MaskedOutsideWords", std::to_string(outside));

    // The repeated call must give the same PNG bytes, and the count of one shows that the text was
    // not recognised again for it. It also shows that the first call needed a single recognition.
    EXPECT_EQ(VideoBlurMaskAnalysisService::mask(frame, box, VideoBlurMode::text, {}, vision), png);
    EXPECT_EQ(*counted->calls, 1);
}

// GrabCut's colour models start from k-means seeded by a random generator of the thread: a mask
// found again on the same thread, after others, must come out as it did the first time.
TEST(BlurMaskStandIn, AFramesMaskDoesNotDependOnTheMasksFoundBeforeIt) {
    // Noise covers the background, so the object is not set off by a plain surround and the result
    // can be sensitive to how the colour models start.
    const QSize size(480, 270);
    QImage picture(size, QImage::Format_RGBA8888);
    std::mt19937 random(11);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y,
                             qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    for (int blot = 0; blot < 60; ++blot) {
        painter.setBrush(
            QColor(150 + int(random() % 100), 60 + int(random() % 80), int(random() % 60)));
        // Centres lie within x 180 to 299 and y 90 to 179, so with a radius of 14 the blots stay
        // inside the box, which spans 150 to 330 and 60 to 210.
        painter.drawEllipse(QPointF(180 + int(random() % 120), 90 + int(random() % 90)), 14, 14);
    }
    // Drawing has to be finished before the picture is read by the mask service.
    painter.end();
    const QRectF box(150, 60, 180, 150);
    BlurMaskVision vision = VideoBlurMaskAnalysisService().vision();
    const auto first =
        VideoBlurMaskAnalysisService::mask(picture, box, VideoBlurMode::object, {}, vision);
    // Without this check two missing masks would compare equal at the end and the test would prove
    // nothing.
    ASSERT_TRUE(first.has_value());
    // These results are dropped on purpose; the calls are there only to do other mask work on this
    // thread between the two being compared.
    for (const QRectF& other : {QRectF(10, 10, 200, 120), QRectF(250, 120, 200, 140)})
        VideoBlurMaskAnalysisService::mask(picture, other, VideoBlurMode::object, {}, vision);
    EXPECT_EQ(VideoBlurMaskAnalysisService::mask(picture, box, VideoBlurMode::object, {}, vision),
              first);
}
