/*
 * Builds the typography and plate controls of a text style and passes the user's edits to the host
 * through callbacks. The constructor creates both sections and then calls setValues(), which is
 * also how the host shows a stored style later. Data runs in a loop: a control hands edit() a
 * small function that changes a style, the host applies it to its own copy, and setValues() brings
 * the result back to the controls. The copy in `shown` is never edited here; it feeds the font
 * button and the font list. Signals that Qt would send while values are being shown are blocked,
 * so showing a style does not come back as an edit.
 */
#include "controls/StyleEditor.h"

#include "controls/EditorColorButton.h"
#include "controls/EditorColorPicker.h"
#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"
#include "controls/PairedIconValueControl.h"
#include "controls/SegmentedPicker.h"
#include "controls/SymbolIcons.h"
#include "platform/FontCatalog.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

// Shared by both sections and by the two host slots, so rows added by the host keep the same
// distance as the built-in ones.
constexpr int sectionSpacing = 9;

// Style names that add nothing to a family name. fontDisplayName() compares the whole style with
// them, so "Book" is dropped but "Bold Italic" stays.
const QStringList regularStyles{QStringLiteral("Regular"), QStringLiteral("Book"),
                                QStringLiteral("Normal"), QStringLiteral("Roman")};

// The rounded fill of the trait buttons and "Обычный".
QString traitSheet(bool active) {
    const QColor fill = active ? EditorTheme::withOpacity(EditorTheme::accent(), 0.16)
                               : EditorTheme::withOpacity(Qt::white, 0.04);
    // HexArgb writes the alpha into the colour (#AARRGGBB). The plain form of name() would lose it
    // and paint the faint fills solid.
    return QStringLiteral("QToolButton, QPushButton { border: none; border-radius: 6px; "
                          "background: %1; color: %2; }")
        .arg(fill.name(QColor::HexArgb), EditorTheme::primary().name(QColor::HexArgb));
}

// The row has no parent yet; the caller must add it to a layout, which then owns it. Zero margins
// keep nested rows flush with the section's edges.
QHBoxLayout* bareRow() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

// Unlike bareRow(), this installs the layout on `owner` at once, so call it once per widget.
QVBoxLayout* bareColumn(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

} // namespace

// Starts from the texts' defaults and changes only what differs. Clearing a string switches its
// feature off: the builders skip an empty tooltip or label, and valueRow() sets no symbol for an
// empty one.
StyleEditor::Options StyleEditor::Options::dynamicOverlays() {
    Options options;
    options.valueRowSymbols = false;
    options.sizeToolTip.clear();
    options.plateOpacitySymbol = QStringLiteral("circle.lefthalf.filled");
    options.widthTitle = QStringLiteral("Ширина блока");
    options.textColorInTraitRow = true;
    options.plateToggleTitle = QStringLiteral("Плашка под числом");
    options.plateKindLabel.clear();
    options.glassCaption = QStringLiteral("Оттенок стекла");
    options.plateColorFollowsCaption = true;
    options.plateOpacityBeforeBlur = true;
    options.plainToolTip.clear();
    options.traitsReportSelected = false;
    options.missingFontPrefix =
        QStringLiteral("Шрифт недоступен. Используется системный; сохранено имя: ");
    options.fontButtonGap = 3;
    options.picker = FontPicker::Options::dynamicOverlays();
    options.fontButtonLabel = QStringLiteral("Шрифт счётчика");
    options.widthLabel = QStringLiteral("Ширина динамического блока");
    return options;
}

StyleEditor::StyleEditor(QWidget* parent) : StyleEditor(Options(), parent) {}

// The options are stored before anything is built, because the builders read them to choose
// titles, order and signal wiring. They are not read again to rebuild, so the kind of editor is
// fixed for its lifetime.
StyleEditor::StyleEditor(Options chosen, QWidget* parent) : QWidget(parent), options(chosen) {
    setObjectName(QStringLiteral("styleEditor"));
    // An explicit minimum takes the place of the one the layout would work out, so a narrow panel
    // can squeeze the editor.
    setMinimumWidth(1);
    auto* column = bareColumn(this, 12);
    typographySection = new QWidget(this);
    typographySection->setObjectName(QStringLiteral("style.typography"));
    // Children without a font of their own inherit this one; the smaller captions set theirs
    // explicitly.
    typographySection->setFont(ExportViewStyle::font(11));
    plateSection = new QWidget(this);
    plateSection->setObjectName(QStringLiteral("style.plate"));
    plateSection->setFont(ExportViewStyle::font(11));
    column->addWidget(typographySection);
    column->addWidget(plateSection);
    buildTypography();
    buildPlate();
    // Needs every widget of both sections, so it comes after both builders. It passes the members
    // themselves, so setValues() must tolerate arguments that alias `shown` and `sample`. No
    // callback is set yet, so nothing can reach a host from here.
    setValues(shown, shownWidth, sample);
}

