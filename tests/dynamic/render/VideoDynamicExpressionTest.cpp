/*
 * Runs the glyph expressions written for ffmpeg through ffmpeg's own evaluator and compares them
 * with the text the overlay itself produces. Both sides must agree for every slot, since the
 * export picks glyphs by expression and the preview by text. An expression yields an index into
 * the renderer's character list, which is also the cell number in the atlas, and its variable t
 * counts from the start of the exported range rather than of the file.
 */
#include "dynamic/render/VideoDynamicRenderer.h"

extern "C" {
#include <libavutil/eval.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morvane {
namespace {

// The expression's value at file time t, by ffmpeg's own evaluator.
double evaluated(const QString& expression, double t) {
    // The names end with a null pointer and pair with the values by position. A failed parse
    // leaves NAN, which equals no glyph index, so it counts as a mismatch too.
    static const char* const names[] = {"t", nullptr};
    const double values[] = {t};
    double result = NAN;
    const int status =
        av_expr_parse_and_eval(&result, expression.toUtf8().constData(), names, values, nullptr,
                               nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_GE(status, 0) << expression.toStdString();
    return result;
}

// The cases below fill these fields by position, so a new or moved field changes their meaning.
// The from and to values matter to counters alone.
struct Case {
    const char* name;
    VideoDynamicKind kind;
    double start;
    double end;
    int decimals;
    double from;
    double to;
    int slotCount;
};

VideoDynamicOverlay overlayOf(const Case& c) {
    VideoDynamicOverlay overlay;
    overlay.kind = c.kind;
    overlay.start = c.start;
    overlay.end = c.end;
    overlay.decimals = c.decimals;
    overlay.fromValue = c.from;
    overlay.toValue = c.to;
    return overlay;
}

TEST(VideoDynamicExpressionTest, EverySlotShowsTheGlyphOfTheSlotTextAtEveryTime) {
    // The slot count is that of the longest text: 360,000 s is 100 h and needs a third hour digit,
    // and "-5.0" needs four slots where "5.0" needs three.
    const std::vector<Case> cases{
        {"stopwatch of 75 s", VideoDynamicKind::stopwatch, 4, 79, 0, 0, 100, 8},
        {"countdown with a decimal", VideoDynamicKind::countdown, 10, 85, 1, 0, 100, 10},
        {"stopwatch of 100 h", VideoDynamicKind::stopwatch, 0, 360000, 0, 0, 100, 9},
        {"counter 0 to 100", VideoDynamicKind::counter, 2, 12, 0, 0, 100, 3},
        {"counter -5 to 5", VideoDynamicKind::counter, 2, 12, 1, -5, 5, 4},
        {"counter 5 to -12", VideoDynamicKind::counter, 2, 12, 0, 5, -12, 3},
        {"counter past ten million", VideoDynamicKind::counter, 1, 21, 0, 9999990, 10000010, 8},
        {"counter A = B", VideoDynamicKind::counter, 1, 3, 2, 42.25, 42.25, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoDynamicOverlay overlay = overlayOf(c);
        ASSERT_TRUE(overlay.isValid());
        ASSERT_EQ(overlay.slotCount(), c.slotCount);
        // The exported range starts inside the clock: t is 0 there.
        const double start = c.start + 0.37;
        std::vector<QString> glyphs;
        for (int slot = 0; slot < c.slotCount; ++slot)
            glyphs.push_back(VideoDynamicRenderer::glyphExpression(overlay, slot, start));
        const double d = overlay.clockDuration();
        int mismatches = 0;
        for (int i = 0; i < 1000; ++i) {
            // From a little before the clock to a little after it.
            const double display = c.start - 0.05 * d + i * (1.1 * d / 999.0);
            const QString text = overlay.paddedText(display);
            for (int slot = 0; slot < c.slotCount; ++slot) {
                // The expression counts from the exported start, so samples before it pass a
                // negative t, such as 1.5 - 2.37 = -0.87.
                const double glyph = evaluated(glyphs[slot], display - start);
                const qsizetype expected = VideoDynamicRenderer::characters().indexOf(text[slot]);
                // Glyphs are whole numbers, so an exact comparison is right. The counter grows
                // only on a mismatch, and the first four are printed.
                if (glyph != double(expected) && ++mismatches < 5)
                    ADD_FAILURE() << "at " << display << " slot " << slot << " of \""
                                  << text.toStdString() << "\": glyph " << glyph;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(VideoDynamicExpressionTest, FixedSlotsAndTheDigitsOfANegativeCounter) {
    VideoDynamicOverlay clock = overlayOf({"", VideoDynamicKind::stopwatch, 0, 75, 0, 0, 0, 8});
    // Colons sit at slots 2 and 5 and never change, so the expression is the bare glyph number
    // without t.
    EXPECT_EQ(VideoDynamicRenderer::glyphExpression(clock, 2, 0), QStringLiteral("11"));
    EXPECT_EQ(VideoDynamicRenderer::glyphExpression(clock, 5, 0), QStringLiteral("11"));
    clock.decimals = 2;
    EXPECT_EQ(VideoDynamicRenderer::glyphExpression(clock, 8, 0), QStringLiteral("13"));

    // Counter 5 → −12 over 0…17: units −12 at the end, 5 at the start.
    const VideoDynamicOverlay counter =
        overlayOf({"", VideoDynamicKind::counter, 0, 17, 0, 5, -12, 3});
    const auto glyphsAt = [&](double t) {
        std::vector<double> glyphs;
        for (int slot = 0; slot < 3; ++slot)
            glyphs.push_back(evaluated(VideoDynamicRenderer::glyphExpression(counter, slot, 0), t));
        return glyphs;
    };
    // "-12" is the minus at 12, then the digits 1 and 2 at glyphs 2 and 3, as a digit's glyph is
    // its value plus one. "  5" gives two blanks and 6.
    EXPECT_EQ(glyphsAt(17), (std::vector<double>{12, 2, 3}));
    EXPECT_EQ(glyphsAt(0), (std::vector<double>{0, 0, 6}));
}

TEST(VideoDynamicExpressionTest, ACounterJustBelowAPowerOfTenHasNoLeadingZero) {
    // 9,999,999 has seven digits: the slot before them stays empty.
    const VideoDynamicOverlay counter =
        overlayOf({"", VideoDynamicKind::counter, 0, 10, 0, 9999990, 10000010, 8});
    // 9,999,990 + 20 × 0.44 = 9,999,998.8 rounds to 9,999,999. A digit count taken from a rounded
    // logarithm could come out as eight here and put a zero in front.
    ASSERT_EQ(counter.paddedText(4.4), QStringLiteral(" 9999999"));
    EXPECT_EQ(evaluated(VideoDynamicRenderer::glyphExpression(counter, 0, 0), 4.4), 0);
    EXPECT_EQ(evaluated(VideoDynamicRenderer::glyphExpression(counter, 1, 0), 4.4), 10);
}

} // namespace
} // namespace morvane
