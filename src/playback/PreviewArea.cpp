/*
 * Keeps a video pane in step with the editor model by reading the model afresh after a change
 * rather than tracking what changed. Model topics lead to readModel, while player and notification
 * signals go through scheduleRefresh, which folds a burst into one queued refresh. readModel
 * replaces the player view when the preview surface's identity changes, gathers the view's inputs,
 * refreshes the overlays, fills the panels and messages, and ends in layoutChildren. Layout has to
 * come last because it depends on which children are hidden; it closes with placeFrame, which
 * decides whether the view or a separate widget draws the frame.
 */
#include "playback/PreviewArea.h"

#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/SymbolIcons.h"
#include "document/SpeedRenderObjects.h"
#include "editor/EditorViewModel.h"
#include "platform/NotificationCenter.h"
#include "playback/NativePlayerView.h"
#include "playback/PreviewFrame.h"
#include "playback/editing/PlaybackEditing.h"
#include "playback/editing/VideoAudioPreviewEditing.h"
#include "render/EffectLayer.h"
#include "speed/editing/VideoSpeedEditing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>
#include <vector>

namespace morvane {
namespace {

// The palette's window colour takes effect only because auto-fill is on; at 0.9 opacity the
// picture behind still shows through faintly. The parent owns the result.
QWidget* panel(QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0, 0, 0, 0.9));
    widget->setPalette(palette);
    return widget;
}

// Centres the text; the notice line overrides that afterwards with a top-left alignment.
QLabel* label(const QString& text, int pointSize, bool secondary, QWidget* parent) {
    auto* result = new QLabel(text, parent);
    QFont font = result->font();
    font.setPointSize(pointSize);
    result->setFont(font);
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText,
                     secondary ? EditorTheme::secondary() : EditorTheme::primary());
    result->setPalette(palette);
    result->setAlignment(Qt::AlignCenter);
    return result;
}

constexpr int noticePadding = 8;

} // namespace

