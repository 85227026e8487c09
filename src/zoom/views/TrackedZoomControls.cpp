/*
 * Shows and edits the object tracking of one zoom, keeping only its id and reading the zoom afresh
 * from the model whenever it is needed. The buttons either drive the analysis object or send zoom
 * commands. Notifications from the model and the analysis lead back to refresh, which sets
 * visibility, values and the set-up sheet from what is stored now. The widgets are built once and
 * afterwards only shown, hidden, enabled or updated.
 */
#include "zoom/views/TrackedZoomControls.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/InspectorNotice.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/PairedIconValueControl.h"
#include "controls/SymbolIcons.h"
#include "document/FeatureTable.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "platform/NotificationCenter.h"
#include "zoom/editing/TrackedZoomEditor.h"
#include "zoom/editing/VideoAutoZoomEditing.h"
#include "zoom/views/TrackedZoomSetupView.h"

#include <QCheckBox>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

QPushButton* borderedButton(const QString& title, const QString& symbol, const QString& name,
                            QWidget* parent, const QColor& color = EditorTheme::secondary()) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFont(ExportViewStyle::font(11));
    // The desktop's button look; only a warning button takes a colour of its own.
    if (color != EditorTheme::secondary())
        button->setStyleSheet(ExportViewStyle::textColor(color));
    SymbolIcons::setButtonIcon(*button, symbol, QSizeF(13, 13), color);
    return button;
}

} // namespace

