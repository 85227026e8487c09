/*
 * Builds the timeline's toolbar, scroll area and footer and keeps them in step with the editor
 * model. Document, selection and job changes run the full refresh, which limits the zoom, packs
 * the lanes, lays out the content and then scrolls if asked to. Transport changes take the lighter
 * refreshTime path, and during playback the player's frames move the cursor through followPlayback
 * at a limited rate. Lane heights are shared state: refreshLanes stores them and layoutContent
 * places widgets by them, so new heights need both, in that order.
 */
#include "timeline/views/TimelinePanel.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorViewModel.h"
#include "insertion/views/EditorInsertionButton.h"
#include "platform/av/Player.h"
#include "playback/editing/PlaybackEditing.h"
#include "speed/VideoSpeedTimelineTiming.h"
#include "speed/editing/VideoSpeedEditing.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "timeline/views/CursorTimecodePopover.h"
#include "timeline/views/MainStripView.h"
#include "timeline/views/TimelineCursorOverlay.h"
#include "timeline/views/TimelineGeometry.h"
#include "timeline/views/TimelineInputView.h"
#include "timeline/views/TimelineLabelGeometry.h"
#include "timeline/views/TimelineLaneView.h"
#include "timeline/views/TimelineRuler.h"
#include "timeline/views/TimelineTimeReadout.h"
#include "timeline/views/TimelineViewportFollower.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvane {

namespace G = TimelineGeometry;

namespace {

// With an empty text the button keeps Qt's default icon-only style, so such buttons get an
// accessible name or a tooltip from the caller.
QToolButton* toolButton(QWidget* parent, const QString& symbol, const QString& text = {}) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    if (!text.isEmpty()) {
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    SymbolIcons::setButtonIcon(*button, symbol, {14, 14}, EditorTheme::primary());
    return button;
}

QLabel* secondaryLabel(QWidget* parent, const QString& text, double size) {
    auto* label = new QLabel(text, parent);
    label->setFont(TimelineLabelGeometry::interfaceFont(size, QFont::Normal));
    QPalette palette = label->palette();
    // Only the WindowText role changes, because that is the role a QLabel draws its text with; the
    // rest of the palette stays inherited.
    palette.setColor(QPalette::WindowText, EditorTheme::secondary());
    label->setPalette(palette);
    return label;
}

} // namespace

void TimelinePanel::registerDeletion(EditorCommandRegistry& commands) {
    // The predicate doubles as the mark that registration is done: a second panel on the same
    // registry returns here and adds no duplicate help entry.
    if (commands.takesDeletion)
        return;
    commands.takesDeletion = &TimelineInputView::takesDeletion;
    commands.addHelp({EditorShortcutHelp::Section::editing, QStringLiteral("Backspace / Delete"),
                      QStringLiteral("Удалить выбранный клип, медиа или эффект на таймлайне. При "
                                     "удалении части основной дорожки соседние части "
                                     "сдвигаются.")});
}

