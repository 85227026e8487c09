/*
 * Lets a rectangle on a still image be edited by canvas, number fields and buttons, along with a
 * fit mode and a zoom. Three members hold the draft: rect, fitMode and zoomValue. A handler
 * changes the draft and then reaches refresh(), directly or through setSource(), which writes it
 * back into the controls, so that they agree however the change came in. While that happens
 * isShowing is true, and the zoom and number handlers ignore what they receive. The session
 * supplies the starting values and those for a reset; onApply receives the finished draft.
 */
#include "reframe/views/SmartPanelEditor.h"

#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"
#include "controls/PairedIconValueControl.h"
#include "controls/SegmentedPicker.h"
#include "core/TimecodeFormatter.h"
#include "reframe/SmartCropDraftGeometry.h"
#include "reframe/views/ReframeViewStyle.h"
#include "reframe/views/SmartCropCanvas.h"
#include "reframe/views/SmartPanelResultPreview.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

namespace morvane {

namespace {

namespace Style = ReframeViewStyle;

constexpr std::array fitModes{SmartFitMode::fill, SmartFitMode::fit};

QRectF toRect(const SubjectBox& box) {
    return {box.x, box.y, box.width, box.height};
}

// A caption over a column: 10 points, semibold, spaced 1, secondary.
QLabel* columnCaption(const QString& text, QWidget* parent) {
    QLabel* label = Style::label(text, 10, EditorTheme::secondary(), parent);
    QFont font = ExportViewStyle::font(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    label->setFont(font);
    return label;
}

} // namespace

// The initializers of rect, fitMode and zoomValue read the member session, not the parameter,
// which has been moved from by then. This relies on session being declared before them in the
// class, as members are initialized in order of declaration.
SmartPanelEditor::SmartPanelEditor(SmartPanelEditSession editSession, bool blurArea,
                                   Apply applyAction, std::function<void()> cancelAction,
                                   QWidget* parent)
    : QDialog(parent), session(std::move(editSession)), editsBlurArea(blurArea),
      onApply(std::move(applyAction)), onCancel(std::move(cancelAction)), rect(session.source()),
      fitMode(session.fit()), zoomValue(session.zoom()) {
    setObjectName(QStringLiteral("smartPanelEditor"));
    setWindowTitle(editsBlurArea ? QStringLiteral("Область коррекции на вставке")
                                 : session.title.value_or(QStringLiteral("Кадрирование блока")));
    QVBoxLayout* column = Style::sheetColumn(*this, editsBlurArea ? 720 : 900, 22, 15);

    auto* header = new QHBoxLayout;
    QWidget* title = ExportViewStyle::symbolLabel(
        editsBlurArea ? QStringLiteral("viewfinder") : QStringLiteral("crop"), windowTitle(), 15,
        EditorTheme::primary(), QFont::DemiBold, this);
    header->addWidget(title, 1);
    frameTime = Style::label(TimecodeFormatter::string(session.time, true), 11,
                             EditorTheme::secondary(), this);
    frameTime->setFont(ExportViewStyle::monospacedFont(11));
    header->addWidget(frameTime);
    column->addLayout(header);
    column->addWidget(ExportViewStyle::note(
        editsBlurArea
            ? QStringLiteral("Переместите рамку на исходном кадре вставки или потяните за её углы.")
            : QStringLiteral("Переместите рамку или потяните за её углы. Изменения применятся к "
                             "этому блоку ") +
                  session.scopeDescription + u'.',
        12, this));

    auto* pictures = new QHBoxLayout;
    pictures->setSpacing(18);
    auto* sourceColumn = new QVBoxLayout;
    sourceColumn->setSpacing(8);
    sourceColumn->addWidget(columnCaption(QStringLiteral("ИСХОДНИК"), this));
    sourceCanvas = new SmartCropCanvas(session.image(), this);
    sourceCanvas->setFixedHeight(330);
    sourceCanvas->onChange = [this](const QRectF& changed) {
        setSource(SubjectBox::fromRect(changed));
    };
    // Unticking the box emits toggled, whose handler calls setDrawing(false), so the box and the
    // canvas leave drawing mode together. drawAgain is assigned further down, so this must not be
    // called before the constructor gets there.
    sourceCanvas->onDrawingEnded = [this] { drawAgain->setChecked(false); };
    sourceColumn->addWidget(sourceCanvas);
    auto* canvasRow = new QHBoxLayout;
    drawAgain = new QCheckBox(QStringLiteral("Выделить заново"), this);
    drawAgain->setObjectName(QStringLiteral("smartPanelEditor.drawAgain"));
    drawAgain->setFont(ExportViewStyle::font(11));
    connect(drawAgain, &QCheckBox::toggled, this,
            [this](bool on) { sourceCanvas->setDrawing(on); });
    canvasRow->addWidget(drawAgain);
    canvasRow->addStretch(1);
    wholeFrame = Style::button(QStringLiteral("Весь кадр"), {}, 11, this);
    wholeFrame->setObjectName(QStringLiteral("smartPanelEditor.wholeFrame"));
    // Push buttons in a dialog are auto-default, so a focused one would answer Return itself.
    // Turning this off here and on the reset, cancel and segment buttons keeps Return for the
    // apply button.
    wholeFrame->setAutoDefault(false);
    connect(wholeFrame, &QPushButton::clicked, this, [this] {
        // The zoom is set first because setSource() ends in refresh(), which then shows both new
        // values at once. The fit mode is kept.
        zoomValue = 1;
        setSource(SubjectBox{0, 0, 1, 1});
    });
    canvasRow->addWidget(wholeFrame);
    sourceColumn->addLayout(canvasRow);
    pictures->addLayout(sourceColumn, 1);
    // A correction area has no preview, fit picker, zoom field or explanation; their pointers stay
    // null, so code that uses them must test editsBlurArea first.
    if (!editsBlurArea) {
        auto* resultColumn = new QVBoxLayout;
        resultColumn->setSpacing(8);
        resultColumn->addWidget(columnCaption(QStringLiteral("БЛОК В РЕЗУЛЬТАТЕ"), this));
        preview = new SmartPanelResultPreview(session.image(), session.resultAspect, this);
        preview->setFixedSize(SmartPanelResultPreview::paneSize(session.resultAspect));
        resultColumn->addWidget(preview);
        resultColumn->addStretch(1);
        pictures->addLayout(resultColumn);
    }
    column->addLayout(pictures);

    if (!editsBlurArea) {
        auto* fillRow = new QHBoxLayout;
        fillRow->setSpacing(20);
        QStringList titles;
        for (const SmartFitMode mode : fitModes)
            titles << smartFitModeTitle(mode);
        fitChoice = new SegmentedPicker(
            titles,
            [this](int index) {
                fitMode = fitModes.at(std::size_t(index));
                refresh();
            },
            this);
        fitChoice->setAccessibleName(QStringLiteral("Способ заполнения блока"));
        fitChoice->setFixedWidth(270);
        for (int i = 0; i < int(fitModes.size()); ++i)
            fitChoice->segment(i).setAutoDefault(false);
        fillRow->addWidget(fitChoice);
        FilledValueControl::Parameters zoomParameters;
        zoomParameters.title = QStringLiteral("Масштаб");
        zoomParameters.symbol = QStringLiteral("plus.magnifyingglass");
        zoomParameters.lower = 1;
        zoomParameters.upper = 4;
        zoomParameters.step = 0.01;
        zoomParameters.scale = 100;
        zoomParameters.unit = QStringLiteral("%");
        zoomParameters.value = zoomValue;
        zoomField = new FilledValueControl(zoomParameters, this);
        zoomField->setAccessibleName(QStringLiteral("Масштаб блока"));
        zoomField->onChange = [this](double value) {
            // refresh() writes zoomValue into this field; a report arriving during that write is
            // dropped, since handling it would start refresh() again from inside itself.
            if (isShowing)
                return;
            zoomValue = value;
            refresh();
        };
        fillRow->addWidget(zoomField, 1);
        column->addLayout(fillRow);
    }

    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(16);
    PairedIconValueControl::Parameters place;
    place.title = QStringLiteral("Положение рамки");
    place.firstTitle = QStringLiteral("Рамка по горизонтали");
    place.firstSymbol = QStringLiteral("arrow.left.and.right");
    place.secondTitle = QStringLiteral("Рамка по вертикали");
    place.secondSymbol = QStringLiteral("arrow.up.and.down");
    place.step = 0.001;
    place.decimals = 1;
    position = new PairedIconValueControl(place, this);
    position->onFirstChange = [this](double value) { setField(&SubjectBox::x, value); };
    position->onSecondChange = [this](double value) { setField(&SubjectBox::y, value); };
    numbers->addWidget(position, 1);
    // Starts as a copy of the position parameters to share their step and decimals; the titles and
    // symbols are replaced.
    PairedIconValueControl::Parameters extent = place;
    extent.title = QStringLiteral("Размер рамки");
    extent.firstTitle = QStringLiteral("Ширина рамки");
    extent.firstSymbol = QStringLiteral("arrow.left.and.right.square");
    extent.secondTitle = QStringLiteral("Высота рамки");
    extent.secondSymbol = QStringLiteral("arrow.up.and.down.square");
    dimensions = new PairedIconValueControl(extent, this);
    dimensions->onFirstChange = [this](double value) { setField(&SubjectBox::width, value); };
    dimensions->onSecondChange = [this](double value) { setField(&SubjectBox::height, value); };
    numbers->addWidget(dimensions, 1);
    column->addLayout(numbers);

    if (!editsBlurArea) {
        explanation = ExportViewStyle::note({}, 11, this);
        column->addWidget(explanation);
    }

    auto* buttons = new QHBoxLayout;
    reset = Style::button(QStringLiteral("Сбросить правки"), {}, 13, this);
    reset->setObjectName(QStringLiteral("smartPanelEditor.reset"));
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, [this] {
        // Goes back to what the session supplies. Fit, zoom and the drawing box are put back
        // before setSource(), whose refresh() then shows the whole draft.
        fitMode = session.fit();
        zoomValue = session.zoom();
        drawAgain->setChecked(false);
        setSource(session.source());
    });
    buttons->addWidget(reset);
    buttons->addStretch(1);
    QPushButton* cancelButton = Style::button(QStringLiteral("Отмена"), {}, 13, this);
    cancelButton->setObjectName(QStringLiteral("smartPanelEditor.cancel"));
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, &SmartPanelEditor::reject);
    buttons->addWidget(cancelButton);
    confirm = Style::button(QStringLiteral("Применить"), {}, 13, this);
    confirm->setObjectName(QStringLiteral("smartPanelEditor.apply"));
    AccentButtonStyle::apply(*confirm);
    confirm->setDefault(true);
    connect(confirm, &QPushButton::clicked, this, [this] {
        // Repeats the test that enables the button, so an invalid rectangle isn't handed over
        // whatever triggers the click. The dialog isn't closed here.
        if (rect.isValid() && onApply)
            onApply(rect, fitMode, zoomValue);
    });
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    // Must be last: it dereferences the canvas, both number controls and the apply button, and
    // fills in the values and bounds left open above.
    refresh();
}

