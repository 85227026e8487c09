/*
 * Builds sample pages of the editor's controls, puts them into chosen states and writes each page
 * as a PNG next to the test program. A test creates a Page, adds captioned samples, sets their
 * state through the returned pointers and hands the page to save, which lays it out, grabs it and
 * counts colours to catch an empty picture. States that come from interaction, such as a running
 * drag or an open text entry, are produced with synthetic events after the page is shown and must
 * last until the grab. The icon sheet is painted straight onto an image and bypasses save.
 */
#include "controls/AccentButtonStyle.h"
#include "controls/EditorColorButton.h"
#include "controls/EditorColorPicker.h"
#include "controls/EditorIconChoice.h"
#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/IconValueControl.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/PairedIconValueControl.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/StyledTextEditor.h"
#include "controls/SymbolIcons.h"
#include "text/VideoTextOverlay.h"

#include "PointerEvents.h"

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace morvane;
using namespace morvane::test;

namespace {

// Renders every control in its main states into PNGs under <build>/gallery/, so that a
// reviewer can look at them. Each image must show more than its background.
class Gallery : public ::testing::Test {
protected:
    static QString folder() {
        // Built from the program's own directory, so the result does not depend on the working
        // directory. mkpath also succeeds when the folder exists, which lets each caller ask for
        // it.
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery");
        QDir().mkpath(path);
        return path;
    }

    // A dark page with a caption above each sample.
    struct Page {
        // Must stay before layout: members are initialised in declaration order, and the layout is
        // constructed on this widget.
        QWidget widget;
        QVBoxLayout* layout;

        Page() : layout(new QVBoxLayout(&widget)) {
            // Children inherit this palette, so plain Qt widgets among the samples get light text
            // on dark without styling of their own.
            QPalette dark = widget.palette();
            dark.setColor(QPalette::Window, EditorTheme::background());
            dark.setColor(QPalette::WindowText, Qt::white);
            dark.setColor(QPalette::Button, EditorTheme::raised());
            dark.setColor(QPalette::ButtonText, Qt::white);
            dark.setColor(QPalette::Base, EditorTheme::raised());
            dark.setColor(QPalette::Text, Qt::white);
            widget.setPalette(dark);
            widget.setAutoFillBackground(true);
            layout->setContentsMargins(16, 16, 16, 16);
            layout->setSpacing(8);
        }

        // Adding the sample to the layout makes it a child of the page, which deletes it later, so
        // callers pass objects made with new and never delete them. The pointer comes back with
        // its own type, so a caller can go on to disable the sample or reach its input.
        template <class W> W* add(const QString& caption, W* sample) {
            auto* label = new QLabel(caption, &widget);
            label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,140); font-size: 10px;"));
            layout->addWidget(label);
            layout->addWidget(sample);
            return sample;
        }
    };

    static void save(QWidget& widget, const QString& name, int width = 420) {
        // The height comes from the size hint, so only the width is chosen by the caller. Pending
        // events are then processed so that layout and polish are done before the grab.
        widget.resize(width, widget.sizeHint().height());
        widget.show();
        QCoreApplication::processEvents();
        const QImage image = widget.grab().toImage();
        const QString path = folder() + u'/' + name + QStringLiteral(".png");
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        // Looks at every second pixel in both directions, a quarter of the image, and needs at
        // least nine distinct colours. A bare background has one, while smoothed text and icons
        // bring many shades.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) {
                colours.insert(image.pixel(x, y));
            }
        }
        EXPECT_GT(colours.size(), 8) << name.toStdString() << " looks blank";
    }
};