// The initializer list makes the widgets that need nothing but a parent; the null pointers are
// filled in the body, before the first refresh at its end uses them. The content starts without a
// parent and passes to the scroll area in setWidget.
TimelinePanel::TimelinePanel(EditorViewModel& editor, InsertionMenuEditing& insertionMenu,
                             BaseMediaImportEditing& imports, QWidget* parent)
    : QWidget(parent), model(editor), timeReadout(new TimelineTimeReadout(editor, this)),
      keyframeToggle(new QToolButton(this)),
      split(toolButton(this, QStringLiteral("scissors"), QStringLiteral("Разрезать"))),
      remove(toolButton(this, QStringLiteral("trash"), QStringLiteral("Удалить часть"))),
      manualLabel(nullptr), analyzing(new QProgressBar(this)),
      zoomOutButtonWidget(toolButton(this, QStringLiteral("minus.magnifyingglass"))),
      zoomLabel(new QLabel(this)),
      zoomInButtonWidget(toolButton(this, QStringLiteral("plus.magnifyingglass"))),
      area(new QScrollArea(this)), content(new QWidget), backgroundInput(nullptr),
      timeRuler(nullptr), mainStrip(nullptr), cursorOverlay(nullptr), follower(nullptr),
      keyframeStatus(nullptr), rangeLength(nullptr) {
    registerDeletion(model.commands());
    // Opaque, on the colour of the area it lies in: a repaint of the cursor or the readout then
    // stops here instead of drawing every widget behind the panel again.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, EditorTheme::surface());
    setPalette(background);
    // Read before the main strip exists, because the strip is given this value right after it is
    // made. Without a stored choice the keyframes are shown.
    if (const auto& defaults = model.userDefaults())
        keyframesShown = defaults->boolean(UserDefaults::timelineShowsKeyframes).value_or(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(10);
    toolbar->addWidget(timeReadout);
    keyframeToggle->setAutoRaise(true);
    keyframeToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    keyframeToggle->setText(QStringLiteral("Ключевые кадры"));
    keyframeToggle->setFont(TimelineLabelGeometry::interfaceFont(9));
    keyframeToggle->setObjectName(QStringLiteral("timeline.keyframes"));
    keyframeToggle->setAccessibleName(QStringLiteral("Показать или скрыть ключевые кадры"));
    keyframeToggle->setToolTip(QStringLiteral("Показать или скрыть ромбы ключевых кадров. "
                                              "Скрытие не меняет точность экспорта без потерь."));
    connect(keyframeToggle, &QToolButton::clicked, this, &TimelinePanel::toggleKeyframes);
    toolbar->addWidget(keyframeToggle);
    // A static mark of the manual lane, shown with it.
    auto* manualMark = new QToolButton(this);
    manualMark->setAutoRaise(true);
    manualMark->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    manualMark->setText(QStringLiteral("Ручная рамка"));
    manualMark->setFont(TimelineLabelGeometry::interfaceFont(9));
    SymbolIcons::setButtonIcon(*manualMark, QStringLiteral("hand.draw"), {10, 10},
                               EditorTheme::manualAccent());
    QPalette manualText = manualMark->palette();
    manualText.setColor(QPalette::ButtonText, EditorTheme::manualAccent());
    manualMark->setPalette(manualText);
    // The mark is a tool button only for its look; with the mouse passing through and no focus it
    // can't be pressed.
    manualMark->setAttribute(Qt::WA_TransparentForMouseEvents);
    manualMark->setFocusPolicy(Qt::NoFocus);
    manualMark->setVisible(false);
    manualLabel = manualMark;
    toolbar->addWidget(manualLabel);
    split->setObjectName(QStringLiteral("timeline.split"));
    split->setToolTip(QStringLiteral("Разрезать видео в позиции курсора · C / Ctrl+B"));
    // Runs the same named command whose isEnabled state sets the button, so the button and the
    // command follow one rule.
    connect(split, &QToolButton::clicked, this, [this] { model.commands().run(u"split"); });
    toolbar->addWidget(split);
    remove->setObjectName(QStringLiteral("timeline.removeSpan"));
    remove->setToolTip(QStringLiteral("Удалить выбранную часть со сдвигом соседних · Delete"));
    remove->setAccessibleName(QStringLiteral("Удалить выбранную часть видео со сдвигом соседних"));
    connect(remove, &QToolButton::clicked, this,
            [this] { model.baseTrack().removeSelectedBaseSpan(); });
    toolbar->addWidget(remove);
    // An empty range turns a QProgressBar into a busy indicator, as no share of the work done is
    // given.
    analyzing->setRange(0, 0);
    analyzing->setFixedSize(40, 6);
    analyzing->setTextVisible(false);
    toolbar->addWidget(analyzing);
    toolbar->addStretch();
    zoomOutButtonWidget->setObjectName(QStringLiteral("timeline.zoomOut"));
    zoomOutButtonWidget->setToolTip(QStringLiteral("Уменьшить масштаб таймлайна"));
    zoomOutButtonWidget->setAccessibleName(zoomOutButtonWidget->toolTip());
    connect(zoomOutButtonWidget, &QToolButton::clicked, this, &TimelinePanel::zoomOut);
    toolbar->addWidget(zoomOutButtonWidget);
    zoomLabel->setFont(TimelineLabelGeometry::interfaceFont(10, QFont::Normal, true));
    zoomLabel->setMinimumWidth(30);
    zoomLabel->setAlignment(Qt::AlignCenter);
    toolbar->addWidget(zoomLabel);
    zoomInButtonWidget->setObjectName(QStringLiteral("timeline.zoomIn"));
    zoomInButtonWidget->setToolTip(QStringLiteral("Увеличить масштаб таймлайна"));
    zoomInButtonWidget->setAccessibleName(zoomInButtonWidget->toolTip());
    connect(zoomInButtonWidget, &QToolButton::clicked, this, &TimelinePanel::zoomIn);
    toolbar->addWidget(zoomInButtonWidget);
    QToolButton* fit =
        toolButton(this, QStringLiteral("arrow.up.left.and.down.right.magnifyingglass"));
    fit->setObjectName(QStringLiteral("timeline.fitRange"));
    fit->setAccessibleName(QStringLiteral("Уместить выбранный диапазон на таймлайне"));
    fit->setToolTip(QStringLiteral("Уместить диапазон IN–OUT на таймлайне"));
    connect(fit, &QToolButton::clicked, this, &TimelinePanel::fitRange);
    toolbar->addWidget(fit);
    QToolButton* scope = toolButton(this, QStringLiteral("scope"));
    scope->setObjectName(QStringLiteral("timeline.showCursor"));
    scope->setToolTip(QStringLiteral("Показать курсор"));
    scope->setAccessibleName(QStringLiteral("Показать курсор на таймлайне"));
    connect(scope, &QToolButton::clicked, this, &TimelinePanel::showCursor);
    toolbar->addWidget(scope);
    column->addLayout(toolbar);

    area->setFrameShape(QFrame::NoFrame);
    // layoutContent sizes the content itself; a resizable widget would be stretched to the
    // viewport and fight that size.
    area->setWidgetResizable(false);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget "
                                       "{ background: transparent; }"));
    // Siblings stack in the order they are made, so the input layer comes first and lies under the
    // ruler, the strip and everything added later. It catches the presses those widgets leave
    // free.
    backgroundInput = new TimelineInputView(content);
    backgroundInput->setObjectName(QStringLiteral("timelineInput"));
    backgroundInput->setAccessibleName(QStringLiteral("Таймлайн"));
    // Leaves the selection's focus to another input layer: focusTimelineSelection looks for the
    // first one that owns it, and this one must not answer.
    backgroundInput->setOwnsSelectionFocus(false);
    // The content's bottom layer is opaque on the panel's colour, so that a repaint of the
    // cursor's column stops there instead of drawing the scroll area and the panel again.
    backgroundInput->setAutoFillBackground(true);
    backgroundInput->setPalette(background);
    // The fraction becomes a time on the model's duration: 0.25 of a duration of 40 scrubs to 10.
    backgroundInput->onScrub = [this](double fraction) {
        model.playback().scrubTimeline(fraction * model.duration());
    };
    timeRuler = new TimelineRuler(content);
    mainStrip = new MainStripView(model, imports, content);
    // toggleKeyframes passes on later changes; this call only covers the stored choice at the
    // start.
    mainStrip->setShowsKeyframes(keyframesShown);
    cursorOverlay = new TimelineCursorOverlay(content);
    insertion =
        new EditorInsertionButton(model, insertionMenu, EditorInsertionLocation::timeline, content);
    // The scroll area takes ownership of the content here, and with it of every child made above.
    area->setWidget(content);
    // A scroll bar that appears or goes resizes the viewport without resizing the panel, so the
    // viewport is watched as well.
    area->viewport()->installEventFilter(this);
    follower = new TimelineViewportFollower(*area);
    // The ruler covers only the visible window, so each scroll step has to move it and compute its
    // ticks again.
    connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &TimelinePanel::refreshRuler);
    column->addWidget(area);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(6);
    auto* dot = new QLabel(this);
    dot->setFixedSize(4, 4);
    dot->setStyleSheet(QStringLiteral("background: orange; border-radius: 2px;"));
    footer->addWidget(dot);
    keyframeStatus = secondaryLabel(this, {}, 10);
    footer->addWidget(keyframeStatus);
    footer->addStretch();
    footer->addWidget(secondaryLabel(this, QStringLiteral("IN–OUT"), 10));
    rangeLength = secondaryLabel(this, {}, 10);
    rangeLength->setFont(TimelineLabelGeometry::interfaceFont(10, QFont::Normal, true));
    rangeLength->setAccessibleName(QStringLiteral("Длительность диапазона IN–OUT"));
    footer->addWidget(rangeLength);
    column->addLayout(footer);

    // Frames count only while playback advances; at rest the transport subscription below places
    // the cursor. The advancing flag is set together with the start of the clock that
    // followPlayback reads.
    connect(&model.player(), &av::Player::frameChanged, this, [this] {
        if (advancing)
            followPlayback(true);
    });

    // Two paths on purpose: transport changes come often during playback and must not repack lanes
    // or lay out the content.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    model.subscribe({Topic::transport}, this, [this] { refreshTime(); });
    // Takes over the current request before the first refresh, so that one made before this panel
    // existed doesn't scroll it.
    shownFocusRequest = model.playback().timelineFocusRequest;
    refresh();
}

