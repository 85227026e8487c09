/*
 * Shows a sheet on which the user marks a subject on one still frame, and hands the result to a
 * callback. The canvas turns mouse positions into frame fractions for SubjectSelectionState, and
 * the buttons and controls call that same state. Its `changed` callback leads to refresh(), which
 * brings the controls, the status line and the canvas up to date. Showing the sheet requests the
 * recognition. apply() passes the bounds and the selection to onApply and leaves closing to the
 * owner, while reject() closes the sheet and runs onCancel at most once.
 */
#include "foreground/views/VideoForegroundEditor.h"

#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"
#include "controls/SymbolIcons.h"
#include "reframe/FittedImageRect.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace morvane {

namespace {

using Tool = SubjectSelectionState::Tool;

// Ties a tool to the object name, caption and symbol of its button.
struct ToolLook {
    Tool tool;
    const char* name;
    QString title;
    QString symbol;
};

// The index in this table is also the index in `tools`. The loops in the constructor and in
// refresh() count to a literal 3, so a new entry needs both loops and the size of `tools` changed
// with it.
const ToolLook toolLooks[] = {
    {Tool::object, "foregroundEditor.tool.object", QStringLiteral("Предметы"),
     QStringLiteral("lasso")},
    {Tool::keep, "foregroundEditor.tool.keep", QStringLiteral("Кисть +"),
     QStringLiteral("paintbrush.pointed")},
    {Tool::erase, "foregroundEditor.tool.erase", QStringLiteral("Кисть \u2212"),
     QStringLiteral("eraser")},
};

// Writes a colour for a style sheet: channels as 0…255 and alpha as a fraction, so opaque white
// becomes "rgba(255, 255, 255, 1)".
QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

} // namespace