StyleEditor::~StyleEditor() {
    // The popup is a child of the editor and would otherwise go only in QWidget's destructor, when
    // the members used here and by its selection callback are already gone.
    closeFonts();
}

// ---------------------------------------------------------------------------------------------
// Typography

void StyleEditor::buildTypography() {
    // Rows are added from top to bottom, and this order is what the user sees. Most values set
    // here are placeholders until setValues() runs.
    QWidget* owner = typographySection;
    auto* column = bareColumn(owner, sectionSpacing);

    auto* fontRow = bareRow();
    fontRow->setSpacing(8);
    font = new QPushButton(owner);
    font->setObjectName(QStringLiteral("style.font"));
    font->setAccessibleName(options.fontButtonLabel);
    // Ignoring the width hint lets the button take whatever the row leaves, so a long font name
    // cannot widen the panel.
    font->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The name and the chevron are labels laid out inside the button. Both let mouse events
    // through, otherwise a click on them would not press the button.
    auto* fontLabel = new QHBoxLayout(font);
    fontLabel->setContentsMargins(8, 0, 8, 0);
    fontLabel->setSpacing(options.fontButtonGap);
    fontName = new QLabel(font);
    fontName->setObjectName(QStringLiteral("style.fontName"));
    fontName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fontName->setAttribute(Qt::WA_TransparentForMouseEvents);
    fontLabel->addWidget(fontName, 1);
    auto* chevron = new QLabel(font);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron->setPixmap(SymbolIcons::pixmap(QStringLiteral("chevron.up.chevron.down"), QSizeF(9, 9),
                                           EditorTheme::primary(), devicePixelRatioF()));
    fontLabel->addWidget(chevron);
    // The button has no text of its own and its size hint does not count the labels inside it, so
    // the height is set here, equal to that of the trait buttons.
    font->setMinimumHeight(28);
    // The room for the name changes with the button's width; eventFilter() then shortens the name
    // again.
    font->installEventFilter(this);
    connect(font, &QPushButton::clicked, this, [this] { openFonts(); });
    fontRow->addWidget(font, 1);

    textColor =
        new EditorColorButton(options.textColorInTraitRow ? QStringLiteral("Цвет текста")
                                                          : QStringLiteral("Основной цвет текста"),
                              shown.textColor, owner);
    textColor->setObjectName(QStringLiteral("style.textColor"));
    textColor->editing = [this](bool began) { editing(began); };
    // In the trait row, opening the picker tells the host nothing. Beside the font button, the
    // host first hears that the text colour is opening and only then is asked to end text entry,
    // so it can still see what was being edited.
    textColor->opening = [this] {
        if (options.textColorInTraitRow)
            return;
        if (onTextColorOpening)
            onTextColorOpening();
        if (onFinishEntry)
            onFinishEntry();
    };
    // Beside the font button the colour goes to the host's handler when there is one, as the host
    // decides what the button stands for. In the trait row that handler is ignored and the style's
    // own text colour is edited.
    textColor->changed = [this](const VideoRGBA& color) {
        if (onTextColorChange && !options.textColorInTraitRow)
            onTextColorChange(color);
        else
            edit([&](VideoTextStyle& style) { style.textColor = color; });
    };
    // The button is created in either case, so textColorButton() is valid for both kinds of
    // editor; only its place differs.
    if (!options.textColorInTraitRow)
        fontRow->addWidget(textColor);
    column->addLayout(fontRow);

    fontWarning = new QWidget(owner);
    fontWarning->setObjectName(QStringLiteral("style.fontWarning"));
    auto* warningRow = new QHBoxLayout(fontWarning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(5);
    auto* warningIcon = new QLabel(fontWarning);
    warningIcon->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle"),
                                               QSizeF(10, 10), EditorTheme::systemOrange(),
                                               devicePixelRatioF()));
    warningRow->addWidget(warningIcon, 0, Qt::AlignTop);
    fontWarningText = new QLabel(fontWarning);
    fontWarningText->setObjectName(QStringLiteral("style.fontWarningText"));
    fontWarningText->setWordWrap(true);
    fontWarningText->setFont(ExportViewStyle::font(10));
    fontWarningText->setStyleSheet(ExportViewStyle::textColor(EditorTheme::systemOrange()));
    // With wrapping on and the width hint ignored, a long font name makes the warning taller
    // rather than the panel wider.
    fontWarningText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    warningRow->addWidget(fontWarningText, 1);
    column->addWidget(fontWarning);

    auto* traitRow = bareRow();
    traitRow->setSpacing(4);
    plain = new QPushButton(QStringLiteral("Обычный"), owner);
    plain->setObjectName(QStringLiteral("style.plain"));
    plain->setFont(ExportViewStyle::font(10));
    plain->setFixedSize(70, 28);
    if (!options.plainToolTip.isEmpty())
        plain->setToolTip(options.plainToolTip);
    // Clears bold and italic in one edit and leaves underline and strikethrough alone. setValues()
    // lights this button by the same rule: neither bold nor italic.
    connect(plain, &QPushButton::clicked, this, [this] {
        edit([](VideoTextStyle& style) {
            style.bold = false;
            style.italic = false;
        });
    });
    traitRow->addWidget(plain);
    traitRow->addWidget(traitButton(QStringLiteral("bold"), QStringLiteral("Жирный"),
                                    &VideoTextStyle::bold, owner));
    traitRow->addWidget(traitButton(QStringLiteral("italic"), QStringLiteral("Курсив"),
                                    &VideoTextStyle::italic, owner));
    traitRow->addWidget(traitButton(QStringLiteral("underline"), QStringLiteral("Подчёркнутый"),
                                    &VideoTextStyle::underline, owner));
    traitRow->addWidget(traitButton(QStringLiteral("strikethrough"), QStringLiteral("Зачёркнутый"),
                                    &VideoTextStyle::strikethrough, owner));
    if (options.textColorInTraitRow)
        traitRow->addWidget(textColor);
    traitRow->addStretch(1);
    column->addLayout(traitRow);

    const QString noSymbol;
    // Font sizes run from 4 to 400 in steps of 1, shown as stored (scale 1, no unit).
    size = valueRow(QStringLiteral("Размер"),
                    options.valueRowSymbols ? QStringLiteral("textformat.size") : noSymbol, 4, 400,
                    1, QString(), 1, owner);
    size->setObjectName(QStringLiteral("style.size"));
    if (!options.sizeToolTip.isEmpty())
        size->setToolTip(options.sizeToolTip);
    size->onChange = [this](double value) {
        edit([value](VideoTextStyle& style) { style.fontSize = value; });
    };
    column->addWidget(size);

    // The stored width is a fraction from 0.01 to 1. The scale of 100 and the percent unit are for
    // display, so 0.8 stands for 80 % and one step for 1 %.
    width = valueRow(options.widthTitle, QStringLiteral("arrow.left.and.right"), 0.01, 1, 0.01,
                     QStringLiteral("%"), 100, owner);
    width->setObjectName(QStringLiteral("style.width"));
    if (!options.widthLabel.isEmpty())
        width->setAccessibleName(options.widthLabel);
    // The block width is not part of VideoTextStyle, so it bypasses edit() and has its own
    // callback. The floor of 0.01 repeats the row's lower bound, so the host never gets a zero or
    // negative width.
    width->onChange = [this](double value) {
        if (onWidthChange)
            onWidthChange(std::max(value, 0.01));
    };
    column->addWidget(width);

    blockOpacity =
        valueRow(QStringLiteral("Непрозрачность блока"), QStringLiteral("circle.lefthalf.filled"),
                 0, 1, 0.01, QStringLiteral("%"), 100, owner);
    blockOpacity->setObjectName(QStringLiteral("style.blockOpacity"));
    blockOpacity->onChange = [this](double value) {
        edit([value](VideoTextStyle& style) { style.blockOpacity = value; });
    };
    column->addWidget(blockOpacity);

    // This column and the next stay empty here; the host fills them through transformSlot() and
    // foregroundSlot().
    transformColumn = new QVBoxLayout;
    transformColumn->setContentsMargins(0, 0, 0, 0);
    transformColumn->setSpacing(sectionSpacing);
    column->addLayout(transformColumn);
    foregroundColumn = new QVBoxLayout;
    foregroundColumn->setContentsMargins(0, 0, 0, 0);
    foregroundColumn->setSpacing(sectionSpacing);
    column->addLayout(foregroundColumn);
}