// The strip's waveform state is an input of maximumZoom, so the refresh may also lower the zoom to
// a new limit.
void TimelinePanel::setPrimaryAudioStrip(QWidget* strip, std::function<bool()> showsWaveform) {
    mainStrip->setPrimaryAudioStrip(strip, std::move(showsWaveform));
    refresh();
}

// Not a constant: it follows the waveform and the duration, so callers ask for it again instead of
// storing it.
double TimelinePanel::maximumZoom() const {
    return G::maximumZoom(mainStrip->showsWaveform(), model.duration());
}

// Depends on the viewport, not the panel, so it changes when a vertical scroll bar takes some of
// the width.
double TimelinePanel::contentWidth() const {
    return G::contentWidth(area->viewport()->width(), model.zoom);
}

// The scroll bar's value is the window's left edge in content coordinates: a value of 300 with a
// viewport 600 wide covers 300 to 900, before it is clipped to the content.
TimelineVisibleRange TimelinePanel::visibleWindow() const {
    return TimelineVisibleRange{double(area->horizontalScrollBar()->value()),
                                double(area->viewport()->width())}
        .clipped(contentWidth());
}

void TimelinePanel::setZoom(double zoom) {
    // The zoom is the panel's view state, kept in the model only so that it survives the panel.
    model.storeTimelineZoom(zoom);
}

