/*
 * Checks how subtitle pictures are sized, laid out, drawn and encoded. The layout is tested by
 * numbers, and drawn pictures are then held against that layout or against each other, with no
 * stored reference images. geometry() measures real text, while SubtitleBoxGeometry::of() takes a
 * made-up text size, which lets the tests reach extremes such as a text taller than the frame. The
 * same text, style and frame size must be given to geometry() and bitmap() for their results to
 * match.
 */
#include "subtitles/SubtitleRenderer.h"

#include "subtitles/SubtitleError.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;

namespace {

// Returns the error's message, or an empty string when the picture was drawn. Other exception
// types are not caught and fail the test.
QString refusal(const SubtitleStyle& style, int width, int height) {
    try {
        SubtitleRenderer::bitmap(QStringLiteral("Текст"), style, width, height);
    } catch (const SubtitleError& error) {
        return error.message();
    }
    return {};
}

// Looks at alpha only. A picture with no pixels would pass too, so the caller checks the size as
// well.
bool transparent(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// The straight colour of the pixels that differ between two pictures of one size, taken where
// they are most opaque: the colour a highlight gave the glyphs.
QColor changedColour(const QImage& plain, const QImage& highlighted) {
    // One common format with straight alpha makes the pixel values of both pictures directly
    // comparable.
    const QImage a = plain.convertToFormat(QImage::Format_RGBA8888);
    const QImage b = highlighted.convertToFormat(QImage::Format_RGBA8888);
    QColor found;
    // Starting below zero lets the first differing pixel count whatever its alpha. Glyph edges are
    // half-transparent, so the search goes for the most opaque pixel. If nothing differs, an
    // invalid default colour is returned.
    int bestAlpha = -1;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && qAlpha(b.pixel(x, y)) > bestAlpha) {
                bestAlpha = qAlpha(b.pixel(x, y));
                found = QColor::fromRgba(b.pixel(x, y));
            }
    return found;
}

} // namespace