// The initializer list creates the children but no player view: that is built by the first
// refresh, at the end of the body. The labels and buttons assigned in the body must exist by then,
// since readModel writes to them.
PreviewArea::PreviewArea(EditorViewModel& editor, VideoAudioEditing& audioComponent,
                         QWidget* parent)
    : QWidget(parent), model(editor), audio(audioComponent), frame(new PreviewFrame(this)),
      failure(panel(this)), progress(panel(this)), notice(new QWidget(this)),
      speedMessage(new QLabel(QStringLiteral("Готовлю предпросмотр ускорения…"), this)),
      speedDelay(new QVariantAnimation(this)) {
    setMinimumHeight(220);
    speedMessage->setObjectName(QStringLiteral("speedPreparationMessage"));
    speedMessage->setAlignment(Qt::AlignCenter);
    speedMessage->setAutoFillBackground(true);
    {
        QPalette palette = speedMessage->palette();
        palette.setColor(QPalette::Window, QColor::fromRgbF(0, 0, 0, 0.6));
        palette.setColor(QPalette::WindowText, EditorTheme::primary());
        speedMessage->setPalette(palette);
    }
    speedMessage->setContentsMargins(14, 8, 14, 8);
    speedMessage->hide();
    // An animation rather than a timer, so that it runs on the animation clock (a pause
    // animation alone would run on a timer of its own).
    speedDelay->setStartValue(0.0);
    // The animated values are not used. readModel looks only at the animation's state and its
    // current time.
    speedDelay->setEndValue(1.0);
    speedDelay->setDuration(speedMessageDelay);
    // Nothing in the model changes when the delay runs out, so without this connection the message
    // would wait for some unrelated change before it appeared.
    connect(speedDelay, &QAbstractAnimation::finished, this, &PreviewArea::scheduleRefresh);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* failureLayout = new QVBoxLayout(failure);
    failureLayout->setContentsMargins(24, 24, 24, 24);
    failureLayout->setSpacing(14);
    failureLayout->addStretch();
    auto* icon = new QLabel(failure);
    icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("play.slash"), QSizeF(30, 30),
                                        EditorTheme::secondary(), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    failureLayout->addWidget(icon);
    failureLayout->addWidget(
        label(QStringLiteral("Не удалось загрузить предпросмотр"), 12, false, failure));
    failureLayout->addWidget(
        label(QStringLiteral("Исходник и качество экспорта сохраняются."), 10, true, failure));
    // Has no text yet: readModel sets it when the failure panel is about to show, depending on
    // whether a proxy is being played.
    buildButton = new QPushButton(failure);
    AccentButtonStyle::apply(*buildButton);
    connect(buildButton, &QPushButton::clicked, this,
            [this] { model.playback().preparePreview(); });
    failureLayout->addWidget(buildButton, 0, Qt::AlignCenter);
    failureLayout->addStretch();

    auto* progressLayout = new QVBoxLayout(progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(14);
    progressLayout->addStretch();
    progressBar = new QProgressBar(progress);
    // Progress arrives as a fraction and is scaled by 1000, so 0.25 becomes 250 and the bar moves
    // in steps of a tenth of a percent.
    progressBar->setRange(0, 1000);
    progressBar->setTextVisible(false);
    progressBar->setFixedWidth(230);
    progressLayout->addWidget(progressBar, 0, Qt::AlignCenter);
    progressText = label({}, 12, false, progress);
    progressLayout->addWidget(progressText);
    percent = label({}, 11, true, progress);
    QFont digits = percent->font();
    digits.setFamily(QStringLiteral("monospace"));
    percent->setFont(digits);
    progressLayout->addWidget(percent);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), progress);
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, [this] { model.playback().cancelPreview(); });
    progressLayout->addWidget(cancel, 0, Qt::AlignCenter);
    progressLayout->addStretch();

    notice->setObjectName(QStringLiteral("videoAudioNotice"));
    auto* noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(12, noticePadding, 12, noticePadding);
    noticeRow->setSpacing(6);
    auto* noticeIcon = new QLabel(notice);
    noticeIcon->setPixmap(SymbolIcons::pixmap(QStringLiteral("info.circle"), QSizeF(12, 12),
                                              EditorTheme::secondary(), devicePixelRatioF()));
    noticeIcon->setAlignment(Qt::AlignTop);
    noticeRow->addWidget(noticeIcon, 0, Qt::AlignTop);
    noticeText = label({}, 10, true, notice);
    noticeText->setObjectName(QStringLiteral("videoAudioNoticeText"));
    noticeText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    noticeText->setWordWrap(true);
    noticeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noticeRow->addWidget(noticeText, 1);
    notice->hide();

    // The effect layers are drawn from the document, the selection and the jobs' results, and
    // never from the transport: a turn that moved only the playhead (its ticks while playing)
    // keeps the layers read last. These come before the subscription, so that they run first on
    // each signal.
    for (const Topic topic : {Topic::document, Topic::selection, Topic::jobs})
        connect(&model, ObservableObject::signalOf(topic), this, [this] { layersStale = true; });
    // Calls readModel rather than refresh, since refresh marks the layers stale and would undo the
    // saving on transport ticks.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs, Topic::transport}, this,
                    [this] { readModel(); });
    // The player's clock moves without a change of the model (seeks landing, pauses). While it
    // plays, each of its times becomes the model's playhead, whose announcement refreshes.
    connect(&model.player(), &av::Player::periodicTime, this, [this] {
        if (model.player().rate() == 0)
            scheduleRefresh();
    });
    connect(&model.player(), &av::Player::rateChanged, this, &PreviewArea::scheduleRefresh);
    connect(&model.player(), &av::Player::currentItemStatusChanged, this,
            &PreviewArea::scheduleRefresh);
    // The surface holds the drawing it was last handed, so a redrawn frame has to be handed over
    // again. While the frame widget stands on its own, there is nothing to pass on.
    connect(frame, &PreviewFrame::redrawn, this, [this] {
        if (frameOnSurface)
            layFrame(true);
    });
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            [this](const QString& name) {
                if (name == effectLayerInputsChanged)
                    scheduleRefresh();
            });
    // Builds the first player view and lays everything out, so it must stay after all the set-up
    // above.
    refresh();
}