TEST_F(Gallery, ThemeAndAccentButtons) {
    Page page;
    auto* swatches = new QWidget(&page.widget);
    auto* row = new QHBoxLayout(swatches);
    for (const QColor& colour :
         {EditorTheme::background(), EditorTheme::surface(), EditorTheme::raised(),
          EditorTheme::accent(), EditorTheme::manualAccent(), EditorTheme::line()}) {
        auto* swatch = new QLabel(swatches);
        // An empty label has no useful size of its own, and the border keeps the swatch of the
        // page's own background colour visible.
        swatch->setFixedSize(48, 32);
        // HexArgb keeps the alpha channel, so a translucent theme colour is shown as translucent.
        swatch->setStyleSheet(QStringLiteral("background: %1; border: 1px solid #444;")
                                  .arg(colour.name(QColor::HexArgb)));
        row->addWidget(swatch);
    }
    page.add(QStringLiteral("Тема: background, surface, raised, accent, manualAccent, line"),
             swatches);
    auto* enabled = new QPushButton(QStringLiteral("Экспортировать"));
    AccentButtonStyle::apply(*enabled);
    page.add(QStringLiteral("Кнопка акцента"), enabled);
    auto* pressed = new QPushButton(QStringLiteral("Нажата"));
    AccentButtonStyle::apply(*pressed);
    // Sets only the pressed look: no mouse event is needed and no signal is sent, and the button
    // stays down until the grab.
    pressed->setDown(true);
    page.add(QStringLiteral("Нажата"), pressed);
    auto* disabled = new QPushButton(QStringLiteral("Недоступна"));
    AccentButtonStyle::apply(*disabled);
    disabled->setEnabled(false);
    page.add(QStringLiteral("Выключена"), disabled);
    save(page.widget, QStringLiteral("theme-accent-button"));
}

TEST_F(Gallery, NumericInputs) {
    Page page;
    // The braces fill the parameters by position: title, value, limits, step, icon, unit, scale.
    // Reordering those members would change what these samples mean. With scale 100, 0.42 stands
    // for 42 %.
    page.add(QStringLiteral("Заполнение, с иконкой"),
             new FilledValueControl({QStringLiteral("Сила"), 0.42, 0, 1, 0.01,
                                     QStringLiteral("drop.halffull"), QStringLiteral("%"), 100}));
    page.add(QStringLiteral("Без иконки, единица «с»"),
             new FilledValueControl({QStringLiteral("Длительность"), 1.25, 0, 5, 0.05, std::nullopt,
                                     QStringLiteral("с"), 1, 2}));
    auto* disabled = page.add(
        QStringLiteral("Выключено"),
        new FilledValueControl({QStringLiteral("Громкость"), 0.7, 0, 1, 0.01,
                                QStringLiteral("speaker.wave.2"), QStringLiteral("%"), 100}));
    disabled->setEnabled(false);
    auto* scrubbing = page.add(
        QStringLiteral("Во время перетаскивания"),
        new FilledValueControl({QStringLiteral("Масштаб"), 0.3, 0, 1, 0.01,
                                QStringLiteral("plus.magnifyingglass"), QStringLiteral("%"), 100}));
    auto* typing = page.add(QStringLiteral("Ввод числа"),
                            new FilledValueControl({QStringLiteral("Непрозрачность"), 0.8, 0, 1,
                                                    0.01, QStringLiteral("circle.lefthalf.filled"),
                                                    QStringLiteral("%"), 100}));
    page.add(QStringLiteral("Иконка и число"),
             new IconValueControl(
                 {QStringLiteral("Ширина"), QStringLiteral("arrow.left.and.right"), 0.5}));
    page.add(QStringLiteral("Пара"),
             new PairedIconValueControl({QStringLiteral("Положение"), QStringLiteral("X"),
                                         QStringLiteral("arrow.left.and.right"), 0.25, 0, 1,
                                         QStringLiteral("Y"), QStringLiteral("arrow.up.and.down"),
                                         0.75, 0, 1}));
    // The page is shown and laid out before any event is sent, because the place of the number and
    // the width a drag is measured against depend on the final geometry. The width equals the
    // default of save, so resizing again there does not disturb the states set up here.
    page.widget.resize(420, page.widget.sizeHint().height());
    page.widget.show();
    QCoreApplication::processEvents();
    // Pressed and moved by 50 points but not released, so the picture catches the control in the
    // middle of a drag.
    press(scrubbing->input(), {40, 18});
    move(scrubbing->input(), {90, 18});
    // A click on the number opens the text entry, which also stays open for the grab.
    const QPointF number = typing->input().numberArea().center();
    press(typing->input(), number);
    release(typing->input(), number);
    save(page.widget, QStringLiteral("numeric-inputs"));
    // Ends the drag only after the picture is written.
    release(scrubbing->input(), {90, 18});
}

