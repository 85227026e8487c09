/*
 * Operates the colour picker, the button that opens it and the hue wheel through signals, clicks,
 * presses and keys, and records the colours they report. In the picker, the hex field, palette,
 * wheel and sliders all feed one change callback, while Done has its own callback, held back by an
 * unreadable hex entry. The button turns the time its picker is open into one visit: editing
 * begins if something changes, and ends when the picker closes. The owner hands a reported colour
 * back to the button with setValue.
 */
#include "controls/EditorColorPicker.h"
#include "controls/EditorColorButton.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/HueSaturationWheelView.h"

#include "PointerEvents.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <vector>

using namespace morvane;
using namespace morvane::test;

namespace {

// Starts from red at half opacity and records what the picker reports, in order. The record
// members stand before the picker, so they are constructed before its callbacks can run and
// destroyed after it.
struct PickerFixture : ::testing::Test {
    std::vector<VideoRGBA> changes;
    int doneCount = 0;
    EditorColorPicker picker{QStringLiteral("Цвет текста"),
                             {1, 0, 0, 0.5},
                             [this](const VideoRGBA& c) { changes.push_back(c); },
                             [this] { ++doneCount; }};

    // Imitates typing and leaving the field. QLineEdit::setText does not emit textEdited, so both
    // signals are emitted by hand, in the order a user would cause them.
    void commitHex(const QString& text) {
        picker.hexField().setText(text);
        emit picker.hexField().textEdited(text);
        emit picker.hexField().editingFinished();
    }
};

TEST_F(PickerFixture, StartsFromTheInitialColourWithEightDigits) {
    // The last two digits are the opacity: 0.5 × 255 = 127.5, which rounds up to 128, or 80 in
    // hex.
    EXPECT_EQ(picker.hexDraft(), QStringLiteral("#FF000080"));
    EXPECT_EQ(picker.hexField().text(), QStringLiteral("#FF000080"));
    EXPECT_EQ(picker.opacity(), 0.5);
    EXPECT_EQ(picker.opacityControl().input().displayedNumber(), QStringLiteral("50 %"));
}

TEST_F(PickerFixture, HexCommitRules) {
    commitHex(QStringLiteral("00FF00")); // six digits keep the opacity
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(EditorColorValue::hex(changes.back()), QStringLiteral("#00FF0080"));
    // The opacity stays exactly 0.5. Reading it back from the digits 80 would give 128 / 255,
    // about 0.502.
    EXPECT_EQ(changes.back().alpha, 0.5);
    EXPECT_EQ(picker.hexField().text(), QStringLiteral("#00FF0080"));

    commitHex(QStringLiteral("#FFFFFFCC")); // eight set it
    // CC is 204, and 204 / 255 = 0.8.
    EXPECT_EQ(changes.back(), (VideoRGBA{1, 1, 1, 0.8}));

    commitHex(QStringLiteral(" #ffffffcc")); // the same colour only clears the flags
    // Still one change from each of the two commits before. The text stays as typed, with its
    // space and small letters, whereas 00FF00 was rewritten in full.
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(picker.hexField().text(), QStringLiteral(" #ffffffcc"));

    // Too few digits, letters outside the hex range, and a sign in place of a digit. The entry
    // stays in the field so that the user can correct it, and no colour is reported.
    for (const char* bad : {"12345", "GG0000", "+12345"}) {
        commitHex(QString::fromLatin1(bad));
        EXPECT_TRUE(picker.invalidHex()) << bad;
        EXPECT_EQ(picker.hexField().text(), QString::fromLatin1(bad));
    }
    EXPECT_EQ(changes.size(), 2u);
    picker.doneButton().click(); // an unreadable entry keeps the picker open
    EXPECT_EQ(doneCount, 0);

    // Six digits keep the opacity of 0.8, so this is the colour the picker already holds.
    // Committing it is still enough to clear the flag and let Done through.
    commitHex(QStringLiteral("FFFFFF"));
    EXPECT_FALSE(picker.invalidHex());
    picker.doneButton().click();
    EXPECT_EQ(doneCount, 1);
}

TEST_F(PickerFixture, WheelPaletteAndInputs) {
    picker.paletteButton(3).click();                    // black
    EXPECT_EQ(changes.back(), (VideoRGBA{0, 0, 0, 1})); // a palette entry is opaque

    // Picking on the wheel while black raises the brightness to 100 %.
    HueSaturationWheelView& wheel = picker.wheel();
    // The expected values take the disc's centre at (114, 114) and its radius as 112, so 100
    // points to the right give a saturation of 100 / 112, about 0.89.
    press(wheel, {114 + 100, 114}); // right of the centre: red, near the rim
    // At brightness 0 any hue and saturation is black, so without the raise a pick would show no
    // effect.
    EXPECT_EQ(picker.hsv().brightness, 1);
    EXPECT_NEAR(picker.hsv().hue, 0, 1e-9);
    EXPECT_NEAR(picker.hsv().saturation, 100.0 / 112, 1e-9);
    press(wheel, {114, 114 + 500}); // outside the disc, below: full saturation, hue 1/4
    EXPECT_NEAR(picker.hsv().hue, 0.25, 1e-9);
    EXPECT_EQ(picker.hsv().saturation, 1);
    press(wheel, {114, 114});
    EXPECT_EQ(picker.hsv().saturation, 0);

    // After the press on the centre the colour is white, with all channels equal to the
    // brightness. One key step takes 1 % off, so red goes from 1 to 0.99.
    key(picker.brightnessControl().input(), Qt::Key_Left);
    EXPECT_DOUBLE_EQ(changes.back().red, 0.99);
}

TEST(EditorColorButton, AVisitWithChangesIsOneBracket) {
    EditorColorButton button(QStringLiteral("Цвет"), {0.2, 0.4, 0.6, 1});
    button.show();
    int openings = 0;
    EditingLog editing;
    std::vector<VideoRGBA> changes;
    button.opening = [&] { ++openings; };
    button.editing = [&](bool began) { editing(began); };
    // setValue runs inside the button's own callback while the picker is open. It must not report
    // the colour again, or the count of four below would grow.
    button.changed = [&](const VideoRGBA& color) {
        changes.push_back(color);
        button.setValue(color);
    };

    button.click();
    ASSERT_TRUE(button.isPresented());
    button.dismiss();
    EXPECT_EQ(openings, 1);
    // Opening and dismissing without a change is announced by opening alone, so the owner gets no
    // empty editing bracket.
    EXPECT_EQ(editing.began, 0);

    button.click();
    EditorColorPicker* picker = button.picker();
    ASSERT_NE(picker, nullptr);
    press(picker->wheel(), {114 + 50, 114});
    key(picker->brightnessControl().input(), Qt::Key_Left);
    key(picker->opacityControl().input(), Qt::Key_Left);
    picker->paletteButton(5).click();
    picker->doneButton().click();
    EXPECT_FALSE(button.isPresented());
    // One each from the wheel, the brightness key, the opacity key and the palette, all within a
    // single began and ended pair.
    EXPECT_EQ(changes.size(), 4u);
    EXPECT_EQ(editing.began, 1);
    EXPECT_EQ(editing.ended, 1);
    // The palette entry is opaque, so it replaces the opacity set by the key before it and the
    // text has six digits.
    EXPECT_EQ(EditorColorValue::hex(button.value()), QStringLiteral("#FF8C33"));
}

TEST(EditorColorButton, DisablingClosesThePickerAndEndsTheVisit) {
    EditorColorButton button(QStringLiteral("Цвет"), VideoRGBA::white);
    button.show();
    EditingLog editing;
    int changes = 0;
    button.editing = [&](bool began) { editing(began); };
    button.changed = [&](const VideoRGBA&) { ++changes; };
    button.click();
    button.picker()->paletteButton(4).click();
    // Disabling has to close the bracket that the palette click opened, and it reports no further
    // colour.
    button.setEnabled(false);
    EXPECT_FALSE(button.isPresented());
    EXPECT_EQ(editing.began, 1);
    EXPECT_EQ(editing.ended, 1);
    EXPECT_EQ(changes, 1);
}

// A swatch at the screen's right edge, as in an inspector of a window that fills the screen:
// the picker opens on its left, wholly on the screen.
TEST(EditorColorButton, ThePickerStaysOnTheScreenBesideTheSwatch) {
    EditorColorButton button(QStringLiteral("Цвет"), VideoRGBA::white);
    button.show();
    ASSERT_NE(button.screen(), nullptr);
    const QRect area = button.screen()->availableGeometry();
    for (const bool atTheEdge : {false, true}) {
        // QRect::right() is left + width - 1, so at the edge the button's last column lies one
        // pixel inside the area's last column.
        button.move(atTheEdge ? area.right() - button.width() : area.left() + 20, area.top() + 40);
        button.click();
        ASSERT_TRUE(button.isPresented());
        // The geometry of a top-level window is in screen coordinates, as is the swatch mapped
        // with mapToGlobal, so the two can be compared.
        const QRect picker = button.picker()->window()->geometry();
        const QRect swatch(button.mapToGlobal(QPoint()), button.size());
        EXPECT_TRUE(area.contains(picker)) << atTheEdge;
        EXPECT_FALSE(picker.intersects(swatch)) << atTheEdge;
        if (atTheEdge)
            EXPECT_LT(picker.right(), swatch.left());
        else
            EXPECT_GT(picker.left(), swatch.right());
        button.dismiss();
    }
}

TEST(HueSaturationWheelView, BitmapIsADiscWithRedToTheRight) {
    const QImage& image = HueSaturationWheelView::image();
    ASSERT_EQ(image.size(), QSize(256, 256));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    // 125 pixels right of the centre, just inside the rim. With a radius near 128 the green is
    // about 255 × 3 / 128, or 6, hence a bound instead of 0.
    const QColor right = image.pixelColor(253, 128);
    EXPECT_EQ(right.red(), 255);
    EXPECT_LT(right.green(), 20);
    EXPECT_EQ(image.pixelColor(128, 128).alpha(), 255);
    EXPECT_GT(image.pixelColor(128, 128).blue(), 245); // nearly white in the middle
    // Equal addresses show that both calls refer to one shared image.
    EXPECT_EQ(&image, &HueSaturationWheelView::image());
}

} // namespace