// Makes one on/off button for the boolean style member that `field` points to and records the pair
// in `traits`, from which setValues() refreshes it. The symbol name also forms the object name, so
// "bold" gives "style.bold"; changing a symbol changes that name too.
QToolButton* StyleEditor::traitButton(const QString& symbol, const QString& label,
                                      bool VideoTextStyle::*field, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("style.") + symbol);
    button->setFixedSize(32, 28);
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setCheckable(options.traitsReportSelected);
    button->setIconSize(QSize(12, 12));
    button->setIcon(QIcon(
        SymbolIcons::pixmap(symbol, QSizeF(12, 12), EditorTheme::primary(), devicePixelRatioF())));
    // A checkable button sends the state it has just taken, so setValues() must block its signals
    // when it checks it.
    if (button->isCheckable()) {
        // The checked state is the trait: a click, Space and an assistive toggle set it alike.
        connect(button, &QToolButton::toggled, this, [this, field](bool on) {
            edit([field, on](VideoTextStyle& style) { style.*field = on; });
        });
    } else {
        // Without a checked state the click flips the value in the style the host passes in, not
        // the one in `shown`. The button's look changes only when the host calls setValues()
        // again.
        connect(button, &QToolButton::clicked, this, [this, field] {
            edit([field](VideoTextStyle& style) { style.*field = !(style.*field); });
        });
    }
    traits.emplace_back(button, field);
    return button;
}