PreviewArea::~PreviewArea() {
    // The surface and the frame go after this, as children: what they signal on the way (the
    // surface hides its overlays) must reach nothing of this pane.
    forgetView();
    // QWidget's destructor deletes the children after this class's members are gone but before
    // QObject drops the connections, so a signal sent in between would run a lambda on a
    // half-destroyed pane.
    disconnect(frame, nullptr, this, nullptr);
}

// Does nothing before the first view exists, which is the case on the constructor's refresh.
void PreviewArea::forgetView() {
    if (view)
        disconnect(view, nullptr, this, nullptr);
}

// Ten signals in one turn of the event loop queue a single refresh. readModel clears the flag as
// its first step, so a change signalled while it is reading queues another refresh instead of
// being lost.
void PreviewArea::scheduleRefresh() {
    if (refreshScheduled)
        return;
    refreshScheduled = true;
    // With this pane as the context object, a call still queued when the pane is destroyed is
    // dropped.
    QMetaObject::invokeMethod(this, &PreviewArea::refresh, Qt::QueuedConnection);
}

void PreviewArea::refresh() {
    layersStale = true;
    readModel();
}

void PreviewArea::readModel() {
    refreshScheduled = false;
    const std::optional<QUuid> identity = model.playback().previewSurfaceIdentity();
    // The null check is needed besides the comparison: viewIdentity starts out empty, so an empty
    // identity on the first read would count as unchanged and no view would be built.
    if (!view || identity != viewIdentity) {
        forgetView();
        // Signals are cut first so that nothing the dying view emits reaches placeFrame. A pointer
        // obtained from playerView() ends here, so callers should not keep one across a refresh.
        delete view;
        view = new NativePlayerView(model.player(), this);
        // The closure keeps a reference into the component registry, so the component has to
        // outlive the view's use of the closure.
        if (model.componentRegistry().has<VideoSpeedEditing>()) {
            const VideoSpeedEditing& speed = model.componentRegistry().get<VideoSpeedEditing>();
            view->setSurfaceReplacement(
                [&speed] { return speed.speedPreviewSurfaceReplacement(); });
        }
        // An overlay that appears would lie between the picture and the frame, so the choice of
        // who draws the frame is made again.
        connect(view, &av::VideoSurface::overlayShownChanged, this, &PreviewArea::placeFrame);
        connect(view, &av::VideoSurface::devicePixelRatioChanged, this, [this] {
            if (frameOnSurface)
                layFrame(true);
        });
        // The new surface lays no frame yet.
        frameOnSurface = false;
        placeOverlays();
        viewIdentity = identity;
        // A child created after its parent is already on screen stays hidden until it is shown
        // explicitly. It also starts in front of its siblings; layoutChildren moves it to the
        // back.
        view->show();
    }
    if (layersStale) {
        layers = model.playback().effectRenderers().layers(model);
        layersStale = false;
    }
    NativePlayerView::Inputs inputs;
    inputs.layers = layers;
    if (model.mediaInfo->has_value())
        inputs.sourceSize = QSize(model.mediaInfo.get()->width, model.mediaInfo.get()->height);
    // Null when the speed feature is not registered; the uses below check for that.
    const VideoSpeedEditing* speed = model.componentRegistry().has<VideoSpeedEditing>()
                                         ? &model.componentRegistry().get<VideoSpeedEditing>()
                                         : nullptr;
    // The installed item runs on output time; the playhead stays on the editor's axis.
    inputs.previewTime = speed ? speed->previewCompositionTime() : model.currentTime.get();
    inputs.transportRunning = model.playback().isTransportRunning();
    inputs.transportSeeking = model.playback().isTransportSeeking();
    inputs.seekPreviewOriginalAsset = model.playback().seekPreviewOriginalAsset();
    inputs.seekPreviewHandoff = model.playback().seekPreviewHandoff();
    // The current item is tested first because two absent items would compare equal and attach the
    // media composition to nothing.
    if (model.player().currentItem() &&
        model.playback().videoAudioPreview().videoAudioPreviewItem() ==
            model.player().currentItem())
        inputs.media = audio.preview().videoMediaPreview();
    if (std::optional<VideoSpeedClock> clock = model.playback().installedSpeedClock())
        inputs.speed = VideoSpeedRenderContext(std::move(clock),
                                               SpeedRenderObjects::of(model.selectionRecords));
    // The view takes its inputs before the overlays refresh, so a layer that consults the surface
    // finds it up to date.
    view->update(inputs);
    for (const Layer& layer : overlays)
        if (layer.refresh)
            layer.refresh();

    const bool preparing = model.playback().isPreparingPreview;
    // Preparation wins over an earlier failure, so a retry shows the progress panel and never both
    // panels at once.
    const bool failed = model.playback().previewFailed && !preparing;
    // A panel's contents are set only while it shows: every turn of the playhead reads the model.
    if (failed) {
        buildButton->setText(model.playback().isProxyPreview
                                 ? QStringLiteral("Пересоздать предпросмотр")
                                 : QStringLiteral("Создать предпросмотр"));
        buildButton->setEnabled(model.tools->ffmpeg.has_value());
    }
    if (preparing) {
        progressBar->setValue(int(LatticeProgressPanel::clampedProgress(model.progress) * 1000));
        progressText->setText(model.operationText);
        percent->setText(LatticeProgressPanel::percentText(model.progress));
    }
    failure->setVisible(failed);
    progress->setVisible(preparing);
    // The speed preparation's message waits until the preparation has run for a while.
    const bool preparingSpeed = speed && speed->isPreparingSpeedPreview();
    // The animation's state and time together encode three phases: stopped at 0 is not started,
    // running is waiting, stopped at 1200 is elapsed. Testing for time 0 before starting keeps the
    // finished animation from being started over by the next read.
    if (!preparingSpeed) {
        speedDelay->stop();
    } else if (speedDelay->state() == QAbstractAnimation::Stopped &&
               speedDelay->currentTime() == 0) {
        speedDelay->start();
    }
    const bool showsSpeedMessage = preparingSpeed &&
                                   speedDelay->state() == QAbstractAnimation::Stopped &&
                                   speedDelay->currentTime() >= speedMessageDelay;
    // Stopping leaves the time where it was. If a preparation ended after 500 ms and the time
    // stayed there, the next one would find the animation stopped at 500, which neither starts it
    // nor shows the message.
    if (!preparingSpeed && speedDelay->currentTime() != 0)
        speedDelay->setCurrentTime(0);
    speedMessage->setVisible(showsSpeedMessage);
    const std::optional<QString>& audioNotice = audio.videoAudioNotice.get();
    noticeText->setText(audioNotice.value_or(QString()));
    notice->setVisible(audioNotice.has_value());
    // Set before the layout because placeFrame, at the end of it, reads this; during full-screen
    // playback no frame is drawn at all.
    framed = !model.playback().isFullScreenPlayback;
    layoutChildren();
}