// The black canvas: the frame, the mask preview, the selection's bounds, the stroke being drawn
// and the drag surface over the displayed frame.
class VideoForegroundEditor::Canvas : public QWidget {
public:
    // The sheet is both the parent and the source of the state. Its `selection` must exist before
    // the first paint or mouse event, which the sheet's constructor ensures by creating it ahead
    // of the widgets.
    explicit Canvas(VideoForegroundEditor& sheet) : QWidget(&sheet), sheet(sheet) {
        setObjectName(QStringLiteral("foregroundEditor.canvas"));
        setAccessibleName(QStringLiteral("Обведите любой предмет или уточните выделение кистью"));
        setCursor(Qt::CrossCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // Computed from the present size on each call, so painting and mouse mapping use the same
    // rectangle and a point lands where it was clicked.
    QRectF frameRect() const {
        return displayedRect(QSizeF(size()), QSizeF(sheet.selection->image().size()));
    }

protected:
    // Paints from back to front: black ground, frame, mask preview, bounds, stroke. Overlay
    // positions are fractions scaled by the displayed rectangle, so nothing here depends on the
    // image's pixel size.
    void paintEvent(QPaintEvent*) override {
        const SubjectSelectionState& state = *sheet.selection;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(outline, Qt::black);
        const QRectF shown = frameRect();
        // Empty when the image or the canvas has no area; only the black ground is left then.
        if (shown.isEmpty())
            return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(shown, state.image());
        // The preview is stretched over the same rectangle as the frame, so the two line up even
        // if their pixel sizes differ. It is not drawn while recognition is switched off, even if
        // a mask is still held.
        if (state.recognitionEnabled() && state.mask())
            painter.drawImage(shown, *state.mask());
        // With the frame shown 800 wide from x = 0, bounds of x 0.25 and width 0.5 span 200 to
        // 600, and the half-pixel inset draws the line from 200.5 to 599.5.
        if (const std::optional<SubjectBox> bounds = state.selection().bounds()) {
            QPen dashed(EditorTheme::withOpacity(EditorTheme::accent(), 0.7), 1);
            dashed.setDashPattern({4, 3});
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
            // Inner border: half the line inside the rectangle.
            painter.drawRect(QRectF(shown.left() + shown.width() * bounds->x,
                                    shown.top() + shown.height() * bounds->y,
                                    shown.width() * bounds->width, shown.height() * bounds->height)
                                 .adjusted(0.5, 0.5, -0.5, -0.5));
        }
        const auto& points = state.points();
        // The stroke has points only during a drag; endDrag() empties it, and what it added then
        // shows through the bounds and the mask.
        if (!points.empty()) {
            QPainterPath path;
            const auto at = [&](const VideoObjectSelection::Point& point) {
                return QPointF(shown.left() + shown.width() * point.x,
                               shown.top() + shown.height() * point.y);
            };
            path.moveTo(at(points.front()));
            for (std::size_t index = 1; index < points.size(); ++index)
                path.lineTo(at(points[index]));
            // A lasso is drawn closed at every moment, with a straight edge from the latest point
            // back to the first. Brush strokes stay open.
            const bool lasso = state.tool() == Tool::object;
            if (lasso)
                path.closeSubpath();
            // The removing switch counts only for the lasso. It keeps its value while a brush is
            // chosen, so without the tool check the adding brush could be drawn in the removal
            // colour.
            const bool removes = state.tool() == Tool::erase || (lasso && state.removing());
            // The brush size is a radius given as a fraction of the shorter displayed side, hence
            // the doubling: 0.035 on a frame shown at 800×450 gives a pen 2 × 0.035 × 450 = 31.5
            // wide. The lasso line is 2 wide at any scale.
            const double width =
                lasso ? 2 : 2 * state.brushSize() * std::min(shown.width(), shown.height());
            QPen pen(removes ? EditorTheme::systemOrange() : EditorTheme::accent(), width,
                     Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // A path with a single point has no segment to stroke, so a plain click would be
            // invisible. drawPoint with the round cap gives a dot as wide as the pen.
            if (points.size() == 1)
                painter.drawPoint(at(points.front()));
            else
                painter.drawPath(path);
        }
    }

    // Starts a drag only for a left press on the displayed frame; a press in the black margins is
    // ignored. Passing the start twice stores a one-point stroke, so a click without movement
    // still counts.
    void mousePressEvent(QMouseEvent* event) override {
        const QRectF shown = frameRect();
        dragging = event->button() == Qt::LeftButton && shown.contains(event->position());
        if (!dragging)
            return;
        start = framePoint(shown, event->position());
        sheet.selection->drag(start, start);
    }

    // Qt keeps sending moves to the pressed widget when the pointer leaves it, so the fractions
    // may fall below 0 or above 1. They are passed on as they are.
    void mouseMoveEvent(QMouseEvent* event) override {
        if (dragging)
            sheet.selection->drag(start, framePoint(frameRect(), event->position()));
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!dragging || event->button() != Qt::LeftButton)
            return;
        dragging = false;
        sheet.selection->endDrag();
    }

private:
    VideoForegroundEditor& sheet;
    // Position of the press in frame fractions; meaningful only while `dragging` is true.
    QPointF start;
    bool dragging = false;
};

// Forwards to the constructor below with default options.
VideoForegroundEditor::VideoForegroundEditor(const VideoForegroundSetup& setup, Apply onApply,
                                             std::function<void()> onCancel, QWidget* parent)
    : VideoForegroundEditor(setup, std::move(onApply), std::move(onCancel), Options{}, parent) {}

// `options` is filled first, since the mask service, the starting selection and the captions are
// read from it. The widgets are children of the sheet, so Qt deletes them with it.
VideoForegroundEditor::VideoForegroundEditor(const VideoForegroundSetup& setup, Apply apply,
                                             std::function<void()> cancel, Options given,
                                             QWidget* parent)
    : QDialog(parent), options(std::move(given)), onApply(std::move(apply)),
      onCancel(std::move(cancel)) {
    // An empty function in the options selects the standard service.
    SubjectSelectionState::MaskService service =
        options.maskService ? options.maskService : SubjectSelectionState::standardMaskService();
    // Created before any widget: the brush control takes its first value from it, and the canvas
    // and refresh() read it.
    selection = std::make_unique<SubjectSelectionState>(
        setup.image(), SubjectSelectionState::startingSelection(setup, options.initialSelection),
        options.recognitionEnabled, std::move(service));

    setObjectName(QStringLiteral("VideoForegroundEditor"));
    setWindowTitle(options.title);
    setFixedSize(sheetWidth, sheetHeight);
    setAttribute(Qt::WA_StyledBackground);
    const QString accent = rgba(EditorTheme::accent());
    // The dots in the object names are escaped because an unescaped dot in a selector starts a
    // class name, and the rules would then miss these buttons.
    setStyleSheet(QStringLiteral(
                      "#VideoForegroundEditor { background: %1; } QLabel { color: %2; }"
                      " QCheckBox { color: %2; } QCheckBox::indicator:checked { background: %3; }"
                      " QPushButton#foregroundEditor\\.undo, QPushButton#foregroundEditor\\.redo,"
                      " QPushButton#foregroundEditor\\.clear, QPushButton#foregroundEditor\\.cancel"
                      " { color: %2; background: rgba(255, 255, 255, 0.08); border: 1px solid %4;"
                      " border-radius: 6px; padding: 4px 10px; }"
                      " QPushButton:disabled { color: rgba(255, 255, 255, 0.3); }")
                      .arg(rgba(EditorTheme::background()), rgba(EditorTheme::primary()), accent,
                           rgba(EditorTheme::line())));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);

    auto* title = new QLabel(options.title, this);
    title->setFont(ExportViewStyle::font(15, QFont::Bold));
    column->addWidget(title);
    column->addWidget(ExportViewStyle::note(options.detail, 12, this));

    auto* toolRow = new QHBoxLayout;
    toolRow->setSpacing(8);
    for (int index = 0; index < 3; ++index) {
        const ToolLook& look = toolLooks[index];
        auto* button = new QPushButton(look.title, this);
        button->setObjectName(QString::fromLatin1(look.name));
        button->setFont(ExportViewStyle::font(11, QFont::Medium));
        button->setMinimumHeight(30);
        // Buttons in a dialog are auto-default, so Enter would click the focused one. That is
        // turned off for the sheet's buttons because keyPressEvent() reserves Enter for applying.
        button->setAutoDefault(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this,
                [this, tool = look.tool] { selection->setTool(tool); });
        tools[index] = button;
        toolRow->addWidget(button, 1);
    }
    const auto iconButton = [this](const char* name, const QString& symbol, const QString& tip) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoDefault(false);
        button->setMinimumHeight(30);
        SymbolIcons::setButtonIcon(*button, symbol, QSizeF(14, 14), EditorTheme::primary());
        return button;
    };
    undoButton = iconButton("foregroundEditor.undo", QStringLiteral("arrow.uturn.backward"),
                            QStringLiteral("Отменить правку выделения"));
    connect(undoButton, &QPushButton::clicked, this, [this] { selection->undo(); });
    toolRow->addWidget(undoButton);
    redoButton = iconButton("foregroundEditor.redo", QStringLiteral("arrow.uturn.forward"),
                            QStringLiteral("Повторить правку выделения"));
    connect(redoButton, &QPushButton::clicked, this, [this] { selection->redo(); });
    toolRow->addWidget(redoButton);
    clearButton = new QPushButton(QStringLiteral("Очистить"), this);
    clearButton->setObjectName(QStringLiteral("foregroundEditor.clear"));
    clearButton->setFont(ExportViewStyle::font(11, QFont::Medium));
    clearButton->setMinimumHeight(30);
    clearButton->setAutoDefault(false);
    connect(clearButton, &QPushButton::clicked, this, [this] { selection->clear(); });
    toolRow->addWidget(clearButton);
    column->addLayout(toolRow);