TEST_F(Gallery, TimeFields) {
    Page page;
    // The values run from 0.033 to 3723.5, so both short and long readouts are in the picture.
    page.add(QStringLiteral("Начало"), new ScrubbableTimeField({QStringLiteral("Начало"), 62.5}));
    page.add(QStringLiteral("Конец"), new ScrubbableTimeField({QStringLiteral("Конец"), 3723.5}));
    page.add(QStringLiteral("Из файла"),
             new ScrubbableTimeField({QStringLiteral("Из файла"), 0.033}));
    auto* disabled = page.add(QStringLiteral("Выключено"),
                              new ScrubbableTimeField({QStringLiteral("Длительность"), 5}));
    disabled->setEnabled(false);
    save(page.widget, QStringLiteral("time-fields"));
}

TEST_F(Gallery, LatticeProgress) {
    Page page;
    for (const double progress : {0.0, 0.42, 1.0}) {
        auto* panel = new LatticeProgressPanel(
            QStringLiteral("Отслеживание объекта в кадре: длинное название операции, которое "
                           "переносится на следующую строку"),
            progress, [] {});
        // Only the finished panel has motion reduced. The comparison is exact because the value is
        // the same literal as in the list.
        panel->setReduceMotion(progress == 1.0);
        page.add(QStringLiteral("Прогресс %1").arg(progress), panel);
    }
    // Narrower than the default so that the long title has to wrap.
    save(page.widget, QStringLiteral("lattice-progress"), 360);
}

TEST_F(Gallery, EffectIntervals) {
    Page page;
    const auto lane = [&](const QString& caption, EffectTimelineInterval::Parameters parameters) {
        // The interval is a bare child of a holder with the lane's size, not placed by a layout,
        // so it keeps its own position. The holder owns it, which is why the result of new is not
        // kept.
        auto* holder = new QWidget;
        holder->setFixedSize(int(parameters.width), int(parameters.height));
        holder->setStyleSheet(QStringLiteral("background: rgb(31, 36, 43);"));
        new EffectTimelineInterval(parameters, holder);
        page.add(caption, holder);
    };
    lane(QStringLiteral("Выбрано"),
         {QStringLiteral("Размытие"), QStringLiteral("drop.halffull"), 2, 6, 10, 380, true, true});
    lane(QStringLiteral("Не выбрано"),
         {QStringLiteral("Текст"), QStringLiteral("textformat"), 1, 4, 10, 380, false, true});
    lane(QStringLiteral("Выключено"),
         {QStringLiteral("Ускорение"), QStringLiteral("speedometer"), 3, 9, 10, 380, false, false});
    // Taken linearly, 0.1 out of 10 on a lane of 380 points is 3.8 points, which shows how an
    // interval narrower than its icon and title is drawn.
    lane(QStringLiteral("Свой цвет, короткий интервал"),
         {QStringLiteral("Ручной"), QStringLiteral("hand.draw"), 5, 5.1, 10, 380, true, true,
          1.0 / 30, EditorTheme::manualAccent()});
    save(page.widget, QStringLiteral("effect-intervals"));
}