// Common set-up for the single-value rows: whole numbers on display and gesture reports through
// editing(). The row starts at its lower bound until setValues() gives it a value, and the caller
// still has to set onChange.
FilledValueControl* StyleEditor::valueRow(const QString& title, const QString& symbol, double lower,
                                          double upper, double step, const QString& unit,
                                          double scale, QWidget* parent) {
    FilledValueControl::Parameters parameters;
    parameters.title = title;
    if (!symbol.isEmpty())
        parameters.symbol = symbol;
    parameters.lower = lower;
    parameters.upper = upper;
    parameters.value = lower;
    parameters.step = step;
    parameters.unit = unit;
    parameters.scale = scale;
    parameters.decimals = 0;
    auto* row = new FilledValueControl(parameters, parent);
    row->setAccessibleName(title);
    row->onEditingChanged = [this](bool began) { editing(began); };
    return row;
}

// ---------------------------------------------------------------------------------------------
// Plate

void StyleEditor::buildPlate() {
    // Everything below the checkbox lives in `plateRows`, so setValues() can hide all of it at
    // once when the plate is off.
    QWidget* owner = plateSection;
    auto* column = bareColumn(owner, sectionSpacing);
    column->addWidget(new EditorDivider(owner));

    plateEnabled = new QCheckBox(options.plateToggleTitle, owner);
    plateEnabled->setObjectName(QStringLiteral("style.plateEnabled"));
    // toggled also fires when code changes the box, which is why setValues() blocks it.
    connect(plateEnabled, &QCheckBox::toggled, this, [this](bool on) {
        edit([on](VideoTextStyle& style) { style.backgroundEnabled = on; });
    });
    column->addWidget(plateEnabled);

    plateRows = new QWidget(owner);
    plateRows->setObjectName(QStringLiteral("style.plateRows"));
    auto* rows = bareColumn(plateRows, sectionSpacing);
    column->addWidget(plateRows);

    auto* kindRow = bareRow();
    kindRow->setSpacing(8);
    kindRow->addWidget(new QLabel(QStringLiteral("Подложка"), plateRows));
    // Segment 0 is colour and segment 1 is glass. setValues() uses the same numbering, so the
    // titles, this mapping and that call must change together.
    plateKind = new SegmentedPicker(
        {QStringLiteral("Цвет"), QStringLiteral("Стекло")},
        [this](int index) {
            const VideoTextBackgroundMode mode =
                index == 1 ? VideoTextBackgroundMode::blur : VideoTextBackgroundMode::color;
            edit([mode](VideoTextStyle& style) { style.backgroundMode = mode; });
        },
        plateRows);
    plateKind->setObjectName(QStringLiteral("style.plateKind"));
    if (!options.plateKindLabel.isEmpty())
        plateKind->setAccessibleName(options.plateKindLabel);
    kindRow->addWidget(plateKind, 1);
    rows->addLayout(kindRow);

    auto* colorRow = bareRow();
    plateColorCaption = new QLabel(QStringLiteral("Цвет плашки"), plateRows);
    plateColorCaption->setObjectName(QStringLiteral("style.plateColorCaption"));
    colorRow->addWidget(plateColorCaption);
    colorRow->addStretch(1);
    plateColor =
        new EditorColorButton(QStringLiteral("Цвет плашки"), shown.backgroundColor, plateRows);
    plateColor->setObjectName(QStringLiteral("style.plateColor"));
    plateColor->editing = [this](bool began) { editing(began); };
    plateColor->opening = [this] {
        if (!options.plateColorFollowsCaption && onFinishEntry)
            onFinishEntry();
    };
    plateColor->changed = [this](const VideoRGBA& color) {
        edit([&](VideoTextStyle& style) { style.backgroundColor = color; });
    };
    colorRow->addWidget(plateColor);
    rows->addLayout(colorRow);

    plateBlur = valueRow(QStringLiteral("Размытие фона"),
                         options.valueRowSymbols ? QStringLiteral("drop.halffull") : QString(), 0,
                         60, 1, QString(), 1, plateRows);
    plateBlur->setObjectName(QStringLiteral("style.plateBlur"));
    plateBlur->onChange = [this](double value) {
        edit([value](VideoTextStyle& style) { style.backgroundBlurRadius = value; });
    };
    plateOpacity = valueRow(QStringLiteral("Непрозрачность плашки"), options.plateOpacitySymbol, 0,
                            1, 0.01, QStringLiteral("%"), 100, plateRows);
    plateOpacity->setObjectName(QStringLiteral("style.plateOpacity"));
    plateOpacity->onChange = [this](double value) {
        edit([value](VideoTextStyle& style) { style.backgroundOpacity = value; });
    };
    // Both rows exist in either order, and setValues() fills both; only their place in the column
    // depends on the option.
    if (options.plateOpacityBeforeBlur) {
        rows->addWidget(plateOpacity);
        rows->addWidget(plateBlur);
    } else {
        rows->addWidget(plateBlur);
        rows->addWidget(plateOpacity);
    }

    PairedIconValueControl::Parameters paddings;
    paddings.title = QStringLiteral("Отступы плашки");
    paddings.firstTitle = QStringLiteral("Слева и справа");
    paddings.firstSymbol = QStringLiteral("arrow.left.and.right");
    paddings.firstLower = 0;
    paddings.firstUpper = 200;
    paddings.secondTitle = QStringLiteral("Сверху и снизу");
    paddings.secondSymbol = QStringLiteral("arrow.up.and.down");
    paddings.secondLower = 0;
    paddings.secondUpper = 200;
    paddings.step = 1;
    paddings.unit = QString();
    paddings.scale = 1;
    paddings.decimals = 0;
    platePadding = new PairedIconValueControl(paddings, plateRows);
    platePadding->setObjectName(QStringLiteral("style.platePadding"));
    // Both paddings share one gesture callback, while each side changes its own style member: left
    // and right the horizontal one, top and bottom the vertical one.
    platePadding->onEditingChanged = [this](bool began) { editing(began); };
    platePadding->onFirstChange = [this](double value) {
        edit([value](VideoTextStyle& style) { style.paddingHorizontal = value; });
    };
    platePadding->onSecondChange = [this](double value) {
        edit([value](VideoTextStyle& style) { style.paddingVertical = value; });
    };
    rows->addWidget(platePadding);

    cornerRadius =
        valueRow(QStringLiteral("Скругление"),
                 options.valueRowSymbols ? QStringLiteral("rectangle.roundedtop") : QString(), 0,
                 300, 1, QString(), 1, plateRows);
    cornerRadius->setObjectName(QStringLiteral("style.cornerRadius"));
    cornerRadius->onChange = [this](double value) {
        edit([value](VideoTextStyle& style) { style.cornerRadius = value; });
    };
    rows->addWidget(cornerRadius);
}