    // The page order matters: page 0 is the lasso's switch and page 1 the brush size, and
    // refresh() selects them by these numbers.
    toolOptions = new QStackedWidget(this);
    toolOptions->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    removingSwitch = new QCheckBox(QStringLiteral("Убрать обведённый предмет из выбора"), this);
    removingSwitch->setObjectName(QStringLiteral("foregroundEditor.removing"));
    removingSwitch->setFont(ExportViewStyle::font(11));
    connect(removingSwitch, &QCheckBox::toggled, this,
            [this](bool on) { selection->setRemoving(on); });
    toolOptions->addWidget(removingSwitch);
    // The control works in percent and the state in fractions, so 0.035 is shown as 3.5. The
    // limits 0.5 and 15 are the state's 0.005 and 0.15 times 100; onChange divides by 100 on the
    // way back.
    brushSize =
        new FilledValueControl({QStringLiteral("Размер кисти"), selection->brushSize() * 100, 0.5,
                                15, 0.5, QStringLiteral("paintbrush"), QStringLiteral("%"), 1, 1},
                               this);
    brushSize->setObjectName(QStringLiteral("foregroundEditor.brushSize"));
    brushSize->setFixedHeight(30);
    brushSize->onChange = [this](double value) { selection->setBrushSize(value / 100); };
    toolOptions->addWidget(brushSize);
    // The same height for both pages, so changing the tool does not resize the canvas and move the
    // frame under the pointer.
    toolOptions->setFixedHeight(30);
    column->addWidget(toolOptions);

