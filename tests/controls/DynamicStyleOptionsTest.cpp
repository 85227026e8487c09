/*
 * Builds one StyleEditor with default options and one with dynamicOverlays(), gives both the same
 * values, and compares the captions, accessible names, tool tips and row order of their widgets.
 * Widgets are looked up by object name and cast to the class expected under that name, so renaming
 * or replacing one in the editor means changing the table here. The second test compares the
 * option values themselves and then builds a font picker from them to see two of them take effect.
 */
#include "controls/EditorColorButton.h"
#include "controls/EditorColorPicker.h"
#include "controls/FilledValueControl.h"
#include "controls/FontPicker.h"
#include "controls/StyleEditor.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace morvane {
namespace {

// The two style editors side by side: what the dynamic overlays' options change and what they
// keep.
TEST(DynamicStyleOptions, TheCounterEditorDiffersFromTheTextEditorOnlyWhereItShould) {
    // The shared style switches the plate on in blur mode, as the expected plate captions speak of
    // glass, and names a font that should not exist, so that the font warning has text in both
    // editors.
    StyleEditor text;
    StyleEditor dynamic(StyleEditor::Options::dynamicOverlays());
    VideoTextStyle glass;
    glass.backgroundEnabled = true;
    glass.backgroundMode = VideoTextBackgroundMode::blur;
    glass.fontName = QStringLiteral("NoSuchFont-Regular");
    text.setValues(glass, 0.5, QString());
    dynamic.setValues(glass, 0.5, QString());

    // The name must belong to a widget of that editor, as the pointer is dereferenced at once. The
    // result is a plain QWidget; the readers below cast it further.
    const auto find = [](StyleEditor& editor, const QString& name) -> QWidget& {
        return *editor.findChild<QWidget*>(name);
    };
    // A row holds the object name, a reader for one property, and the text expected from the text
    // editor and from the dynamic one. A widget may have several rows: style.width is read once
    // for its title and once for its accessible name, which differ in the dynamic editor. A null
    // QString in the last column expects that property to be unset there.
    const struct {
        QString name;
        std::function<QString(QWidget&)> read;
        QString text, dynamic;
    } cases[] = {
        {QStringLiteral("style.font"), [](QWidget& w) { return w.accessibleName(); },
         QStringLiteral("Шрифт текста"), QStringLiteral("Шрифт счётчика")},
        {QStringLiteral("style.width"),
         [](QWidget& w) { return static_cast<FilledValueControl&>(w).parameters().title; },
         QStringLiteral("Ширина текста"), QStringLiteral("Ширина блока")},
        {QStringLiteral("style.width"), [](QWidget& w) { return w.accessibleName(); },
         QStringLiteral("Ширина текста"), QStringLiteral("Ширина динамического блока")},
        {QStringLiteral("style.plateEnabled"),
         [](QWidget& w) { return static_cast<QCheckBox&>(w).text(); },
         QStringLiteral("Плашка под текстом"), QStringLiteral("Плашка под числом")},
        {QStringLiteral("style.plateColorCaption"),
         [](QWidget& w) { return static_cast<QLabel&>(w).text(); },
         QStringLiteral("Тонирование стекла"), QStringLiteral("Оттенок стекла")},
        {QStringLiteral("style.plateColor"), [](QWidget& w) { return w.accessibleName(); },
         QStringLiteral("Цвет плашки"), QStringLiteral("Оттенок стекла")},
        {QStringLiteral("style.plateKind"), [](QWidget& w) { return w.accessibleName(); },
         QStringLiteral("Тип плашки текста"), QString()},
        {QStringLiteral("style.plain"), [](QWidget& w) { return w.toolTip(); },
         QStringLiteral("Обычное начертание: отключить жирное и курсив"), QString()},
        {QStringLiteral("style.size"), [](QWidget& w) { return w.toolTip(); },
         QStringLiteral("Размер текста масштабируется вместе с видео."), QString()},
        {QStringLiteral("style.fontWarningText"),
         [](QWidget& w) { return static_cast<QLabel&>(w).text(); },
         QStringLiteral("Шрифт недоступен. Используется системный; сохранённое имя: "
                        "NoSuchFont-Regular"),
         QStringLiteral("Шрифт недоступен. Используется системный; сохранено имя: "
                        "NoSuchFont-Regular")},
    };
    // On failure the message carries the object name. The two style.width rows share one, so the
    // compared texts tell them apart.
    for (const auto& c : cases) {
        EXPECT_EQ(c.read(find(text, c.name)), c.text) << c.name.toStdString();
        EXPECT_EQ(c.read(find(dynamic, c.name)), c.dynamic) << c.name.toStdString();
    }

    // The counter's text colour sits at the end of the trait row, after the four traits.
    QWidget& bold = find(dynamic, QStringLiteral("style.bold"));
    EXPECT_EQ(dynamic.textColorButton().accessibleName(), QStringLiteral("Цвет текста"));
    // The same parent as the bold button puts the colour button in the trait row. Its place within
    // that row is not compared.
    EXPECT_EQ(dynamic.textColorButton().parentWidget(), bold.parentWidget());
    // A button that is not checkable reports isChecked() as false, so in the dynamic editor the
    // trait's state cannot be read from the button.
    EXPECT_FALSE(static_cast<QToolButton&>(bold).isCheckable());
    EXPECT_TRUE(static_cast<QToolButton&>(find(text, QStringLiteral("style.bold"))).isCheckable());

    // Plate opacity before the blur for counters, after it for texts.
    const auto opacityFirst = [&](StyleEditor& editor) {
        // indexOf sees just the items the layout holds directly and gives -1 for anything else.
        // Both controls must therefore be direct items of the plateRows layout for the comparison
        // to mean something.
        QLayout* rows = find(editor, QStringLiteral("style.plateRows")).layout();
        return rows->indexOf(&find(editor, QStringLiteral("style.plateOpacity"))) <
               rows->indexOf(&find(editor, QStringLiteral("style.plateBlur")));
    };
    EXPECT_FALSE(opacityFirst(text));
    EXPECT_TRUE(opacityFirst(dynamic));
}

// The default options switch all four extras of the font list on, and dynamicOverlays() switches
// all four off. A new flag needs a place in both expressions.
TEST(DynamicStyleOptions, TheCounterFontListIsPlain) {
    const FontPicker::Options text;
    const FontPicker::Options dynamic = FontPicker::Options::dynamicOverlays();
    EXPECT_TRUE(text.labelsSearch && text.marksSystemRow && text.quietFamilyLine &&
                text.replacesBlankSample);
    EXPECT_FALSE(dynamic.labelsSearch || dynamic.marksSystemRow || dynamic.quietFamilyLine ||
                 dynamic.replacesBlankSample);
    // The editor's options carry a set of picker options, so choosing dynamicOverlays() for the
    // editor has to bring the plain font list with it.
    const StyleEditor::Options editor = StyleEditor::Options::dynamicOverlays();
    EXPECT_FALSE(editor.picker.marksSystemRow);
    EXPECT_EQ(editor.fontButtonGap, 3);

    FontPicker picker(std::nullopt, QString(), dynamic);
    picker.show();
    // With labelsSearch off the search field has no accessible name, and with marksSystemRow off
    // the mark's label is absent altogether, not merely hidden.
    EXPECT_TRUE(picker.searchField().accessibleName().isEmpty());
    EXPECT_EQ(picker.findChild<QLabel*>(QStringLiteral("fontPicker.systemMark")), nullptr);
}

} // namespace
} // namespace morvane