// The pointer to member lets all four number handlers share this method. The change is made on a
// copy and the complete rectangle is clamped, because a new width can push the right edge out of
// the frame even if x is untouched: x 0.6 with width 0.5 would end at 1.1.
void SmartPanelEditor::setField(double SubjectBox::*field, double value) {
    if (isShowing)
        return;
    SubjectBox changed = rect;
    changed.*field = value;
    setSource(SubjectBox::fromRect(SmartCropDraftGeometry::clamped(toRect(changed))));
}

void SmartPanelEditor::setSource(const SubjectBox& source) {
    rect = source;
    refresh();
}

// QDialog also calls this for Escape, so the button and the key both run onCancel. The callback
// runs first, while the dialog is still open.
void SmartPanelEditor::reject() {
    if (onCancel)
        onCancel();
    QDialog::reject();
}

void SmartPanelEditor::refresh() {
    isShowing = true;
    sourceCanvas->setSource(toRect(rect));
    PairedIconValueControl::Parameters place = position->parameters();
    place.first = rect.x;
    // The position can go only as far as the rectangle still fits: width 0.4 allows x up to 0.6.
    // max() stops a width slightly above 1 from giving a negative bound.
    place.firstUpper = std::max(0.0, 1 - rect.width);
    place.second = rect.y;
    place.secondUpper = std::max(0.0, 1 - rect.height);
    position->setParameters(place);
    PairedIconValueControl::Parameters extent = dimensions->parameters();
    extent.first = rect.width;
    extent.firstLower = SmartCropDraftGeometry::minimumDimension;
    // The room to the right of x: x 0.3 allows a width up to 0.7. Close to the edge 1 - x can fall
    // under the minimum, and max() then keeps the upper bound from dropping below the lower.
    extent.firstUpper = std::max(SmartCropDraftGeometry::minimumDimension, 1 - rect.x);
    extent.second = rect.height;
    extent.secondLower = SmartCropDraftGeometry::minimumDimension;
    extent.secondUpper = std::max(SmartCropDraftGeometry::minimumDimension, 1 - rect.y);
    dimensions->setParameters(extent);
    if (!editsBlurArea) {
        for (int i = 0; i < int(fitModes.size()); ++i)
            if (fitModes.at(std::size_t(i)) == fitMode)
                fitChoice->setCurrent(i);
        zoomField->setValue(zoomValue);
        explanation->setText(
            fitMode == SmartFitMode::fit
                ? QStringLiteral("Выбранная область вписывается целиком. При разных пропорциях "
                                 "остаются чёрные поля; масштаб увеличивает содержимое выбранной "
                                 "области.")
                : QStringLiteral("Блок заполняется полностью. Края выбранной области могут "
                                 "обрезаться по пропорциям блока."));
        // A temporary panel built from the draft; the destination comes from the session, as this
        // dialog doesn't edit it.
        SmartPanel shown;
        shown.title = QStringLiteral("Предпросмотр");
        shown.source = rect;
        shown.destination = session.destination;
        shown.fit = fitMode;
        shown.zoom = zoomValue;
        preview->setPanel(shown);
    }
    confirm->setEnabled(rect.isValid());
    // Cleared last, after all the setters above; an early return added to this method would leave
    // the zoom and number fields deaf to input.
    isShowing = false;
}

} // namespace morvane