    // The stretch gives the canvas the height that the other rows leave in the fixed-size sheet.
    canvasView = new Canvas(*this);
    column->addWidget(canvasView, 1);

    auto* note = ExportViewStyle::note(
        QStringLiteral("Кисть перемещается с отслеживаемой рамкой. Для отдельно движущихся "
                       "предметов создавайте отдельные эффекты."),
        10, this);
    column->addWidget(note);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    spinner = new QProgressBar(this);
    // An empty range makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(24, 6);
    bottom->addWidget(spinner);
    statusIcon = new QLabel(this);
    statusIcon->setFixedSize(16, 16);
    bottom->addWidget(statusIcon);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("foregroundEditor.status"));
    status->setFont(ExportViewStyle::font(12));
    bottom->addWidget(status);
    bottom->addStretch(1);
    auto* cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    cancelButton->setObjectName(QStringLiteral("foregroundEditor.cancel"));
    cancelButton->setAutoDefault(false);
    // Goes through reject(), the same path as Escape, so both ways of cancelling run onCancel.
    connect(cancelButton, &QPushButton::clicked, this, &VideoForegroundEditor::reject);
    bottom->addWidget(cancelButton);
    applying = new QPushButton(options.actionTitle, this);
    applying->setObjectName(QStringLiteral("foregroundEditor.apply"));
    applying->setAutoDefault(false);
    AccentButtonStyle::apply(*applying);
    connect(applying, &QPushButton::clicked, this, &VideoForegroundEditor::apply);
    bottom->addWidget(applying);
    column->addLayout(bottom);

    errorLabel = ExportViewStyle::note({}, 11, this);
    errorLabel->setObjectName(QStringLiteral("foregroundEditor.error"));
    // Room for two lines of text: in a sheet of fixed height a longer message would otherwise take
    // its space from the canvas.
    errorLabel->setMaximumHeight(errorLabel->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(errorLabel);

    // Connected only now, because refresh() dereferences the widgets created above. The direct
    // call then sets their first state.
    selection->changed = [this] { refresh(); };
    refresh();
}

// The body runs before the members are destroyed, so `selection` can still be reached here.
VideoForegroundEditor::~VideoForegroundEditor() {
    // The state goes first; its recognition must not call back into a half-destroyed sheet.
    selection->changed = nullptr;
}

// The early return also keeps a zero image height out of the division. A 1920×1080 image is fitted
// by its ratio of about 1.78.
QRectF VideoForegroundEditor::displayedRect(QSizeF canvas, QSizeF image) {
    if (image.isEmpty() || canvas.isEmpty())
        return {};
    return fittedImageRect(canvas, image.width() / image.height());
}

// The inverse of the mapping in paintEvent(). In a frame shown at (0, 25) with size 800×450, the
// point (400, 250) becomes (0.5, 0.5). Results are not clamped, and an empty rectangle gives (0,
// 0) instead of a division by zero.
QPointF VideoForegroundEditor::framePoint(const QRectF& displayed, QPointF point) {
    if (displayed.isEmpty())
        return {};
    return {(point.x() - displayed.left()) / displayed.width(),
            (point.y() - displayed.top()) / displayed.height()};
}

// The order of the tests decides the line. Recognition being off comes first, because the state
// starts out as analysing and would otherwise claim to refine a selection while the frame is still
// being opened. The last two values of a Status are the spinner and the accent colour.
VideoForegroundEditor::Status VideoForegroundEditor::statusFor(const SubjectSelectionState& state,
                                                               bool hasRecognitionError) {
    if (!state.recognitionEnabled()) {
        if (hasRecognitionError)
            return {QStringLiteral("exclamationmark.triangle"),
                    QStringLiteral("Не удалось открыть кадр"), false, false};
        return {{}, QStringLiteral("Открываю выбранный кадр…"), true, false};
    }
    if (state.analyzing())
        return {{}, QStringLiteral("Уточняю выделение…"), true, false};
    if (state.recognized())
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Выделение готово"), false,
                true};
    return {QStringLiteral("lasso"), QStringLiteral("Обведите предмет или добавьте его кистью"),
            false, false};
}