TEST(SubtitleRendererTest, RasterSizeKeepsTheLongerSideWithinTheLimit) {
    struct Case {
        int width, height;
        std::optional<int> limit;
        QSize expected;
    };
    // The shorter side follows the longer: 1920 to 1536 is a factor of 0.8, so 1080 becomes 864. A
    // limit above the size never enlarges. For 5000 by 1 the short side would round to 0 and is
    // kept at 1.
    const Case cases[] = {
        {1920, 1080, 1536, {1536, 864}},  {1080, 1920, 1536, {864, 1536}},
        {1920, 1080, 4000, {1920, 1080}}, {1920, 1080, std::nullopt, {1920, 1080}},
        {3840, 2160, 1536, {1536, 864}},  {5000, 1, 1536, {1536, 1}},
        {1999, 1001, 1000, {1000, 501}}, // 500.75 rounds up, 0.5 away from zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubtitleRenderer::rasterSize(c.width, c.height, c.limit), c.expected)
            << c.width << "x" << c.height;
}

TEST(SubtitleRendererTest, BadSizesAndStylesAreRefusedAndEmptyTextIsTransparent) {
    // Every refused input below gives this same message, so the test can't tell the reasons apart;
    // each call therefore has only one thing wrong with it.
    const QString message = QStringLiteral("Не удалось подготовить изображение субтитров.");
    SubtitleStyle noSize;
    noSize.size = 0;
    SubtitleStyle tooLow;
    tooLow.position = 95;
    SubtitleStyle unknownColour;
    unknownColour.color = QStringLiteral("red");
    EXPECT_EQ(refusal({}, 0, 1080), message);
    EXPECT_EQ(refusal({}, 1920, 8193), message);
    EXPECT_EQ(refusal(noSize, 1920, 1080), message);
    EXPECT_EQ(refusal(tooLow, 1920, 1080), message);
    EXPECT_EQ(refusal(unknownColour, 1920, 1080), message);
    // Both ends of the allowed range, 8192 and 1, are accepted, while 8193 and 0 above are not.
    EXPECT_EQ(refusal({}, 8192, 1), QString());

    // An empty text is not an error. It gives a clear picture, still reduced to the limit: 3840 by
    // 2160 becomes 1536 by 864.
    const QImage empty = SubtitleRenderer::bitmap({}, {}, 3840, 2160, {}, {}, {}, 1536);
    EXPECT_EQ(empty.size(), QSize(1536, 864));
    EXPECT_TRUE(transparent(empty));
}

// The expected numbers are shares of the 1920 by 1080 frame: the box is 0.9 of the width, the
// margin 0.03 of the height and the bottom edge at 0.88 of it. The box has its full width even for
// a short text, so its left edge is (1920 - 1728) / 2 = 96.
TEST(SubtitleRendererTest, TheBoxSitsAtItsPositionAndKeepsTheMargins) {
    const SubtitleStyle style;
    const SubtitleBoxGeometry line =
        SubtitleRenderer::geometry(QStringLiteral("Одна строка"), style, 1920, 1080);
    EXPECT_DOUBLE_EQ(line.pointSize, 96);
    EXPECT_DOUBLE_EQ(line.maximumWidth, 1728);
    EXPECT_DOUBLE_EQ(line.margin, 32.4);
    EXPECT_NEAR(line.box.bottom(), 950.4, 1e-9);
    EXPECT_DOUBLE_EQ(line.box.left(), 96);
    EXPECT_FALSE(line.plate);

    // Near the top a tall box is pushed down to keep the margin.
    SubtitleStyle high;
    high.position = 15;
    const SubtitleBoxGeometry tall =
        SubtitleBoxGeometry::of(high, 1920, 1080, QSizeF(1000, 400), {}, {});
    EXPECT_NEAR(tall.box.top(), 32.4, 1e-9);
    // The box is 4 px taller than the measured text.
    EXPECT_DOUBLE_EQ(tall.box.height(), 404);
    // Taller than the frame allows: the bottom margin wins.
    const SubtitleBoxGeometry huge =
        SubtitleBoxGeometry::of(style, 1920, 1080, QSizeF(1000, 5000), {}, {});
    EXPECT_NEAR(huge.box.bottom(), 1080 - 32.4, 1e-9);
    // The height is cut to what lies between the two margins, 1080 - 64.8 = 1015.2.
    EXPECT_NEAR(huge.box.height(), 1080 - 2 * 32.4, 1e-9);

    // The plate: padded by 0.3 P, at most 0.96 of the width, never below the frame.
    SubtitleStyle plated;
    plated.background = true;
    const SubtitleBoxGeometry backed =
        SubtitleBoxGeometry::of(plated, 1920, 1080, QSizeF(600.2, 100), {}, {});
    // Fatal, because the plate is dereferenced in the checks that follow.
    ASSERT_TRUE(backed.plate);
    EXPECT_DOUBLE_EQ(backed.margin, 32.4);
    // The text width is first rounded up to a whole pixel, 600.2 to 601, then padded by 0.3 * 96 =
    // 28.8 on each side.
    EXPECT_DOUBLE_EQ(backed.plate->width(), 601 + 2 * 28.8);
    EXPECT_NEAR(backed.plate->bottom(), backed.box.bottom() + 28.8, 1e-9);
    EXPECT_NEAR(backed.plate->height(), backed.box.height() + 2 * 28.8, 1e-9);
    EXPECT_DOUBLE_EQ(backed.plateRadius, 0.18 * 96);
    const SubtitleBoxGeometry wide =
        SubtitleBoxGeometry::of(plated, 1920, 1080, QSizeF(5000, 100), {}, {});
    EXPECT_DOUBLE_EQ(wide.plate->width(), 1920 * 0.96);

    // Outline copies go round at 0.045 P; the first to the right, the third straight up.
    EXPECT_NEAR(line.outlineOffsets[0].x(), 4.32, 1e-9);
    // Up is negative because y grows downwards in the picture.
    EXPECT_NEAR(line.outlineOffsets[2].y(), -4.32, 1e-9);
}

// Relies on the entry spring being on in a default style; only plainWords below turns it off.
TEST(SubtitleRendererTest, TheWordPopScalesAboutTheBoxCentreAndMovesByTheTypeSize) {
    SubtitleStyle words;
    words.displayMode = SubtitleDisplayMode::word;
    const SubtitleBoxGeometry entering =
        SubtitleBoxGeometry::of(words, 1920, 1080, QSizeF(500, 110), 0.0, std::nullopt);
    const SubtitlePopPose pose = SubtitlePopPose::at(0.0, std::nullopt);
    // If the pose were at rest, the checks below would also pass for a transform that ignores it.
    ASSERT_NE(pose.scale, 1);
    ASSERT_NE(pose.offset, 0);
    // Scaling about the centre leaves the centre where it is, so any movement of this point comes
    // from the offset alone. At the start of the entry that is -0.3 * 96, or 28.8 px down.
    const QPointF centre = entering.box.center();
    // A positive offset moves the text up (smaller y), a negative one down.
    EXPECT_NEAR(entering.poseTransform.map(centre).y(), centre.y() - pose.offset * 96, 1e-9);
    const QPointF corner = entering.poseTransform.map(entering.box.topLeft());
    // Only x is compared, since y is moved by the offset too.
    EXPECT_NEAR(corner.x(), centre.x() - entering.box.width() / 2 * pose.scale, 1e-9);

    // Sentence mode ignores the animation times; so does word mode without the spring.
    SubtitleStyle plainWords = words;
    plainWords.wordSpring = false;
    for (const SubtitleStyle& still : {SubtitleStyle{}, plainWords})
        EXPECT_TRUE(SubtitleBoxGeometry::of(still, 1920, 1080, QSizeF(500, 110), 0.0, 0.0)
                        .poseTransform.isIdentity());
}

// Ties the two halves together: geometry() foretells where bitmap() may draw. A change to either
// one alone shows up here.
TEST(SubtitleRendererTest, EveryDrawnPixelLiesInTheComputedBox) {
    SubtitleStyle plated;
    plated.background = true;
    const QString text = QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю");
    for (const SubtitleStyle& style : {SubtitleStyle{}, plated}) {
        const QImage image = SubtitleRenderer::bitmap(text, style, 1280, 720);
        const SubtitleBoxGeometry g = SubtitleRenderer::geometry(text, style, 1280, 720);
        // Outline copies reach this far beyond the box: 0.045 of the type size, but at least 1 px.
        // A plate encloses text and outline, so with a plate its own edge is the limit.
        const double d = std::max(g.pointSize * 0.045, 1.0);
        const QRectF allowed = g.plate ? *g.plate : g.box.adjusted(-d, -d, d, d);
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) {
                    ++drawn;
                    // One more pixel is allowed for smoothed edges. The check is fatal, so it
                    // stops at the first stray pixel and does not report thousands.
                    ASSERT_TRUE(allowed.adjusted(-1, -1, 1, 1).contains(QPointF(x, y)))
                        << x << "," << y << " background " << style.background;
                }
        // An empty picture would pass the loop without a single check, so a fair amount of drawn
        // pixels is required.
        EXPECT_GT(drawn, 1000) << "the text is drawn";
        EXPECT_GT(g.box.height(), 2 * g.pointSize) << "the long line wraps";
    }
}