void TimelinePanel::zoomOut() {
    setZoom(G::zoomedOut(model.zoom));
}

void TimelinePanel::zoomIn() {
    setZoom(G::zoomedIn(model.zoom, maximumZoom()));
}

// The zoom is limited by maximumZoom, so a very short range may not fill the view.
// scrollToPlayhead then lays out the content at the new zoom before it scrolls, and centres the
// playhead rather than the range.
void TimelinePanel::fitRange() {
    setZoom(G::fittingZoom(model.outPoint - model.inPoint, model.duration(), maximumZoom()));
    scrollToPlayhead();
}

void TimelinePanel::showCursor() {
    scrollToPlayhead();
}

void TimelinePanel::toggleKeyframes() {
    keyframesShown = !keyframesShown;
    // Without user defaults the choice still works but lasts only as long as this panel.
    if (const auto& defaults = model.userDefaults())
        defaults->setBoolean(UserDefaults::timelineShowsKeyframes, keyframesShown);
    mainStrip->setShowsKeyframes(keyframesShown);
    refresh();
}

// Keeps the lanes sorted by order, which refreshLanes and layoutContent rely on to stack them from
// top to bottom.
void TimelinePanel::addLane(TimelineLane lane) {
    RegisteredLane added{std::move(lane), {}, nullptr, 0};
    // The view is made before the entry moves into the list, so no entry there lacks one.
    added.view = added.lane.makeView(content);
    auto place = std::find_if(lanes.begin(), lanes.end(), [&](const RegisteredLane& each) {
        // The strict comparison puts a lane behind those of equal order: with orders 1, 3, 3 a new
        // 2 goes before the first 3 and a new 3 goes last.
        return each.lane.order > added.lane.order;
    });
    lanes.insert(place, std::move(added));
    refresh();
}

// Gives the rows of the last refresh, or null for a kind that isn't registered. The pointer leads
// into the lane's live state, so its contents change with the next refresh.
const TimelineLane::Rows* TimelinePanel::laneRows(const QString& kind) const {
    for (const RegisteredLane& each : lanes)
        if (each.lane.kind == kind)
            return &each.rows.rows();
    return nullptr;
}

// Adds up the heights stored by the last refreshLanes and doesn't ask the lanes again; a hidden
// lane counts as 0.
double TimelinePanel::effectLanesHeight() const {
    double total = 0;
    for (const RegisteredLane& each : lanes)
        total += each.height;
    return total;
}