// The upper bound puts a new maker behind equal orders in the list: with 1, 1.7 and 2 present,
// another 1.7 goes in at index 2, in front of the first 1.7 on screen.
void PreviewArea::addOverlay(double order, std::function<Layer(QWidget* surface)> make) {
    const auto place = std::upper_bound(
        overlayMakers.begin(), overlayMakers.end(), order,
        [](double value, const OverlayMaker& maker) { return value < maker.order; });
    // Taken before the insertion, which may invalidate the iterator. The same index serves the
    // overlays because the two vectors run in parallel.
    const auto index = place - overlayMakers.begin();
    const auto added = overlayMakers.insert(place, {order, std::move(make)});
    if (!view)
        return;
    Layer layer = added->make(view);
    view->addOverlay(layer.widget);
    const auto inserted = overlays.insert(overlays.begin() + index, std::move(layer));
    // The new widget was added on top of the others whatever its order, so the whole stack is
    // raised again from back to front.
    stackOverlays();
    // Brings the layer up to date now, as the next read of the model may be a while off.
    if (inserted->refresh)
        inserted->refresh();
}

// Does not refresh the layers it builds: readModel, its caller, does that once the new view has
// its inputs.
void PreviewArea::placeOverlays() {
    // The old layers went with the old surface.
    overlays.clear();
    for (const OverlayMaker& maker : overlayMakers) {
        Layer layer = maker.make(view);
        view->addOverlay(layer.widget);
        overlays.push_back(std::move(layer));
    }
}

