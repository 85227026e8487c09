/*
 * Checks how a font picker orders, filters, previews and delivers installed fonts, first through
 * its static helpers and then through live pickers. Rows show family names, while the stored and
 * delivered value is the name of a face, such as DejaVuSans for the family DejaVu Sans. An absent
 * name stands for the system font, which has its own row outside the numbered ones. The live cases
 * need DejaVu Sans and DejaVu Serif to be installed.
 */
#include "controls/FontPicker.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

namespace morvane {
namespace {

// Names that differ only in case keep their input order. The two pairs arrive in opposite orders,
// Alpha before alpha but beta before Beta, so a tie-break on case would swap one of them.
TEST(FontPicker, FamiliesSortStablyWithoutRegardToCase) {
    const QStringList sorted = FontPicker::sortedFamilies(
        {QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("gamma"),
         QStringLiteral("Beta"), QStringLiteral("alpha")});
    EXPECT_EQ(sorted,
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("alpha"), QStringLiteral("beta"),
                           QStringLiteral("Beta"), QStringLiteral("gamma")}));
}

TEST(FontPicker, TheQueryMatchesAnyCaseAsTyped) {
    const struct {
        QString query;
        bool shown;
    } cases[] = {
        {QString(), true},
        {QStringLiteral("dejavu"), true},
        {QStringLiteral("DEJAVU"), true},
        {QStringLiteral("vu s"), true},
        {QStringLiteral(" dejavu"), false}, // not trimmed
        {QStringLiteral("serif"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FontPicker::matches(QStringLiteral("DejaVu Sans"), c.query), c.shown)
            << c.query.toStdString();

    // The same rule through the search field: the list is read right after setText, with no event
    // loop between, so filtering has to be immediate.
    FontPicker picker(std::nullopt, QStringLiteral("Пример"));
    picker.show();
    picker.searchField().setText(QStringLiteral("dejavu"));
    const QStringList lower = picker.shownFamilies();
    picker.searchField().setText(QStringLiteral("DEJAVU"));
    EXPECT_EQ(picker.shownFamilies(), lower);
    EXPECT_TRUE(lower.contains(QStringLiteral("DejaVu Sans")));
    EXPECT_TRUE(lower.contains(QStringLiteral("DejaVu Serif")));
    for (const QString& family : lower)
        EXPECT_TRUE(family.contains(QStringLiteral("dejavu"), Qt::CaseInsensitive));
    // An empty query brings back one row for each entry of fonts().
    picker.searchField().clear();
    EXPECT_EQ(picker.shownFamilies().size(), qsizetype(picker.fonts().size()));
}

TEST(FontPicker, ABlankSampleShowsTheExampleText) {
    // Default options swap a blank sample for the example text; dynamic keeps it as it is. A
    // sample with visible text keeps its outer spaces in the result.
    const FontPicker::Options text;
    FontPicker::Options dynamic;
    dynamic.replacesBlankSample = false;
    EXPECT_EQ(FontPicker::sampleLine(QStringLiteral(" \n\t"), text),
              QStringLiteral("Пример текста"));
    EXPECT_EQ(FontPicker::sampleLine(QString(), text), QStringLiteral("Пример текста"));
    EXPECT_EQ(FontPicker::sampleLine(QStringLiteral(" Привет "), text), QStringLiteral(" Привет "));
    EXPECT_EQ(FontPicker::sampleLine(QStringLiteral(" \n"), dynamic), QStringLiteral(" \n"));
}

TEST(FontPicker, TheRegularFacesNameMarksItsFamilyAndAClickDeliversIt) {
    // Declared outside the block so that it outlives the picker whose callback writes to it.
    std::vector<std::optional<QString>> chosen;
    {
        FontPicker picker(QStringLiteral("DejaVuSans"), QString());
        picker.onSelect = [&](const std::optional<QString>& name) { chosen.push_back(name); };
        picker.show();
        const std::optional<int> marked = picker.markedRow();
        ASSERT_TRUE(marked);
        EXPECT_EQ(picker.shownFamilies().value(*marked), QStringLiteral("DejaVu Sans"));
        EXPECT_EQ(picker.findChild<QLabel*>(QStringLiteral("fontPicker.systemMark")), nullptr);
        // Clicking the row that is already marked still delivers its name.
        picker.clickRow(*marked);
        const int serif = int(picker.shownFamilies().indexOf(QStringLiteral("DejaVu Serif")));
        picker.clickRow(serif);
    }
    EXPECT_EQ(chosen, (std::vector<std::optional<QString>>{QStringLiteral("DejaVuSans"),
                                                           QStringLiteral("DejaVuSerif")}));

    // A bold face's name is no row's name.
    FontPicker bold(QStringLiteral("DejaVuSans-Bold"), QString());
    bold.show();
    EXPECT_FALSE(bold.markedRow());

    // No stored name: the system row is marked, and its click delivers none.
    chosen.clear();
    FontPicker none(std::nullopt, QString());
    none.onSelect = [&](const std::optional<QString>& name) { chosen.push_back(name); };
    none.show();
    // markedRow counts family rows only, so it is empty here although the system row carries the
    // mark.
    EXPECT_FALSE(none.markedRow());
    EXPECT_NE(none.findChild<QLabel*>(QStringLiteral("fontPicker.systemMark")), nullptr);
    EXPECT_EQ(none.searchField().accessibleName(), QStringLiteral("Поиск шрифта"));
    EXPECT_EQ(none.searchField().placeholderText(), QStringLiteral("Поиск установленного шрифта"));
    none.systemRow().click();
    // One delivery holding no name, which differs from no delivery at all.
    EXPECT_EQ(chosen, (std::vector<std::optional<QString>>{std::nullopt}));
}

} // namespace
} // namespace morvane