void TimelinePanel::refreshLanes() {
    const QStringList gestures = model.activity().active(EditorActivity::Kind::gesture);
    for (RegisteredLane& each : lanes) {
        // A lane's rows hold still only during its own gesture; a gesture in one lane leaves the
        // others free to repack.
        const bool adjusting = gestures.contains(each.lane.gesture);
        const auto& rows = each.rows.update(each.lane.items(model), each.lane.packing, adjusting);
        // The rows come first because the height is computed from them. A negative height is
        // raised to 0, which hides the lane and keeps it from pulling up the lanes below.
        each.height = std::max(each.lane.height(model, rows), 0.0);
        each.view->setVisible(each.height > 0);
        // Hidden lanes get their rows too, so that a lane left without items can drop the bars it
        // still holds.
        each.view->setRows(rows);
    }
}

void TimelinePanel::scrollToPlayhead() {
    // The content must have its new width first: the scroll bar limits a value to its current
    // range, so after zooming in, a far playhead would stop short at the old end.
    layoutContent();
    const double x = G::x(model.currentTime, model.duration(), contentWidth());
    // Puts the playhead in the middle: at x 900 in a viewport 600 wide the bar goes to 600. At x
    // 100 the result is -200, which the bar limits to 0.
    area->horizontalScrollBar()->setValue(int(std::round(x - area->viewport()->width() / 2.0)));
}

bool TimelinePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area->viewport() && event->type() == QEvent::Resize)
        layoutContent();
    // The event is only observed; passing it on lets the scroll area handle its own resize.
    return QWidget::eventFilter(watched, event);
}

void TimelinePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContent();
}

// Needs a real widget, since it is reparented at once. The new parent hides it, and layoutContent
// shows it again whenever `shows` says so.
void TimelinePanel::setManualLane(QWidget* lane, std::function<bool()> shows) {
    manualLane = lane;
    manualLaneShown = std::move(shows);
    lane->setParent(content);
    refresh();
}

void TimelinePanel::setSceneLane(QWidget* lane) {
    sceneLane = lane;
    // A child of the main strip, not of the content, so it moves with the strip and uses the
    // strip's coordinates.
    lane->setParent(mainStrip);
    lane->setGeometry(mainStrip->rect());
    // Needed because the change of parent hid the widget.
    lane->show();
    refresh();
}

bool TimelinePanel::showsManualLane() const {
    // Tests the stored function before calling it, as calling an empty std::function throws. Until
    // setManualLane runs, the answer is no.
    return manualLane && manualLaneShown && manualLaneShown();
}

// Places everything from the viewport, the zoom and the lane heights stored last. It doesn't pack
// lanes, so resizes and scrollToPlayhead can call it freely.
void TimelinePanel::layoutContent() {
    const double w = contentWidth();
    const double lanesHeight = effectLanesHeight();
    const bool manual = showsManualLane();
    // Set before the viewport's height is read below, since the fixed height of the area decides
    // it.
    area->setFixedHeight(int(std::round(G::timelineAreaHeight(manual, lanesHeight))));
    const double top = G::trackTop(manual);
    const double stripBottom = top + G::filmstripHeight;
    // The content fills at least the viewport, so that the input layer also takes presses below
    // the last lane: if strip and lanes need 150 and the viewport has 200, it is 200 high. The gap
    // under the strip counts only when there are lanes.
    const int height = std::max(
        area->viewport()->height(),
        int(std::ceil(stripBottom + (lanesHeight > 0 ? G::laneSpacing : 0) + lanesHeight)));
    content->resize(int(std::round(w)), height);
    backgroundInput->setGeometry(content->rect());
    // The strip keeps its own height; only its place and width are set here.
    mainStrip->setGeometry(0, int(std::round(top)), int(std::round(w)), mainStrip->height());
    if (manualLane) {
        manualLane->setVisible(manual);
        manualLane->setGeometry(
            QRectF(0, G::rulerHeight + G::laneSpacing, w, G::manualLaneHeight).toRect());
    }
    manualLabel->setVisible(manual);
    if (sceneLane) {
        sceneLane->setGeometry(mainStrip->rect());
        // Keeps the scene lane above whatever else the strip holds.
        sceneLane->raise();
    }
    double laneTop = stripBottom + G::laneSpacing;
    for (const RegisteredLane& each : lanes) {
        if (each.height <= 0)
            continue;
        // Lanes follow each other without a gap: heights 30, 0 and 20 from 200 on give tops 200
        // and 230, with the empty lane skipped. The running sum stays unrounded, so rounding
        // errors don't add up.
        each.view->setGeometry(QRectF(0, laneTop, w, each.height).toRect());
        laneTop += each.height;
    }
    cursorOverlay->setGeometry(content->rect());
    // Lanes registered after the overlay would cover it, so it is raised at each layout, and the
    // insertion button after it to stay on top.
    cursorOverlay->raise();
    insertion->raise();
    refreshRuler();
    refreshCursor(model.playback().timelinePresentationTime());
}