// ---------------------------------------------------------------------------------------------
// Values

void StyleEditor::setValues(const VideoTextStyle& style, double blockWidth, const QString& text) {
    // Stored first because refreshFontName() below reads `shown`, and openFonts() later takes its
    // font and sample from these copies.
    shown = style;
    shownWidth = blockWidth;
    sample = text;

    refreshFontName();
    // A style without a font name uses the system font and is never reported as missing; only a
    // name that the catalog cannot find shows the warning.
    const bool missing = style.fontName && !FontCatalog::shared().isAvailable(*style.fontName);
    fontWarning->setVisible(missing);
    if (missing)
        fontWarningText->setText(options.missingFontPrefix + *style.fontName);
    // Beside the font button the colour is left untouched, because there the host supplies it with
    // setTextColor().
    if (options.textColorInTraitRow)
        textColor->setValue(style.textColor);

    // Style sheets are costly to set again: only a button whose state changed gets its own.
    const auto fill = [](QWidget& button, bool on) {
        // The last state is kept as a dynamic property of the button. A new button has no such
        // property, so its first call always sets a sheet.
        const QVariant state(on);
        if (button.property("active") == state)
            return;
        button.setProperty("active", state);
        button.setStyleSheet(traitSheet(on));
    };
    fill(*plain, !style.bold && !style.italic);
    for (const auto& [button, field] : traits) {
        const bool on = style.*field;
        fill(*button, on);
        button->setAccessibleDescription(on ? QStringLiteral("Включено")
                                            : QStringLiteral("Выключено"));
        if (button->isCheckable()) {
            // Without the blocker, setChecked() would emit toggled and the style being shown would
            // return to the host as a user edit.
            const QSignalBlocker quiet(button);
            button->setChecked(on);
        }
    }
    size->setValue(style.fontSize);
    width->setValue(blockWidth);
    blockOpacity->setValue(style.blockOpacity);

    {
        // Blocked for the same reason as the checkable trait buttons; the scope ends the block
        // right after the change.
        const QSignalBlocker quiet(plateEnabled);
        plateEnabled->setChecked(style.backgroundEnabled);
    }
    plateRows->setVisible(style.backgroundEnabled);
    const bool glass = style.backgroundMode == VideoTextBackgroundMode::blur;
    plateKind->setCurrent(glass ? 1 : 0);
    // The caption above the rows follows the mode in both kinds of editor, the button's title only
    // when the option asks for it. For texts in glass mode the caption reads "Тонирование стекла"
    // while the button stays "Цвет плашки"; for overlays both read "Оттенок стекла".
    const QString caption = glass ? options.glassCaption : QStringLiteral("Цвет плашки");
    plateColorCaption->setText(caption);
    plateColor->setTitle(options.plateColorFollowsCaption ? caption
                                                          : QStringLiteral("Цвет плашки"));
    plateColor->setValue(style.backgroundColor);
    // Only glass has a blur, so the row is hidden for a plain colour, yet it still gets its value
    // and is right when it appears.
    plateBlur->setVisible(glass);
    plateBlur->setValue(style.backgroundBlurRadius);
    plateOpacity->setValue(style.backgroundOpacity);
    // Reads the control's present parameters and replaces just the two values, so titles, ranges
    // and step set in buildPlate() are kept.
    PairedIconValueControl::Parameters paddings = platePadding->parameters();
    paddings.first = style.paddingHorizontal;
    paddings.second = style.paddingVertical;
    platePadding->setParameters(paddings);
    cornerRadius->setValue(style.cornerRadius);
}