// A highlight must colour its word and nothing else, and a range that does not fit is dropped
// whole, not trimmed: {8, 4} starts inside the 11-unit text but ends at 12.
TEST(SubtitleRendererTest, TheHighlightedWordTakesItsColour) {
    const QString text = QStringLiteral("раз два три");
    const SubtitleTextRange second{4, 3};
    struct Case {
        const char* colour;
        QColor highlight;
    };
    // The highlight depends on the line's own colour: white and mint share one, yellow has
    // another.
    const Case cases[] = {{"white", QColor::fromRgbF(1, 0.88f, 0.18f)},
                          {"yellow", QColor::fromRgbF(0.43f, 0.85f, 0.73f)},
                          {"mint", QColor::fromRgbF(1, 0.88f, 0.18f)}};
    for (const Case& c : cases) {
        SubtitleStyle style;
        style.color = QString::fromLatin1(c.colour);
        style.highlightWords = true;
        // Without an outline the pixels that change are those of the glyphs themselves, and no
        // dark edge mixes into the colour found.
        style.outline = false;
        const QImage plain = SubtitleRenderer::bitmap(text, style, 960, 540);
        const QImage lit = SubtitleRenderer::bitmap(text, style, 960, 540, second);
        const QColor seen = changedColour(plain, lit);
        // A difference of 2 in 255 allows for rounding between the fractional colours and 8-bit
        // pixels.
        EXPECT_NEAR(seen.red(), c.highlight.red(), 2) << c.colour;
        EXPECT_NEAR(seen.green(), c.highlight.green(), 2) << c.colour;
        EXPECT_NEAR(seen.blue(), c.highlight.blue(), 2) << c.colour;
        // A fully opaque pixel was found, so the colour above is the pure highlight and not a
        // blended edge.
        EXPECT_EQ(seen.alpha(), 255) << c.colour;

        // Out of the text, empty, or without highlightWords: no highlight at all.
        for (const SubtitleTextRange range : {SubtitleTextRange{8, 4}, SubtitleTextRange{4, 0}})
            EXPECT_EQ(SubtitleRenderer::bitmap(text, style, 960, 540, range), plain) << c.colour;
        // With the style's switch off the range is ignored. Both pictures are drawn anew, since
        // the style has changed since plain was made.
        style.highlightWords = false;
        EXPECT_EQ(SubtitleRenderer::bitmap(text, style, 960, 540, second),
                  SubtitleRenderer::bitmap(text, style, 960, 540))
            << c.colour;
    }
}