// Runs after each layout and on each scroll, and also tells the lanes which part of them is
// visible.
void TimelinePanel::refreshRuler() {
    const double w = contentWidth();
    const TimelineVisibleRange window = visibleWindow();
    const VideoSpeedClock& clock = model.componentRegistry().get<VideoSpeedEditing>().speedClock();
    // Ticks are laid out on the authored duration, while the speed clock turns each authored time
    // into the output time.
    const auto ticks =
        G::rulerTicks(model.zoom, window, w, model.duration(),
                      [&clock](double authored) { return clock.outputTime(authored); });
    // The ruler is as wide as the window, not the content, and shifts to the window's start, so
    // its size doesn't grow with the zoom.
    timeRuler->setGeometry(int(std::round(window.start)), 0, int(std::round(window.width)),
                           int(G::rulerHeight));
    timeRuler->setTicks(ticks.ticks, ticks.includeMilliseconds);
    for (const RegisteredLane& each : lanes)
        each.view->setViewport(window);
}

// Moves only the line and the insertion button and leaves the layout alone, which makes it cheap
// enough for each followed frame.
void TimelinePanel::refreshCursor(double time) {
    const bool manual = showsManualLane();
    const double top = G::trackTop(manual);
    const double w = contentWidth();
    const double x = G::x(time, model.duration(), w);
    // With the manual lane the line starts at the lane's top.
    cursorOverlay->setCursor(x, top, manual ? G::rulerHeight + G::laneSpacing : top);
    // The "+" rides the cursor above the strip, kept 14 points inside the content.
    const double centre = std::min(std::max(w - 14, 14.0), std::max(x, 14.0));
    const int half = EditorInsertionButton::diameter / 2;
    const QPoint place(int(std::round(centre)) - half, int(std::round(top - 12)) - half);
    // Even a move to where it stands marks every widget up to the window for a new count of
    // what covers what at the next repaint.
    if (insertion->pos() != place)
        insertion->move(place);
    // Called even when the button stays in place, because near the edges the time changes while
    // the position doesn't.
    insertion->setTimeline(w, time);
}