void PreviewArea::stackOverlays() {
    for (const Layer& layer : overlays)
        layer.widget->raise();
}

void PreviewArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

// Expects visibility and the notice's text to be settled already, since both decide how much room
// the picture gets.
void PreviewArea::layoutChildren() {
    // Placed only where they move: even setting the same geometry marks every widget up to the
    // window for a new count of what covers what at the next repaint, and this runs with every
    // transport tick.
    const auto place = [](QWidget* widget, const QRect& geometry) {
        if (widget->geometry() != geometry)
            widget->setGeometry(geometry);
    };
    // The notice takes a line under the picture rather than covering it.
    QRect picture = rect();
    // isHidden reports an explicit hide, so the layout also comes out right while the pane itself
    // is not yet on screen, when isVisible would be false for its children.
    if (!notice->isHidden()) {
        // Wrapped text makes the height depend on the width, and the cap leaves the picture at
        // least two thirds of the pane. In a pane 600 high with a notice of 40, the picture's
        // bottom is 559 and the notice covers rows 560 to 599.
        const int height = std::min(notice->heightForWidth(width()), rect().height() / 3);
        picture.setBottom(rect().bottom() - height);
        place(notice, QRect(0, picture.bottom() + 1, width(), height));
    }
    if (view)
        place(view, picture);
    place(frame, rect());
    place(failure, rect());
    place(progress, rect());
    if (!speedMessage->isHidden()) {
        // Centred on the picture rather than the pane, so a visible notice shifts the message up.
        const QSize wanted = speedMessage->sizeHint();
        place(speedMessage,
              QRect(picture.center() - QPoint(wanted.width() / 2, wanted.height() / 2), wanted));
    }
    // Front to back: the panels, the frame, the audio notice, the player view. Restacking
    // repaints what the widgets cover, so it is done only when the order is not this yet.
    const QObjectList& order = children();
    // Later children lie in front, so the indices must rise along this list. The child list also
    // holds the delay animation, which is no widget; it may sit between two entries, which is why
    // rising indices are enough and adjacent ones are not required.
    const std::vector<QWidget*> back{view, notice, frame, failure, progress, speedMessage};
    qsizetype last = -1;
    bool stacked = true;
    for (QWidget* widget : back) {
        if (!widget)
            continue;
        const qsizetype at = order.indexOf(widget);
        stacked = stacked && at > last;
        last = at;
    }
    // A freshly created view is the last child and fails this test. Lowering it and raising the
    // others in turn puts the view first and the speed message last, so the next pass finds the
    // order in place and restacks nothing.
    if (!stacked || (view && order.indexOf(view) != 0) || last != order.size() - 1) {
        if (view)
            view->lower();
        notice->raise();
        frame->raise();
        failure->raise();
        progress->raise();
        speedMessage->raise();
    }
    placeFrame();
}

void PreviewArea::placeFrame() {
    // The geometry comparison relies on layoutChildren having placed the view already.
    const bool onSurface =
        framed && view && notice->isHidden() && view->geometry() == rect() && !view->showsOverlay();
    // Handing the drawing over again is limited to a change of mode or of pane size, so ordinary
    // transport ticks do not repaint the surface for it.
    if (onSurface != frameOnSurface || (onSurface && laidFrameSize != size()))
        layFrame(onSurface);
    // Hidden while the surface draws the frame, or the frame would be painted twice.
    frame->setVisible(framed && !onSurface);
}

// An empty pixmap takes the frame off the surface. The size is recorded either way, but placeFrame
// compares it only while the frame is on the surface.
void PreviewArea::layFrame(bool onSurface) {
    frameOnSurface = onSurface;
    laidFrameSize = size();
    if (view)
        view->setForeground(onSurface ? frame->drawing() : QPixmap(), frame->covered());
}

} // namespace morvane
