/*
 * Checks the table of named icons: its order, that its entries draw something visible, and that a
 * list of needed names is present. coverage turns a drawn icon into the share of its pixels that
 * are painted, which exposes a blank picture or a solid block. A name outside the table gives a
 * null pixmap.
 */
#include "controls/SymbolIcons.h"

#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

#include <cstring>

using namespace morvane;

namespace {

// The share of pixels an icon covers.
double coverage(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The comparison adds 0 or 1; pixels at about a quarter opacity or less do not count.
            covered += image.pixelColor(x, y).alpha() > 64;
        }
    }
    // An empty picture would divide by zero here, so the caller rules out a null pixmap first.
    return double(covered) / (image.width() * image.height());
}

TEST(SymbolIcons, EveryEntryIsAVisibleIcon) {
    const auto table = SymbolIcons::table();
    ASSERT_GE(table.size(), 140u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const QString symbol = QString::fromLatin1(table[i].symbol);
        if (i > 0) {
            // Strictly less, so a repeated name fails as well as a misplaced one.
            EXPECT_LT(std::strcmp(table[i - 1].symbol, table[i].symbol), 0) << "sorted";
        }
        EXPECT_TRUE(SymbolIcons::contains(symbol));
        const QPixmap icon = SymbolIcons::pixmap(symbol, {32, 32}, Qt::white);
        ASSERT_FALSE(icon.isNull()) << table[i].symbol;
        const double share = coverage(icon);
        // For an image of 32 by 32 the two limits allow 31 to 921 of its 1024 pixels.
        EXPECT_GT(share, 0.03) << table[i].symbol;
        EXPECT_LT(share, 0.9) << table[i].symbol;
    }
}

TEST(SymbolIcons, NamesTheViewsUseAreInTheTable) {
    for (const char* symbol :
         {"folder.badge.gearshape", "sun.max", "circle.lefthalf.filled", "arrow.down.to.line",
          "arrow.left.to.line", "arrow.right.to.line", "waveform", "pencil", "clock",
          "selection.pin.in.out", "rectangle.portrait", "drop.halffull", "plus.magnifyingglass",
          "speedometer", "textformat", "photo.on.rectangle", "timer", "captions.bubble",
          "square.stack"}) {
        EXPECT_TRUE(SymbolIcons::contains(QString::fromLatin1(symbol))) << symbol;
    }
    EXPECT_FALSE(SymbolIcons::contains(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(
        SymbolIcons::pixmap(QStringLiteral("no.such.symbol"), {16, 16}, Qt::white).isNull());
}

TEST(SymbolIcons, IconsTakeTheAskedColour) {
    const QImage image =
        SymbolIcons::pixmap(QStringLiteral("square.fill"), {24, 24}, QColor(255, 0, 0)).toImage();
    const QColor centre = image.pixelColor(12, 12);
    EXPECT_EQ(centre.red(), 255);
    EXPECT_EQ(centre.green(), 0);
    EXPECT_EQ(centre.alpha(), 255);
}

} // namespace
