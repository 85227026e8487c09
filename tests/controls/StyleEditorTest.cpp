/*
 * Runs the style editor under two sets of options and checks what it shows and what it changes in
 * a style. Host plays the owner: an edit arrives as a function, Host applies it to its own style,
 * counts it and shows the result back through setValues. The tests find controls by object name,
 * act on them by click, colour callback or accessibility action, and then read the stored style.
 * Text entry that has to end is reported apart, through onFinishEntry.
 */
#include "controls/StyleEditor.h"

#include "controls/EditorColorButton.h"
#include "controls/EditorColorPicker.h"
#include "controls/FilledValueControl.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace morvane {
namespace {

// The options of the dynamic overlays' style editor.
StyleEditor::Options dynamicOptions() {
    StyleEditor::Options options;
    // What is not set here keeps its default, so the test below can tell the effect of these
    // options from the plain ones.
    options.valueRowSymbols = false;
    options.sizeToolTip.clear();
    options.plateOpacitySymbol = QStringLiteral("circle.lefthalf.filled");
    options.widthTitle = QStringLiteral("Ширина блока");
    // With the button in this row its opening does not call onFinishEntry, and the picked colour
    // goes into the style as an ordinary edit.
    options.textColorInTraitRow = true;
    options.plateToggleTitle = QStringLiteral("Плашка под числом");
    options.plateKindLabel.clear();
    options.glassCaption = QStringLiteral("Оттенок стекла");
    // The plate's colour button takes its accessible name from the caption above, not from a title
    // of its own.
    options.plateColorFollowsCaption = true;
    options.plateOpacityBeforeBlur = true;
    options.plainToolTip.clear();
    // The trait buttons are then not checkable, so they do not show a pressed state.
    options.traitsReportSelected = false;
    options.missingFontPrefix =
        QStringLiteral("Шрифт недоступен. Используется системный; сохранено имя: ");
    options.fontButtonGap = 3;
    options.picker.labelsSearch = false;
    return options;
}

// A style editor whose host keeps one style and shows every edit back, as an inspector does.
struct Host {
    explicit Host(StyleEditor::Options options) : editor(std::move(options)) {
        // The editor sends a change to make, not a finished style, so fields it does not touch
        // keep what the host has stored.
        editor.onStyleEdit = [this](const std::function<void(VideoTextStyle&)>& change) {
            change(style);
            ++edits;
            // setValues must not report an edit: this callback would otherwise call itself without
            // end.
            editor.setValues(style, 0.5, QString());
        };
        editor.onFinishEntry = [this] { ++finishes; };
        editor.setValues(style, 0.5, QString());
        editor.resize(300, 900);
        editor.show();
    }
    // Throws the missing name instead of returning null, so a renamed control fails the test by
    // name and callers can use the reference at once.
    template <class T> T& child(const char* name) {
        T* found = editor.findChild<T*>(QString::fromLatin1(name));
        if (!found)
            throw std::runtime_error(name);
        return *found;
    }
    bool shown(const char* name) { return child<QWidget>(name).isVisibleTo(&editor); }