// Meant for the button beside the font button. In the trait row the next setValues() would replace
// the colour given here.
void StyleEditor::setTextColor(const QString& title, const VideoRGBA& value) {
    textColor->setTitle(title);
    textColor->setValue(value);
}

// The parameter hides the member label of the same name; being static, the function uses no editor
// state. A family "Sans" gives "Sans" with the style "book", as case is ignored, and "Sans Bold
// Italic" with the style "Bold Italic".
QString StyleEditor::fontDisplayName(const std::optional<QString>& fontName) {
    if (!fontName)
        return QStringLiteral("Системный шрифт");
    const FontCatalog::Face* face = FontCatalog::shared().face(*fontName);
    if (!face)
        return *fontName;
    if (face->style.isEmpty() || regularStyles.contains(face->style, Qt::CaseInsensitive))
        return face->family;
    return face->family + QLatin1Char(' ') + face->style;
}

void StyleEditor::refreshFontName() {
    fullFontName = fontDisplayName(shown.fontName);
    fontName->setToolTip(fullFontName);
    // A label squeezed to almost nothing still counts as 20 pixels wide, so the shortening never
    // works with a zero width.
    const int room = std::max(fontName->width(), 20);
    // Cut in the middle, the name keeps both the start of the family and the style at its end; the
    // tooltip holds it in full.
    fontName->setText(fontName->fontMetrics().elidedText(fullFontName, Qt::ElideMiddle, room));
}