// A smaller picture must not be a new layout: wrapping and position are those of the full frame.
// It is compared with the full picture reduced by smooth scaling. Since the two ways of smoothing
// differ slightly at the edges, the match is judged over the whole picture, not pixel by pixel.
TEST(SubtitleRendererTest, APictureAtTheLimitIsTheFullPictureScaledDown) {
    const QString text = QStringLiteral("Привет");
    const QImage full = SubtitleRenderer::bitmap(text, {}, 3840, 2160);
    const QImage small = SubtitleRenderer::bitmap(text, {}, 3840, 2160, {}, {}, {}, 1536);
    ASSERT_EQ(small.size(), QSize(1536, 864));
    const QImage reference =
        full.scaled(small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Compare coverage: the same glyphs at the same place.
    double difference = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            difference += std::abs(qAlpha(small.pixel(x, y)) - qAlpha(reference.pixel(x, y)));
    double covered = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            covered += qAlpha(reference.pixel(x, y));
    // Proves that there is text to compare, and keeps the division below from dividing by zero.
    ASSERT_GT(covered, 0);
    // The summed alpha difference is taken relative to the covered amount, so the 15 percent limit
    // does not depend on the picture's size or on how much of it is empty.
    EXPECT_LT(difference / covered, 0.15);

    // The PNG is the full-size picture with its transparency.
    const QImage decoded = QImage::fromData(SubtitleRenderer::png(text, {}, 640, 360));
    // No limit was given, so the PNG has the size asked for.
    ASSERT_EQ(decoded.size(), QSize(640, 360));
    EXPECT_TRUE(decoded.hasAlphaChannel());
}

// The layer's pictures go through their own PNG writer: every colour and every level of
// half-transparency comes back exactly, and a picture that is not there is refused.
TEST(SubtitleRendererTest, PicturesAreSavedAsLosslessPngWithStraightAlpha) {
    // A plate and a highlighted first word put several colours and alpha levels into one picture,
    // more than plain text would.
    SubtitleStyle style;
    style.background = true;
    style.highlightWords = true;
    const QImage drawn = SubtitleRenderer::bitmap(QStringLiteral("Пример строки"), style, 320, 180,
                                                  SubtitleTextRange{0, 6}, 0.1);
    const QImage decoded = QImage::fromData(SubtitleRenderer::encodedPng(drawn), "png");
    ASSERT_EQ(decoded.size(), drawn.size());
    // Both sides are brought to one format, so that pixel values are compared and not the way each
    // image stores them.
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGBA8888),
              drawn.convertToFormat(QImage::Format_RGBA8888));

    // A null image must raise the error for saving, which has a different message from the one for
    // a refused drawing.
    try {
        SubtitleRenderer::encodedPng(QImage());
        ADD_FAILURE() << "an empty picture was encoded";
    } catch (const SubtitleError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Не удалось сохранить слой субтитров."));
    }
}