TEST_F(Gallery, ColourButtonAndPicker) {
    Page page;
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->addWidget(new EditorColorButton(QStringLiteral("Цвет текста"), {1, 0.25, 0.27, 1}));
    layout->addWidget(new EditorColorButton(QStringLiteral("Плашка"), {0.24, 0.45, 0.95, 0.5}));
    layout->addStretch(1);
    page.add(QStringLiteral("Кнопки цвета (полупрозрачная показана непрозрачной)"), row);
    save(page.widget, QStringLiteral("colour-buttons"));

    // The picker is a window of its own here, so it goes to save directly, without a Page. Its
    // callbacks are left empty.
    EditorColorPicker picker(QStringLiteral("Цвет текста"), {0.27, 0.73, 0.96, 0.6}, {}, {});
    save(picker, QStringLiteral("colour-picker"), 300);
    EditorColorPicker invalid(QStringLiteral("Цвет плашки"), {1, 0.84, 0.2, 1}, {}, {});
    // setText does not emit textEdited, which Qt keeps for user input. Both signals are therefore
    // sent by hand, in the order typing and leaving the field would give, after the five-digit
    // text is in place.
    invalid.hexField().setText(QStringLiteral("12345"));
    emit invalid.hexField().textEdited(QStringLiteral("12345"));
    emit invalid.hexField().editingFinished();
    save(invalid, QStringLiteral("colour-picker-invalid-hex"), 300);
}

TEST_F(Gallery, StyledTextEditor) {
    Page page;
    auto* editor = new StyledTextEditor;
    editor->setFixedSize(260, 90);
    VideoTextOverlay overlay;
    overlay.text = QStringLiteral("Красный, синий и обычный текст\nвторая строка");
    // Ranges are start and length in QString units: 0, 7 covers "Красный", and 9, 5 skips the
    // comma and space to cover "синий". The rest keeps the plain colour. Changing the text means
    // recounting them.
    overlay.colorRanges = {{0, 7, {1, 0.25, 0.27, 1}}, {9, 5, {0.27, 0.73, 0.96, 1}}};
    editor->push(overlay, {3, 4});
    page.add(QStringLiteral("Текст с цветными участками"), editor);
    auto* disabled = new StyledTextEditor;
    disabled->setFixedSize(260, 50);
    disabled->setEnabled(false);
    VideoTextOverlay plain;
    plain.text = QStringLiteral("Выключенный редактор");
    disabled->push(plain, {});
    page.add(QStringLiteral("Выключено"), disabled);
    save(page.widget, QStringLiteral("styled-text-editor"), 300);
}

TEST_F(Gallery, IconChoiceTiles) {
    Page page;
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(6);
    layout->addWidget(new EditorIconChoice(QStringLiteral("Скринкаст"),
                                           QStringLiteral("desktopcomputer"), true, [] {}));
    layout->addWidget(new EditorIconChoice(QStringLiteral("Вебкамера"),
                                           QStringLiteral("person.crop.rectangle"), false, [] {}));
    // A caption much longer than its neighbours shows how a tile copes when the text does not fit.
    layout->addWidget(new EditorIconChoice(QStringLiteral("Очень длинная подпись плитки"),
                                           QStringLiteral("rectangle.inset.filled"), false, [] {}));
    page.add(QStringLiteral("Плитки выбора"), row);
    save(page.widget, QStringLiteral("icon-choice-tiles"), 360);
}

TEST_F(Gallery, IconTable) {
    const auto table = SymbolIcons::table();
    const int columns = 12, cell = 34;
    // Division rounded up, so a partly filled last row gets its space: 25 icons give (25 + 11) /
    // 12 = 3 rows.
    const int rows = int((table.size() + columns - 1) / columns);
    QWidget sheet;
    sheet.setFixedSize(columns * cell, rows * cell);
    QImage image(sheet.size(), QImage::Format_ARGB32);
    image.fill(EditorTheme::background());
    QPainter painter(&image);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // A 24-point box with 5 points on each side fills the 34-point cell. Icon 13 falls in
        // column 1 of row 1, so its box starts at 39, 39.
        const QRectF box((int(i) % columns) * cell + 5, (int(i) / columns) * cell + 5, 24, 24);
        SymbolIcons::paint(painter, box, QString::fromLatin1(table[i].symbol), Qt::white);
    }
    // Painting has to be finished before the image is written.
    painter.end();
    ASSERT_TRUE(image.save(folder() + QStringLiteral("/icons.png")));
}

} // namespace