    // The editor is built before the style and the counters, but the constructor body, where the
    // callbacks are set and setValues runs, starts after they are initialised.
    StyleEditor editor;
    VideoTextStyle style;
    int edits = 0;
    int finishes = 0;
};

TEST(StyleEditor, TheDynamicOptionsChangeOnlyWhatTheyName) {
    Host host(dynamicOptions());
    // The colour button sits in the trait row and always edits the text colour.
    EditorColorButton& color = host.editor.textColorButton();
    EXPECT_EQ(color.accessibleName(), QStringLiteral("Цвет текста"));
    color.click();
    EXPECT_EQ(host.finishes, 0) << "its opening does nothing";
    // Calls the button's callback directly in place of a pick in the open picker, then closes the
    // picker.
    color.changed(VideoRGBA{0, 0, 1, 1});
    color.dismiss();
    EXPECT_EQ(host.style.textColor, (VideoRGBA{0, 0, 1, 1}));
    EXPECT_EQ(host.child<QCheckBox>("style.plateEnabled").text(),
              QStringLiteral("Плашка под числом"));
    EXPECT_EQ(host.child<FilledValueControl>("style.width").parameters().title,
              QStringLiteral("Ширина блока"));
    EXPECT_FALSE(host.child<FilledValueControl>("style.size").parameters().symbol);
    EXPECT_TRUE(host.child<QPushButton>("style.plain").toolTip().isEmpty());
    EXPECT_FALSE(host.child<QToolButton>("style.bold").isCheckable());

    host.child<QCheckBox>("style.plateEnabled").click();
    // The second button of the plate kind stands for blur, shown to the user as glass.
    host.child<QWidget>("style.plateKind").findChildren<QPushButton*>().value(1)->click();
    EXPECT_EQ(host.style.backgroundMode, VideoTextBackgroundMode::blur);
    EXPECT_EQ(host.child<QLabel>("style.plateColorCaption").text(),
              QStringLiteral("Оттенок стекла"));
    EXPECT_EQ(host.editor.plateColorButton().accessibleName(), QStringLiteral("Оттенок стекла"));
    QLayout* rows = host.child<QWidget>("style.plateRows").layout();
    // Neighbouring indexes prove that opacity comes directly before blur, not merely somewhere
    // above it.
    EXPECT_EQ(rows->indexOf(&host.child<QWidget>("style.plateOpacity")) + 1,
              rows->indexOf(&host.child<QWidget>("style.plateBlur")));

    // A font that is not installed stays in the style under its own name; the warning is the
    // prefix followed by that name.
    host.style.fontName = QStringLiteral("NoSuchFont");
    host.editor.setValues(host.style, 0.5, QString());
    EXPECT_EQ(
        host.child<QLabel>("style.fontWarningText").text(),
        QStringLiteral("Шрифт недоступен. Используется системный; сохранено имя: NoSuchFont"));
}

TEST(StyleEditor, TheTextOptionsKeepTheHostsColourTargetAndTheirOwnTitles) {
    Host host{StyleEditor::Options()};
    VideoRGBA given;
    // Under the default options this callback receives the picked colour in place of onStyleEdit,
    // so the host's own style stays white.
    host.editor.onTextColorChange = [&](const VideoRGBA& color) { given = color; };
    host.editor.textColorButton().click();
    EXPECT_EQ(host.finishes, 1) << "the opening ends text entry";
    host.editor.textColorButton().changed(VideoRGBA{1, 0, 0, 1});
    host.editor.textColorButton().dismiss();
    EXPECT_EQ(given, (VideoRGBA{1, 0, 0, 1}));
    EXPECT_EQ(host.style.textColor, VideoRGBA::white) << "the host decides where it goes";
    EXPECT_EQ(host.child<QToolButton>("style.bold").accessibleName(), QStringLiteral("Жирный"));
    EXPECT_TRUE(host.child<QToolButton>("style.bold").isCheckable());
    EXPECT_EQ(host.child<FilledValueControl>("style.size").toolTip(),
              QStringLiteral("Размер текста масштабируется вместе с видео."));
    EXPECT_EQ(host.child<FilledValueControl>("style.plateOpacity").parameters().symbol,
              QStringLiteral("square.fill"));
}

// An assistive tool toggles the way a click does: «Жирный», the plate check box and the plate
// kind each end in the stored style, and a style shown afterwards (an undo) edits nothing.
TEST(StyleEditor, AssistiveTogglesEditTheStyleAsClicksDo) {
    Host host{StyleEditor::Options()};
    const auto toggle = [](QWidget& control) {
        // The action goes through the accessibility interface, not through a simulated click. A
        // failed ASSERT returns from the lambda alone, and the checks after it still run.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&control);
        ASSERT_TRUE(face && face->actionInterface());
        face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    auto& bold = host.child<QToolButton>("style.bold");
    toggle(bold);
    EXPECT_TRUE(host.style.bold);
    EXPECT_TRUE(bold.isChecked());
    toggle(host.child<QCheckBox>("style.plateEnabled"));
    EXPECT_TRUE(host.style.backgroundEnabled);
    toggle(*host.child<QWidget>("style.plateKind").findChildren<QPushButton*>().value(1));
    EXPECT_EQ(host.style.backgroundMode, VideoTextBackgroundMode::blur);
    toggle(bold);
    EXPECT_FALSE(host.style.bold);
    // Bold on, plate on, blur, bold off: four toggles give one edit apiece, with no echo from the
    // style being shown back.
    EXPECT_EQ(host.edits, 4);

    // The default style has no plate, so the box is unticked by code here; taking that for a
    // user's toggle would raise the count to 5.
    host.editor.setValues(VideoTextStyle(), 0.5, QString());
    EXPECT_EQ(host.edits, 4);
    EXPECT_FALSE(host.child<QCheckBox>("style.plateEnabled").isChecked());
}

} // namespace
} // namespace morvane