bool StyleEditor::eventFilter(QObject* watched, QEvent* event) {
    // Only watches: the event goes on to the base class, so the button still handles its own
    // resize.
    if (watched == font && event->type() == QEvent::Resize)
        refreshFontName();
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Edits

void StyleEditor::edit(const std::function<void(VideoTextStyle&)>& change) {
    // Without a host callback the edit is dropped. Some changes hold the picked colour or font
    // name by reference, so the host must apply the function during this call and not keep it for
    // later.
    if (onStyleEdit)
        onStyleEdit(change);
}

void StyleEditor::editing(bool began) {
    if (onEditingChanged)
        onEditingChanged(began);
}

void StyleEditor::openFonts() {
    // Comes before the picker is built: if the host stores the text and calls setValues() in
    // reply, the list opens with the new font and sample.
    if (onFinishEntry)
        onFinishEntry();
    closeFonts();
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("style.fontPopup"));
    popup->setAccessibleName(options.fontButtonLabel);
    // A popup closes itself on Escape or on a click outside, without passing through closeFonts().
    // Deleting it on close then clears both QPointers, so showsFonts() turns false in that case
    // too.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(0, 0, 0, 0);
    auto* picker = new FontPicker(shown.fontName, sample, options.picker, popup);
    // The edit is sent first and the list closed after it, since the name is passed by reference
    // from the picker that closing will destroy.
    picker->onSelect = [this](const std::optional<QString>& name) {
        edit([&](VideoTextStyle& style) { style.fontName = name; });
        closeFonts();
    };
    column->addWidget(picker);
    fontPopup = popup;
    openPicker = picker;
    // The position below depends on the popup's size, so the size must be settled first.
    popup->adjustSize();
    // Hangs from the button, its trailing edge at the button's trailing edge.
    const QPoint corner = font->mapToGlobal(QPoint(font->width(), font->height()));
    // With the button's right edge at 500 and a popup 300 wide, the popup starts at 200, with a
    // gap of 2 pixels under the button.
    QPoint at(corner.x() - popup->width(), corner.y() + 2);
    // Above the button when the screen has no room below it.
    if (const QScreen* screen = font->screen()) {
        const QRect room = screen->availableGeometry();
        // For a button 28 high with its bottom at 900, a popup 400 high would end at 1302. If the
        // screen ends at 1000, it moves to 900 - 28 - 2 - 400 = 470 and ends just above the
        // button. It never starts above the top of the available area.
        if (at.y() + popup->height() > room.bottom())
            at.setY(std::max(room.top(), corner.y() - font->height() - 2 - popup->height()));
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // requires. A popup wider than the screen therefore starts at the left edge.
        at.setX(
            std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - popup->width())));
    }
    popup->move(at);
    popup->show();
    // The keyboard starts in the search field; Tab goes on to the system font and the list,
    // whose arrow keys move between families and Return picks one; Escape closes.
    picker->findChild<QLineEdit*>(QStringLiteral("fontPicker.search"))
        ->setFocus(Qt::PopupFocusReason);
}

void StyleEditor::closeFonts() {
    if (fontPopup) {
        // The members are cleared before close(), so showsFonts() is false at once and a nested
        // call finds nothing to close. Qt deletes a widget closed this way later, from the event
        // loop, which lets the picker's own selection callback call this and still return into a
        // live picker.
        QWidget* popup = fontPopup;
        fontPopup = nullptr;
        openPicker = nullptr;
        popup->close();
    }
}

} // namespace morvane
