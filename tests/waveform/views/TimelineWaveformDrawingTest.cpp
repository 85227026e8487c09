/*
 * Checks how a waveform drawing turns peak and RMS bins into vertical lines, by painting into
 * small transparent images and reading back which pixels have alpha. The helpers build flat sound,
 * so every line should reach the same rows and one column can stand for the rest. A drawing
 * normally goes through `paint`, which picks the detail or the overview for its bins; two tests
 * hand bins straight to `paintColumns` to test the line geometry by itself. The remaining test
 * compares drawings as values, without painting.
 */
#include "waveform/views/TimelineWaveformDrawing.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace morvane {
namespace {

constexpr double rate = 48000;

// One second of sound whose every bin holds the same peak and RMS.
std::shared_ptr<const VideoAudioWaveform> flatOverview(float peak, float rms, int bins = 1000) {
    // The parentheses pick the vector's count constructor, giving `bins` copies of the one bin;
    // the claimed length of 1 second matches `rate` frames.
    return std::make_shared<const VideoAudioWaveform>(
        VideoAudioWaveform{QStringLiteral("flat"), 1, rate, std::int64_t(rate),
                           std::vector<VideoAudioWaveform::Bin>(std::size_t(bins), {peak, rms})});
}

// A detail whose window is the first `seconds` and whose one tile covers `tileSeconds`.
std::shared_ptr<const TimelineWaveformDetail> detailOf(double seconds, double tileSeconds,
                                                       float peak, float rms) {
    TimelineWaveformDetail detail;
    detail.window = {0, std::int64_t(seconds * rate), 8};
    // With `tileSeconds` at 0 the window still covers its range but `parts` stays empty, which is
    // how the tests make a detail that answers with silence.
    if (tileSeconds > 0) {
        const auto frames = std::int64_t(tileSeconds * rate);
        detail.parts.push_back(
            {0, frames,
             VideoAudioWaveform{QStringLiteral("tile"), tileSeconds, rate, frames,
                                std::vector<VideoAudioWaveform::Bin>(64, {peak, rms})},
             1});
    }
    return std::make_shared<const TimelineWaveformDetail>(std::move(detail));
}

// Paints `drawing` over the whole of a transparent image of `width` × `height` points at `scale`
// device pixels a point.
QImage painted(const TimelineWaveformDrawing& drawing, int width, int height, double scale = 1) {
    QImage image(int(width * scale), int(height * scale), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that the painter works in points while the pixel helpers
    // below count device pixels: 200 points at scale 2 are 400 columns.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawing.paint(painter, QRectF(0, 0, width, height));
    return image;
}

int alphaAt(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y));
}

// The device columns with any painted pixel.
std::vector<int> paintedColumns(const QImage& image) {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (alphaAt(image, x, y) > 0) {
                // One painted pixel is enough, so each column is listed once and the list comes
                // out in ascending order.
                columns.push_back(x);
                break;
            }
    return columns;
}

// The device rows painted in device column x.
std::pair<int, int> paintedRows(const QImage& image, int x) {
    // A blank column keeps both at -1. Both rows are inclusive and a gap between them goes
    // unnoticed.
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        if (alphaAt(image, x, y) > 0) {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

TimelineWaveformDrawing drawingOf(std::shared_ptr<const VideoAudioWaveform> overview,
                                  std::shared_ptr<const TimelineWaveformDetail> detail, int columns,
                                  double scale = 1) {
    TimelineWaveformDrawing drawing;
    drawing.overview = std::move(overview);
    drawing.detail = std::move(detail);
    // The range is the one second that `flatOverview` holds, so a detail must reach 1 to cover it.
    // The baseline is off because it also paints columns that hold no line, which would spoil
    // `paintedColumns`.
    drawing.start = 0;
    drawing.end = 1;
    drawing.columns = columns;
    drawing.scale = scale;
    drawing.showsBaseline = false;
    return drawing;
}

TEST(TimelineWaveformDrawing, LinesStandInTheMiddleOfTheirColumnsOneDevicePixelWide) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage image =
            painted(drawingOf(flatOverview(0.5, 0.25), nullptr, 100, scale), 200, 24, scale);
        // 100 columns on 200 points leave a free point between neighbouring lines, so a count of
        // exactly 100 also shows the width: a line two pixels wide would add columns. At scale 2
        // the lines start at device columns 2, 6 and end at 398.
        const std::vector<int> columns = paintedColumns(image);
        ASSERT_EQ(columns.size(), 100u);
        // x = 200 × (i + 0.5) / 100: points 1, 3, …, 199.
        EXPECT_EQ(columns.front(), int(1 * scale));
        EXPECT_EQ(columns[1], int(3 * scale));
        EXPECT_EQ(columns.back(), int(199 * scale));
    }
}