// Called with true for a player frame and with false for a transport tick that stands in for
// missing frames; only a frame renews lastPicture.
void TimelinePanel::followPlayback(bool picture) {
    const std::int64_t now = playing.nsecsElapsed();
    if (picture)
        lastPicture = now;
    // Each keeps to its rate on a schedule of its own: a slot opens every interval, and a
    // picture up to a quarter of an interval early still takes it, so that pictures coming at
    // the rate with some jitter are all followed.
    const auto due = [now](std::int64_t& next, std::int64_t interval) {
        // With an interval of 16 ms and the next slot at 32 ms, a call at 27 ms is refused and one
        // at 28 ms is taken.
        if (now < next - interval / 4)
            return false;
        // A slightly early call keeps the schedule: slot 32 taken at 28 leads to 48. After a pause
        // the schedule restarts near now: slot 32 taken at 100 leads to 112, so missed slots
        // aren't made up in a burst.
        next = std::max(next, now - interval / 4) + interval;
        return true;
    };
    const double time = model.playback().timelinePresentationTime();
    // At most about 60 cursor moves a second, one per 16.7 ms, and half as many readout updates
    // below.
    if (due(nextCursor, 1'000'000'000 / 60))
        refreshCursor(time);
    // The readout's length and state change with the document and the jobs, whose
    // announcements refresh the panel.
    if (due(nextReadout, 1'000'000'000 / 30))
        timeReadout->showTime(time);
}

void TimelinePanel::refreshTime() {
    const bool wasAdvancing = advancing;
    advancing = model.playback().isTimelinePlaybackAdvancing();
    // Only the change to advancing resets the schedules; doing it on each tick would lift the rate
    // limit.
    if (advancing && !wasAdvancing) {
        playing.start();
        // The -1 stands for no picture yet, so ticks move the cursor until the first one comes;
        // the zeros make both first updates due at once.
        lastPicture = -1;
        nextCursor = 0;
        nextReadout = 0;
    }
    const double time = model.playback().timelinePresentationTime();
    // Pictures move the cursor while they come; without them for two ticks, the tick does.
    constexpr std::int64_t pictureGap = 1'000'000'000 / 15;
    // The gap is about 66.7 ms: with the last picture 40 ms ago the tick leaves the cursor alone,
    // with 70 ms it moves it.
    if (advancing && (lastPicture < 0 || playing.nsecsElapsed() - lastPicture > pictureGap))
        followPlayback(false);
    // At rest there is no rate limit, so the stop itself sets the exact final time even if the
    // last frame was skipped.
    if (!advancing) {
        refreshCursor(time);
        timeReadout->refresh(time);
        // Whether a cut is possible depends on where the playhead stands.
        split->setEnabled(model.commands().isEnabled(u"split"));
    }
    // Following applies only above zoom 1. The step request is passed on in any state, as steps
    // are also made at rest.
    follower->update(G::x(time, model.duration(), contentWidth()), advancing && model.zoom > 1,
                     model.playback().timelineStepVisibilityRequest, model.sourceURL.get());
}

// The order matters: the zoom limit comes before anything that uses the zoom, the lanes are packed
// before the scroll policies and the layout read their heights, and scrolling comes last.
void TimelinePanel::refresh() {
    const bool busy = model.isBusy();
    keyframeToggle->setAccessibleDescription(keyframesShown ? QStringLiteral("Показаны")
                                                            : QStringLiteral("Скрыты"));
    SymbolIcons::setButtonIcon(
        *keyframeToggle,
        keyframesShown ? QStringLiteral("diamond.fill") : QStringLiteral("diamond"), {10, 10},
        keyframesShown ? QColor(Qt::yellow) : EditorTheme::secondary());
    QPalette toggleText = keyframeToggle->palette();
    toggleText.setColor(QPalette::ButtonText,
                        keyframesShown ? QColor(Qt::yellow) : EditorTheme::secondary());
    keyframeToggle->setPalette(toggleText);
    split->setEnabled(model.commands().isEnabled(u"split"));
    remove->setVisible(model.baseTimeline->has_value());
    // Removal needs a selected part of the base track and an idle editor; otherwise the button
    // stays visible but disabled.
    remove->setEnabled(model.selectedTimelineID(TimelineSelection::Kind::base).has_value() &&
                       !busy);
    analyzing->setVisible(model.isAnalyzingKeyframes);
    const double maximum = maximumZoom();
    // A new duration or waveform state can lower the limit below the stored zoom, so it is
    // corrected here before the buttons and the label read it.
    if (model.zoom > maximum)
        setZoom(maximum);
    zoomOutButtonWidget->setEnabled(model.zoom > 1);
    zoomInButtonWidget->setEnabled(maximum > model.zoom);
    // The cast drops the fraction, so a zoom of 2.5 reads as 2×.
    zoomLabel->setText(QStringLiteral("%1×").arg(qint64(model.zoom)));
    refreshLanes();
    // Uses the heights refreshLanes has just stored; called earlier it would choose the scroll
    // bars by the previous rows.
    const bool tall = effectLanesHeight() > G::visibleLanesHeight;
    const bool scrolls = model.zoom > 1 || tall;
    area->setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(tall ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    keyframeStatus->setText(model.keyframeStatusText());
    // The label gets both the authored length of the range and its output duration, which speed
    // changes can make different.
    rangeLength->setText(
        VideoSpeedTimelineTiming::Label(
            model.outPoint - model.inPoint,
            model.componentRegistry().get<VideoSpeedEditing>().selectedOutputDuration(), true)
            .result);

    // Runs after the policies, because a scroll bar changes the viewport that the layout measures.
    layoutContent();
    mainStrip->refresh();
    timeReadout->refresh(model.playback().timelinePresentationTime());

    // Only a change of zoom recentres the view, so other refreshes keep the user's scroll
    // position. The timer is bound to the panel and doesn't fire once it is destroyed.
    if (model.zoom != shownZoom) {
        shownZoom = model.zoom;
        QTimer::singleShot(30, this, &TimelinePanel::scrollToPlayhead);
    }
    // Remembering the value makes each request scroll once, however many refreshes follow.
    if (model.playback().timelineFocusRequest != shownFocusRequest) {
        shownFocusRequest = model.playback().timelineFocusRequest;
        scrollToPlayhead();
    }
}

} // namespace morvane