// Rewrites the widgets from the state and the options; it may run at any time and any number of
// times. Setters that report back to the state are called only when the value differs.
void VideoForegroundEditor::refresh() {
    const SubjectSelectionState& state = *selection;
    for (int index = 0; index < 3; ++index) {
        const bool chosen = toolLooks[index].tool == state.tool();
        const QColor text = chosen ? QColor(Qt::black) : EditorTheme::primary();
        tools[index]->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: none;"
                           " border-radius: 7px; padding: 0 8px; }")
                .arg(rgba(text), chosen ? rgba(EditorTheme::accent())
                                        : QStringLiteral("rgba(255, 255, 255, 0.06)")));
        SymbolIcons::setButtonIcon(*tools[index], toolLooks[index].symbol, QSizeF(13, 13), text);
    }
    undoButton->setEnabled(state.canUndo());
    redoButton->setEnabled(state.canRedo());
    clearButton->setEnabled(state.canClear());
    // Both brushes share the size page; only the lasso has the switch.
    toolOptions->setCurrentIndex(state.tool() == Tool::object ? 0 : 1);
    // setChecked() emits toggled, which calls setRemoving() with the value the state already
    // holds. The comparison keeps that from going round again.
    if (removingSwitch->isChecked() != state.removing())
        removingSwitch->setChecked(state.removing());
    if (brushSize->value() != state.brushSize() * 100)
        brushSize->setValue(state.brushSize() * 100);

    const Status line = statusFor(state, options.recognitionError.has_value());
    // Accent marks the finished selection. A line without a symbol is one in progress and stays
    // neutral; what remains, the failure and the prompt to outline something, is orange.
    const QColor colour = line.accent             ? EditorTheme::accent()
                          : line.symbol.isEmpty() ? EditorTheme::primary()
                                                  : EditorTheme::systemOrange();
    spinner->setVisible(line.spinner);
    statusIcon->setVisible(!line.symbol.isEmpty());
    if (!line.symbol.isEmpty())
        statusIcon->setPixmap(
            SymbolIcons::pixmap(line.symbol, QSizeF(14, 14), colour, devicePixelRatioF()));
    status->setText(line.text);
    status->setStyleSheet(ExportViewStyle::textColor(colour));
    // Needs both a usable result in the state and the caller's permission; apply() tests the same
    // condition again.
    applying->setEnabled(state.canApply(options.canApply));
    errorLabel->setText(state.analysisError().value_or(QString()));
    errorLabel->setVisible(state.analysisError().has_value());
    // Only schedules a repaint, so several changes before the next paint cost one.
    canvasView->update();
}

// The options are stored before the state is told, because setRecognitionEnabled() can lead
// straight into refresh(), which reads them. The closing refresh() covers a call that changes only
// the permission or the error.
void VideoForegroundEditor::setAvailability(bool canApply, bool recognitionEnabled,
                                            std::optional<QString> recognitionError) {
    options.canApply = canApply;
    options.recognitionEnabled = recognitionEnabled;
    options.recognitionError = std::move(recognitionError);
    // Refreshes through `changed` when the recognition switches; otherwise here.
    selection->setRecognitionEnabled(recognitionEnabled);
    refresh();
}

// Can be reached by the button and by Enter. Even when applying is allowed, application() yields
// nothing if the selection has no bounds or is not valid once re-expressed; the sheet then stays
// as it is.
void VideoForegroundEditor::apply() {
    if (!selection->canApply(options.canApply))
        return;
    const auto chosen = selection->application();
    if (!chosen || !onApply)
        return;
    onApply(chosen->first, chosen->second);
}

void VideoForegroundEditor::reject() {
    // Escape and "Отмена": the owner clears the set-up, which closes the sheet.
    QDialog::reject();
    // The callback is moved out before it runs, so a second reject(), even one made from inside
    // it, finds nothing to call. No member is used after the call.
    if (onCancel)
        std::exchange(onCancel, nullptr)();
}

// Enter is consumed even while applying is disabled, so QDialog never acts on it. Other keys go to
// QDialog, whose handling of Escape ends in reject().
void VideoForegroundEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (applying->isEnabled())
            apply();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Requested here rather than in the constructor, once the sheet is being shown. recognize() does
// not start a second run for a revision that is already being processed.
void VideoForegroundEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    selection->recognize();
}

} // namespace morvane