TrackedZoomControls::TrackedZoomControls(EditorViewModel& model, const QUuid& zoomID,
                                         std::shared_ptr<ObjectTracker> tracker, QWidget* parent)
    : QWidget(parent), model(model), id(zoomID),
      analysis(new TrackedZoomEditor(std::move(tracker), this)) {
    setObjectName(QStringLiteral("TrackedZoomControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    column->addWidget(ExportViewStyle::symbolLabel(QStringLiteral("scope"),
                                                   QStringLiteral("Слежение за объектом"), 11,
                                                   EditorTheme::primary(), QFont::DemiBold, this));
    column->addWidget(ExportViewStyle::note(
        QStringLiteral("Слежение выполняется по основному видео. Добавленные медиа сохраняют своё "
                       "положение."),
        11, this));

    progressPanel = new LatticeProgressPanel(
        QStringLiteral("Отслеживаю объект…"), 0, [this] { analysis->cancel(); }, this);
    progressPanel->setObjectName(progressAnchor);
    column->addWidget(progressPanel);
    trackButton =
        borderedButton(QStringLiteral("Выбрать и отследить объект…"), QStringLiteral("viewfinder"),
                       QStringLiteral("autozoom.track"), this);
    // The last argument separates a new tracking (false) from one continued at the playhead (true,
    // as the continue button passes). The member is written this->model because the constructor's
    // parameter hides it and is not captured.
    connect(trackButton, &QPushButton::clicked, this,
            [this] { analysis->prepare(this->model, id, false); });
    column->addWidget(trackButton);
    unavailableHint =
        ExportViewStyle::note(QStringLiteral("Для слежения выберите «На весь кадр»."), 11, this);
    unavailableHint->setObjectName(QStringLiteral("autozoom.track.hint"));
    column->addWidget(unavailableHint);

    trackedGroup = new QWidget(this);
    trackedGroup->setObjectName(QStringLiteral("autozoom.track.group"));
    auto* group = new QVBoxLayout(trackedGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(10);
    PairedIconValueControl::Parameters targets;
    targets.title = QStringLiteral("Положение объекта в кадре");
    targets.firstTitle = QStringLiteral("По горизонтали");
    targets.firstSymbol = QStringLiteral("arrow.left.and.right");
    targets.secondTitle = QStringLiteral("По вертикали");
    targets.secondSymbol = QStringLiteral("arrow.up.and.down");
    position = new PairedIconValueControl(targets, trackedGroup);
    position->setObjectName(QStringLiteral("autozoom.track.position"));
    // Each axis is edited alone, and the other is taken from the stored zoom at that moment. With
    // a target of (0.3, 0.6), moving the horizontal value to 0.5 stores (0.5, 0.6). A zoom that
    // has gone or lost its path ignores the change.
    position->onFirstChange = [this](double x) {
        if (const std::optional<VideoAutoZoom> z = zoom(); z && z->tracking)
            zooms().setAutoZoomTrackingTarget(id, x, z->tracking->targetY);
    };
    position->onSecondChange = [this](double y) {
        if (const std::optional<VideoAutoZoom> z = zoom(); z && z->tracking)
            zooms().setAutoZoomTrackingTarget(id, z->tracking->targetX, y);
    };
    // The begin and end calls must stay paired: the target changes made between them form one undo
    // step, so a whole drag is undone at once.
    position->onEditingChanged = [this](bool editing) {
        if (editing)
            zooms().beginAutoZoomAdjustment();
        else
            zooms().endAutoZoomAdjustment();
    };
    group->addWidget(position);
    smoothing = new QCheckBox(QStringLiteral("Сглаживать микродрожь"), trackedGroup);
    smoothing->setObjectName(QStringLiteral("autozoom.track.smooth"));
    smoothing->setFont(ExportViewStyle::font(11));
    connect(smoothing, &QCheckBox::toggled, this, [this](bool on) {
        const std::optional<VideoAutoZoom> z = zoom();
        if (!z || !z->tracking)
            return;
        // Works on a copy of the whole tracking, so the path and target are stored again unchanged
        // with the new smoothing flag.
        VideoAutoZoomTracking changed = *z->tracking;
        changed.smoothMotion = on;
        zooms().setAutoZoomTracking(id, changed);
        // The command can be refused, which would leave the box showing a value the zoom does not
        // hold; refreshing puts the stored one back.
        refresh();
    });
    group->addWidget(smoothing);
    staleWarning = ExportViewStyle::symbolLabel(
        QStringLiteral("exclamationmark.triangle"),
        QStringLiteral("Источник, кадр или интервал изменены. Повторите отслеживание."), 11,
        EditorTheme::systemOrange(), QFont::Normal, trackedGroup);
    staleWarning->setObjectName(QStringLiteral("autozoom.track.stale"));
    group->addWidget(staleWarning);
    reviewButton = borderedButton(
        QStringLiteral("Проверить потерю объекта"), QStringLiteral("exclamationmark.triangle"),
        QStringLiteral("autozoom.track.review"), trackedGroup, EditorTheme::systemOrange());
    connect(reviewButton, &QPushButton::clicked, this, [this] {
        const std::optional<VideoAutoZoom> z = zoom();
        if (!z || !z->tracking)
            return;
        // A lost moment before the zoom's start is raised to it, so the playhead does not land
        // ahead of the zoom: 3.5 in a zoom starting at 4 becomes 4.
        if (const std::optional<double> lost = z->tracking->reviewTime(z->start, z->end))
            this->model.transport().scrub(std::max(*lost, z->start));
    });
    group->addWidget(reviewButton);
    continueButton = borderedButton(QStringLiteral("Продолжить с курсора…"),
                                    QStringLiteral("arrow.right.circle"),
                                    QStringLiteral("autozoom.track.continue"), trackedGroup);
    connect(continueButton, &QPushButton::clicked, this,
            [this] { analysis->prepare(this->model, id, true); });
    group->addWidget(continueButton);
    removeButton = new QPushButton(QStringLiteral("Убрать слежение"), trackedGroup);
    removeButton->setObjectName(QStringLiteral("autozoom.track.remove"));
    removeButton->setFont(ExportViewStyle::font(12));
    connect(removeButton, &QPushButton::clicked, this, [this] {
        // Ends any analysis before the path is cleared, so the removal is not made while one is
        // under way.
        analysis->cancel();
        zooms().setAutoZoomTracking(id, std::nullopt);
    });
    group->addWidget(removeButton);
    group->addWidget(ExportViewStyle::note(
        QStringLiteral("У края изображения центр ограничивается, чтобы не появлялись пустые поля. "
                       "Увеличьте масштаб для более свободного кадрирования."),
        11, trackedGroup));
    column->addWidget(trackedGroup);

    noticeLabel = ExportViewStyle::note(QString(), 11, this);
    noticeLabel->setObjectName(QStringLiteral("autozoom.track.notice"));
    column->addWidget(noticeLabel);

    // The zooms belong to the live selection, so a change of document or selection can alter or
    // remove this one. The analysis publishes its own jobs topic and needs a second subscription.
    // The direct call at the end gives the widgets their first state, as no notification has
    // arrived yet.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    analysis->subscribe({Topic::jobs}, this, [this] { refresh(); });
    refresh();
}

// The sheet is given the window, not this block, so it could outlive the block while its callbacks
// still capture this. The QPointer is null when the sheet has already been destroyed, which
// prevents a second delete.
TrackedZoomControls::~TrackedZoomControls() {
    if (sheet)
        delete sheet.data();
}

VideoAutoZoomEditing& TrackedZoomControls::zooms() const {
    return model.componentRegistry().get<VideoAutoZoomEditing>();
}

// Returns a copy of the zoom with this id, or none once it has left the selection's list. Callers
// must handle none, since the block can still exist after its zoom is removed.
std::optional<VideoAutoZoom> TrackedZoomControls::zoom() const {
    for (const VideoAutoZoom& each : zooms().selectionAutoZooms())
        if (each.id == id)
            return each;
    return std::nullopt;
}

// Both tests must hold: the path fits the selection's 9:16 plan, and the file identities recorded
// with it match those of the files inserted within the zoom's own range. A zoom without a path is
// not current.
bool TrackedZoomControls::isTrackingCurrent(const VideoAutoZoom& zoom, EditorViewModel& model) {
    if (!zoom.tracking)
        return false;
    const VideoAutoZoomEditing& zooms = model.componentRegistry().get<VideoAutoZoomEditing>();
    return zoom.isTrackingCompatible(
               model.selectionValue(FeatureTable::entry<VerticalReframe>())) &&
           zoom.tracking->matchesImportedSources(
               zooms.trackedZoomImportedSources(zoom.start, zoom.end));
}

// The first test that matches wins, so the order is a priority. An open set-up or running analysis
// comes before anything about the zoom, and a path that no longer fits is reported as stale even
// when it also has a lost moment.
TrackedZoomControls::State TrackedZoomControls::state() const {
    if (analysis->setup->has_value())
        return State::choosing;
    if (analysis->isWorking)
        return State::working;
    const std::optional<VideoAutoZoom> z = zoom();
    // A missing zoom and a panel zoom give the same state, even if the panel zoom still holds a
    // path.
    if (!z || !z->usesWholeCanvas())
        return State::unavailable;
    if (!z->tracking)
        return State::none;
    if (!isTrackingCurrent(*z, model))
        return State::stale;
    return z->tracking->reviewTime(z->start, z->end) ? State::lost : State::tracked;
}

void TrackedZoomControls::refresh() {
    const std::optional<VideoAutoZoom> z = zoom();
    const bool working = analysis->isWorking;
    const bool eligible = z && z->usesWholeCanvas();
    progressPanel->setVisible(working);
    progressPanel->setProgress(analysis->progress);
    // Posted only on the change from idle to working, because refresh runs again on later
    // notifications during the same analysis. The flag falls back when the work ends, so the next
    // run posts once more. The panel has been made visible before this point.
    if (working && !progressShown)
        NotificationCenter::defaultCenter().post(progressNotification, &model,
                                                 {{QStringLiteral("anchor"), progressAnchor}});
    progressShown = working;

    trackButton->setVisible(!working && eligible);
    trackButton->setText(z && z->tracking ? QStringLiteral("Отследить заново…")
                                          : QStringLiteral("Выбрать и отследить объект…"));
    unavailableHint->setVisible(!working && !eligible);

    // Depends on the path alone, not on eligibility, so a panel zoom that still holds one keeps
    // the group and can have its tracking removed.
    const bool tracked = z && z->tracking;
    trackedGroup->setVisible(tracked);
    if (tracked) {
        const VideoAutoZoomTracking& tracking = *z->tracking;
        const bool current = isTrackingCurrent(*z, model);
        PairedIconValueControl::Parameters targets = position->parameters();
        // The control is written only when its values differ from the stored target, so a refresh
        // caused by its own edit normally leaves it untouched.
        if (targets.first != tracking.targetX || targets.second != tracking.targetY) {
            targets.first = tracking.targetX;
            targets.second = tracking.targetY;
            position->setParameters(targets);
        }
        position->setEnabled(!working);
        {
            // setChecked emits toggled when the value changes, for example after an undo, and the
            // handler would then store the tracking again as if the user had clicked. The blocker
            // ends with this scope.
            const QSignalBlocker quiet(smoothing);
            smoothing->setChecked(tracking.smoothMotion);
        }
        smoothing->setEnabled(!working);
        staleWarning->setVisible(!current);
        reviewButton->setVisible(tracking.reviewTime(z->start, z->end).has_value());
        // Continuing needs a path that still fits, whereas starting again stays available for a
        // stale one.
        continueButton->setEnabled(current && !working);
        removeButton->setEnabled(!working);
    }

    InspectorNotice::show(*noticeLabel, analysis->notice.get());
    refreshSheet();
}

// Keeps the sheet in step with the analysis's set-up: opened when one appears, closed when it
// goes. A sheet already open is left as it is, so repeated refreshes neither rebuild it nor lose
// what was chosen in it.
void TrackedZoomControls::refreshSheet() {
    const std::optional<TrackedZoomSetup>& setup = analysis->setup.get();
    if (!setup) {
        if (sheet) {
            TrackedZoomSetupView* closing = sheet;
            // Cleared before hiding, so a refresh triggered by the hide finds no sheet to close
            // again. Deletion is deferred because this can run inside one of the sheet's own
            // callbacks, where deleting it at once would destroy an object whose code is still
            // running.
            sheet = nullptr;
            closing->hide();
            closing->deleteLater();
        }
        return;
    }
    if (sheet)
        return;
    sheet = new TrackedZoomSetupView(
        *setup, [this](SubjectBox box) { analysis->start(model, box); },
        [this] { analysis->cancel(); }, window());
    // Set before the sheet is shown, as Qt does not apply a new modality to a visible window.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

// Qt also sends this event when a parent is hidden, so hiding the surrounding inspector stops the
// analysis too.
void TrackedZoomControls::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The block left the inspector (not a minimised window): its analysis stops.
    if (!event->spontaneous())
        analysis->cancel();
}

void TrackedZoomControls::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    // At an opacity of 0.025 the parent's background shows through; the child widgets are painted
    // over this fill.
    painter.fillPath(shape, EditorTheme::withOpacity(Qt::white, 0.025));
}

} // namespace morvane
