/*
 * Fixes the results of the colour conversions: hex text in both directions, hue, saturation and
 * brightness in both directions, and the palette. Channels and hue run from 0 to 1, and the tests
 * also settle what happens to values outside that range, to NaN and to infinity. The last test
 * renders a button with the accent style and compares one pixel of its fill with the theme's
 * colours, enabled and disabled.
 */
#include "controls/EditorColorValue.h"
#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"

#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace morvane;

namespace {

TEST(EditorColorValue, HexTextOfColours) {
    struct Case {
        VideoRGBA color;
        const char* text;
    };
    // Both 0.9995 and 0.9985 round to 255, yet only the second gets opacity digits: the choice
    // between six and eight digits depends on the opacity itself, not on the rounded byte. In the
    // last row NaN and -1 become 00 and 2 becomes FF.
    const Case cases[] = {
        {VideoRGBA::white, "#FFFFFF"},
        {{1, 0.5, 0, 1}, "#FF8000"}, // 127.5 rounds up
        {{0, 0, 0, 0.5}, "#00000080"},
        {{0, 0, 0, 0.9995}, "#000000"},
        {{0, 0, 0, 0.9985}, "#000000FF"},
        {{std::numeric_limits<double>::quiet_NaN(), 2, -1, 1}, "#00FF00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EditorColorValue::hex(c.color), QString::fromLatin1(c.text)) << c.text;
    }
}

TEST(EditorColorValue, ParsesSixOrEightDigits) {
    // 80 in hex is 128, so green is 128 / 255 and not 0.5. The opacity is the 0.4 passed in, as
    // six digits carry none.
    const VideoRGBA orange{1, 128.0 / 255, 0, 0.4};
    for (const char* text : {"#FF8000", "FF8000", "ff8000", "  #ff8000 \n"}) {
        EXPECT_EQ(EditorColorValue::parse(QString::fromLatin1(text), 0.4), orange) << text;
    }
    EXPECT_EQ(EditorColorValue::parse("#FF800000", 0.4)->alpha, 0);
    EXPECT_EQ(EditorColorValue::parse("#FF8000CC", 0.4)->alpha, 0.8);
    // Five, seven and nine digits fail, and so do a second # and a space between digits, as
    // trimming touches just the ends. -FF800 and 0xFF80 have six characters but are forms a number
    // parser may accept, so length alone does not decide.
    for (const char* text : {"", "#", "FF800", "FF80000", "FF8000000", "GG8000", "FF 800",
                             "##FF8000", "-FF800", "0xFF80"}) {
        EXPECT_FALSE(EditorColorValue::parse(QString::fromLatin1(text), 1)) << text;
    }
}

// A sign is not a colour digit: "+12345" is six characters but no colour (the field asks for
// RGB digits only).
TEST(EditorColorValue, RefusesALeadingPlus) {
    EXPECT_FALSE(EditorColorValue::parse("+12345", 1));
    EXPECT_FALSE(EditorColorValue::parse("#+12345", 1));
    EXPECT_FALSE(EditorColorValue::parse("+1234567", 1));
}

TEST(EditorColorValue, HueSaturationBrightness) {
    using HSV = EditorColorValue::HSV;
    // Black has neither hue nor saturation and grey has no hue; these are given as 0 and not left
    // undefined.
    EXPECT_EQ(EditorColorValue::hsv({0, 0, 0, 1}), (HSV{0, 0, 0}));
    EXPECT_DOUBLE_EQ(EditorColorValue::hsv({0, 1, 0, 1}).hue, 1.0 / 3);
    EXPECT_DOUBLE_EQ(EditorColorValue::hsv({0, 0, 1, 1}).hue, 2.0 / 3);
    EXPECT_EQ(EditorColorValue::hsv({0.4, 0.4, 0.4, 1}), (HSV{0, 0, 0.4}));
    // Red is the largest channel, so the hue is (0 - 0.5) / 6, about -0.083, and one full turn is
    // added to bring it to about 0.917.
    EXPECT_DOUBLE_EQ(EditorColorValue::hsv({1, 0, 0.5, 1}).hue, 1 - 0.5 / 6);

    // Hue counts in turns and wraps, so 1.25 and -0.75 are both 0.25. Saturation is clamped
    // instead.
    const VideoRGBA quarter = EditorColorValue::rgb(0.25, 0.7, 0.9, 0.3);
    EXPECT_EQ(EditorColorValue::rgb(1.25, 0.7, 0.9, 0.3), quarter);
    EXPECT_EQ(EditorColorValue::rgb(-0.75, 0.7, 0.9, 0.3), quarter);
    EXPECT_EQ(EditorColorValue::rgb(0.25, 2, 0.9, 1), EditorColorValue::rgb(0.25, 1, 0.9, 1));
    EXPECT_EQ(EditorColorValue::rgb(0.25, -1, 0.9, 1), EditorColorValue::rgb(0.25, 0, 0.9, 1));
    // Adding a turn to -1e-18 rounds to exactly 1, just past the last sector of the circle, and
    // must still come out as red. Infinity has no fractional part and counts as hue 0.
    EXPECT_EQ(EditorColorValue::rgb(-1e-18, 1, 1, 1), (VideoRGBA{1, 0, 0, 1}));
    EXPECT_EQ(EditorColorValue::rgb(std::numeric_limits<double>::infinity(), 1, 1, 1),
              (VideoRGBA{1, 0, 0, 1}));
}

TEST(EditorColorValue, PaletteHasSixteenOpaqueEntries) {
    const auto& palette = EditorColorValue::palette();
    ASSERT_EQ(palette.size(), 16u);
    // The order matters as well as the colours: the picker's palette buttons are addressed by
    // index, with black at 3.
    EXPECT_EQ(palette[0], VideoRGBA::white);
    EXPECT_EQ(palette[3], VideoRGBA::black);
    EXPECT_EQ(palette[15], (VideoRGBA{0.74, 0.48, 0.33, 1}));
    for (const VideoRGBA& entry : palette) {
        EXPECT_EQ(entry.alpha, 1);
    }
}

// Samples the fill three pixels from the left edge at half height, away from the caption. The
// theme's background is painted first, and DrawChildren alone keeps the button from drawing a
// window background, so a translucent fill blends with a known colour.
QColor centreOf(QPushButton& button) {
    button.resize(button.sizeHint());
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(EditorTheme::background());
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(3, image.height() / 2);
}

TEST(AccentButtonStyle, FadesTheFillWhenDisabled) {
    QPushButton button(QStringLiteral("Экспорт"));
    AccentButtonStyle::apply(button);
    EXPECT_EQ(button.font().pixelSize(), 13);
    const QColor normal = centreOf(button);
    EXPECT_NEAR(normal.redF(), EditorTheme::accent().redF(), 0.01);
    EXPECT_NEAR(normal.greenF(), EditorTheme::accent().greenF(), 0.01);

    button.setEnabled(false);
    const QColor faded = centreOf(button);
    // 0.25 × 0.6 of the accent over the background.
    const double expected =
        EditorTheme::background().greenF() * 0.85 + EditorTheme::accent().greenF() * 0.15;
    EXPECT_NEAR(faded.greenF(), expected, 0.01);
}

} // namespace