TEST(TimelineWaveformDrawing, HeightsAreMirroredAndCutAtFullHeight) {
    struct Case {
        const char* what;
        float peak;
        int height;
        // Painted rows of a line, in points: mid − half × min(peak, 1) … mid + that.
        double top;
        double bottom;
    };
    // 24 high gives a middle of 12 and a half of 12 − 4 = 8, so a full peak spans 4 to 20. For 6
    // high the same subtraction gives 3 − 4 = −1, and the expected 2 to 4 asks for a half of 1
    // instead.
    const Case cases[] = {
        {"half a peak, 24 high: mid 12, half 8", 0.5, 24, 8, 16},
        {"a peak over 1 at full height", 1.5, 24, 4, 20},
        {"not a number at full height", std::nanf(""), 24, 4, 20},
        {"6 high: half 1, not -1", 1, 6, 2, 4},
    };
    for (const double scale : {1.0, 2.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(scale));
            QImage image(int(200 * scale), int(c.height * scale),
                         QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            drawingOf(nullptr, nullptr, 100, scale)
                .paintColumns(painter, QRectF(0, 0, 200, c.height),
                              std::vector<VideoAudioWaveform::Bin>(100, {c.peak, 0}));
            // Ends the painting explicitly, since the painter is still in scope when the pixels
            // are read.
            painter.end();
            const auto [first, last] = paintedRows(image, int(1 * scale));
            EXPECT_NEAR(first, c.top * scale, 1);
            // `last` is an inclusive row while `bottom` is an edge, hence the + 1. One device
            // pixel of tolerance leaves room for rounding at the ends.
            EXPECT_NEAR(last + 1, c.bottom * scale, 1);
        }
}

TEST(TimelineWaveformDrawing, PeakAndRmsLinesCarryTheirOpacitiesAndTheBaselineItsOwn) {
    // `drawingOf` leaves the opacities alone, so the first image shows their defaults. Peak 1
    // spans rows 4 to 20 and RMS 0.25 spans 10 to 14, which is why row 5 has the peak alone and
    // row 11 has both.
    TimelineWaveformDrawing drawing = drawingOf(flatOverview(1, 0.25), nullptr, 100);
    drawing.showsBaseline = true;
    const QImage image = painted(drawing, 200, 24);
    // Column 1 holds a line: the peak alone at row 5, the RMS over the peak at row 11.
    EXPECT_NEAR(alphaAt(image, 1, 5), 0.35 * 255, 2);
    // Source-over blending: the RMS covers 0.9 and lets 1 − 0.9 = 0.1 of the peak's 0.35 through,
    // 0.935 in all, or about 238 of 255.
    EXPECT_NEAR(alphaAt(image, 1, 11), (0.9 + 0.35 * 0.1) * 255, 2);
    // Column 0 holds only the baseline.
    EXPECT_EQ(paintedRows(image, 0).first, paintedRows(image, 0).second);
    EXPECT_NEAR(alphaAt(image, 0, paintedRows(image, 0).first), 0.2 * 255, 2);

    // A clip's drawing: 0.3 and 0.65, no baseline.
    drawing.peakOpacity = 0.3;
    drawing.rmsOpacity = 0.65;
    drawing.showsBaseline = false;
    const QImage clip = painted(drawing, 200, 24);
    EXPECT_NEAR(alphaAt(clip, 1, 5), 0.3 * 255, 2);
    // Here 0.35 is what the RMS lets through, 1 − 0.65, and not the earlier peak opacity; the sum
    // is 0.755.
    EXPECT_NEAR(alphaAt(clip, 1, 11), (0.65 + 0.3 * 0.35) * 255, 2);
    EXPECT_EQ(paintedRows(clip, 0).first, -1);
}

TEST(TimelineWaveformDrawing, TheDetailWinsWhereItAnswersAndTheOverviewFillsIn) {
    struct Case {
        const char* what;
        std::shared_ptr<const VideoAudioWaveform> overview;
        std::shared_ptr<const TimelineWaveformDetail> detail;
        // The expected top row of the line in column 1 (24 high: a peak p reaches 12 − 8p), or
        // -1 for nothing painted.
        int top;
    };
    // Where both sources are present their peaks differ, so the top row names the one that was
    // drawn: 4 for a peak of 1, 8 for a peak of 0.5.
    const Case cases[] = {
        {"a detail covering the range without an overview", nullptr, detailOf(1, 1, 1, 0), 4},
        {"a detail covering the range before the overview", flatOverview(0.5, 0),
         detailOf(1, 1, 1, 0), 4},
        {"a silent detail does not fall back", flatOverview(1, 0), detailOf(1, 0, 0, 0), -1},
        {"a detail not covering the range falls back", flatOverview(0.5, 0),
         detailOf(0.5, 0.5, 1, 0), 8},
        {"nothing to draw", nullptr, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimelineWaveformDrawing drawing = drawingOf(c.overview, c.detail, 100);
        // The baseline tells silence from no data at all. It lies at row 12, below the top of each
        // expected line, so it can't change the first painted row of those cases.
        drawing.showsBaseline = true;
        const QImage image = painted(drawing, 200, 24);
        // The silent detail yields entries without height, so the baseline remains at row 12; with
        // neither source even that is missing.
        if (c.top < 0) {
            // No line; a baseline only where the envelope had entries.
            EXPECT_EQ(paintedRows(image, 1).first, c.detail ? 12 : -1);
            continue;
        }
        EXPECT_EQ(paintedRows(image, 1).first, c.top);
    }
}

TEST(TimelineWaveformDrawing, EqualityComparesDetailsByRevisionAndOverviewsByValue) {
    const auto overview = flatOverview(0.5, 0.25);
    const auto detail = detailOf(1, 1, 1, 0);
    // Holds a shorter tile and another peak than `detail`, so that only the copied revision can
    // make the two compare equal.
    TimelineWaveformDetail sameRevision = *detailOf(1, 0.5, 0.2, 0);
    sameRevision.revision = detail->revision;
    const TimelineWaveformDrawing base = drawingOf(overview, detail, 100);

    struct Case {
        const char* what;
        // Applied to a fresh copy of `base`, so each case differs from it in one field. The
        // "another revision" case builds its detail from the same arguments as `detail` and still
        // expects inequality.
        std::function<void(TimelineWaveformDrawing&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"itself", [](TimelineWaveformDrawing&) {}, true},
        {"other parts, same revision",
         [&](TimelineWaveformDrawing& d) {
             d.detail = std::make_shared<const TimelineWaveformDetail>(sameRevision);
         },
         true},
        {"another revision", [](TimelineWaveformDrawing& d) { d.detail = detailOf(1, 1, 1, 0); },
         false},
        {"one detail absent", [](TimelineWaveformDrawing& d) { d.detail.reset(); }, false},
        {"an equal overview elsewhere",
         [](TimelineWaveformDrawing& d) { d.overview = flatOverview(0.5, 0.25); }, true},
        {"another overview",
         [](TimelineWaveformDrawing& d) { d.overview = flatOverview(0.5, 0.2); }, false},
        {"one overview absent", [](TimelineWaveformDrawing& d) { d.overview.reset(); }, false},
        {"start", [](TimelineWaveformDrawing& d) { d.start = 0.1; }, false},
        {"end", [](TimelineWaveformDrawing& d) { d.end = 0.9; }, false},
        {"columns", [](TimelineWaveformDrawing& d) { d.columns = 99; }, false},
        {"scale", [](TimelineWaveformDrawing& d) { d.scale = 2; }, false},
        {"colour", [](TimelineWaveformDrawing& d) { d.color = Qt::red; }, false},
        {"peak opacity", [](TimelineWaveformDrawing& d) { d.peakOpacity = 0.3; }, false},
        {"RMS opacity", [](TimelineWaveformDrawing& d) { d.rmsOpacity = 0.65; }, false},
        {"baseline", [](TimelineWaveformDrawing& d) { d.showsBaseline = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimelineWaveformDrawing other = base;
        c.change(other);
        EXPECT_EQ(other == base, c.equal);
        EXPECT_EQ(base == other, c.equal);
    }
    // Covers null on both sides: two drawings with neither detail nor overview are equal.
    TimelineWaveformDrawing bare = base;
    bare.detail.reset();
    TimelineWaveformDrawing alsoBare = bare;
    alsoBare.overview.reset();
    bare.overview.reset();
    EXPECT_EQ(bare, alsoBare);
}

// Set straight into an image, the columns come out as the painter draws them, pixel for pixel:
// fractional places and widths, whole and fractional pixel ratios, heights cut at the top, NaN,
// silence (a column of height 0) and lines past the image's edge, which go to the painter.
TEST(TimelineWaveformDrawing, ColumnsSetIntoAnImageMatchThePaintersPixels) {
    struct Case {
        double ratio;
        // Brings `rect` near the image's left edge while keeping its fraction: 13.6 − 13 = 0.6.
        // Only the last case starts left of the image, at −5.
        QPointF offset;
        QRectF rect;
        int columns;
        bool silent;
    };
    const std::vector<Case> cases{
        {1, QPointF(-400, 0), QRectF(400, 0, 160.37, 24), 161, false},
        {1, QPointF(-13, 0), QRectF(13.6, 0, 95.2, 24), 96, false},
        {2, QPointF(-7, 0), QRectF(7.25, 0, 80.5, 24), 161, false},
        {1.5, QPointF(-20, 0), QRectF(20.3, 0, 50.9, 24), 77, false},
        {2, QPointF(-3, 0), QRectF(3.5, 0, 31.1, 24), 63, true},
        {1, QPointF(0, 0), QRectF(-5, 0, 40, 24), 40, false},
    };
    for (const Case& each : cases) {
        TimelineWaveformDrawing drawing;
        drawing.columns = each.columns;
        drawing.scale = each.ratio;
        drawing.color = QColor(10, 132, 255);
        drawing.peakOpacity = 0.3;
        drawing.rmsOpacity = 0.65;
        drawing.showsBaseline = false;
        std::vector<VideoAudioWaveform::Bin> bins;
        for (int i = 0; i < each.columns; ++i) {
            // Runs from 0.05 to at most 1.35, so some peaks pass 1 and are cut. Every seventeenth
            // bin from index 5 has a NaN peak beside a finite RMS.
            const float wave = float(0.05 + std::abs(std::sin(i * 0.37)) * 1.3);
            bins.push_back({i % 17 == 5 ? std::nanf("") : wave, wave * 0.6f});
        }
        if (each.silent)
            bins[3] = {0, 0};
        // The width is the translated right edge in device pixels, rounded up, plus 3 spare
        // columns where a stray line would show: 160.37 becomes 161 + 3 = 164.
        const QSize pixels(int(std::ceil((each.rect.right() + each.offset.x()) * each.ratio)) + 3,
                           int(24 * each.ratio));
        QImage byPainter(pixels, QImage::Format_ARGB32_Premultiplied);
        byPainter.setDevicePixelRatio(each.ratio);
        byPainter.fill(Qt::transparent);
        // Copied while still blank, so both images share size, format and pixel ratio; Qt detaches
        // the shared pixels at the first write.
        QImage set = byPainter;
        {
            // The inner scope ends the painter before the images are compared.
            QPainter painter(&byPainter);
            painter.translate(each.offset);
            drawing.paintColumns(painter, each.rect, bins);
        }
        // This overload has no painter to carry a translation, so the offset is passed in its
        // place.
        drawing.paintColumns(set, each.offset, each.rect, bins);
        EXPECT_EQ(set, byPainter) << each.ratio << " " << each.rect.left();
        // Two blank images would also be equal, so this makes sure that something was drawn.
        EXPECT_FALSE(paintedColumns(set).empty());
    }
}

} // namespace
} // namespace morvane
