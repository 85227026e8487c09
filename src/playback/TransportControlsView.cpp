/*
 * Builds a row of controls whose clicks go straight to the model and whose looks come back from
 * it. The constructor creates the widgets once, subscribes to the model and then runs the two
 * update paths: one sets spacing and short or long texts from the width, the other sets icons,
 * texts and enabled states from the model. The second takes a snapshot of what is shown and stops
 * early when it equals the last one. A click therefore changes nothing here directly; its effect
 * appears when the model notifies.
 */
#include "playback/TransportControlsView.h"

#include "controls/EditorTheme.h"
#include "controls/FilledValueControl.h"
#include "controls/MenuButton.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "playback/editing/PlaybackEditing.h"
#include "waveform/editing/PrimaryWaveformEditing.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <fmt/format.h>

namespace morvane {
namespace {

// The dynamic property in which a button remembers its current symbol; setSymbol writes it and
// button() searches by it.
const QString symbolProperty = QStringLiteral("symbol");

// The g format drops trailing zeros, so the menu reads 0.25×, 0.5×, 1×, 1.5× and 2×.
QString rateText(double rate) {
    return QString::fromStdString(fmt::format("{:g}", rate)) + QStringLiteral("×");
}

// Changes the property together with the icon. Setting an icon by another way would leave button()
// searching for a symbol that is no longer shown.
void setSymbol(QToolButton& button, const QString& symbol, const QColor& color, QSizeF size) {
    button.setProperty(symbolProperty.toUtf8().constData(), symbol);
    SymbolIcons::setButtonIcon(button, symbol, size, color);
}

} // namespace

// Both references are kept and used by the click handlers and by refresh, so the model and the
// waveform component must outlive this view.
TransportControlsView::TransportControlsView(EditorViewModel& editor,
                                             PrimaryWaveformEditing& waveformComponent,
                                             QWidget* parent)
    : QWidget(parent), model(editor), waveform(waveformComponent) {
    setFixedHeight(36);
    // Child widgets inherit these colours, so labels and buttons need no palette of their own.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, EditorTheme::primary());
    colours.setColor(QPalette::ButtonText, EditorTheme::primary());
    colours.setColor(QPalette::Button, EditorTheme::raised());
    setPalette(colours);
    bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);

    // The playback buttons and the marks each get a container widget, so that refresh can disable
    // a whole group with one call. The tools on the right have only a layout and stay outside that
    // switch.
    playbackGroup = new QWidget(this);
    playback = new QHBoxLayout(playbackGroup);
    playback->setContentsMargins(0, 0, 0, 0);
    playback->addWidget(transportButton(QStringLiteral("backward.end"),
                                        QStringLiteral("Перейти к IN"),
                                        [this] { model.playback().jumpToIn(); }));
    playback->addWidget(transportButton(QStringLiteral("gobackward.5"),
                                        QStringLiteral("Назад 5 секунд · Shift ←"),
                                        [this] { model.playback().seekBy(-5); }));
    playback->addWidget(transportButton(QStringLiteral("backward.frame"),
                                        QStringLiteral("Предыдущий кадр · ← / K + J"),
                                        [this] { model.playback().stepFrames(-1, false); }));
    reverse = transportButton(
        QStringLiteral("backward.fill"),
        QStringLiteral("Обратное воспроизведение без звука / пауза. J — назад; повторное J "
                       "ускоряет вдвое."),
        [this] { model.playback().toggleBackwardPlayback(); });
    // Overrides the common 22×32 size from transportButton, which has to run first.
    reverse->setFixedSize(26, 34);
    playback->addWidget(reverse);
    play = transportButton(QStringLiteral("play.fill"),
                           QStringLiteral("Воспроизведение от курсора / пауза. Пробел — "
                                          "воспроизведение от курсора / пауза."),
                           [this] { model.playback().togglePlaybackFromCursor(); });
    play->setFixedSize(42, 34);
    // The accent fills the button itself, which is why refresh draws the play and pause symbols in
    // the background colour.
    play->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; "
                                       "border-radius: 10px; }")
                            .arg(EditorTheme::accent().name()));
    playback->addWidget(play);
    playback->addWidget(transportButton(QStringLiteral("forward.frame"),
                                        QStringLiteral("Следующий кадр · → / K + L"),
                                        [this] { model.playback().stepFrames(1, false); }));
    playback->addWidget(transportButton(QStringLiteral("goforward.5"),
                                        QStringLiteral("Вперёд 5 секунд · Shift →"),
                                        [this] { model.playback().seekBy(5); }));
    playback->addWidget(transportButton(QStringLiteral("forward.end"),
                                        QStringLiteral("Перейти к OUT"),
                                        [this] { model.playback().jumpToOut(); }));
    loop = transportButton(QStringLiteral("repeat"), QStringLiteral("Повторять диапазон IN–OUT"),
                           [this] { model.playback().toggleLoopSelection(); });
    playback->addWidget(loop);
    // The label is empty because the tooltip depends on the view being shown and is set by
    // refresh. The accessible name is given separately, as transportButton has just set it to the
    // empty label too.
    waveformToggle = transportButton(QStringLiteral("waveform"), QString(),
                                     [this] { waveform.togglePrimaryWaveform(); });
    waveformToggle->setAccessibleName(QStringLiteral("Кадры или аудиоволна основной дорожки"));
    playback->addWidget(waveformToggle);
    bar->addWidget(playbackGroup);
    bar->addStretch(1);
    bar->addSpacing(4);

    marksGroup = new QWidget(this);
    marks = new QHBoxLayout(marksGroup);
    marks->setContentsMargins(0, 0, 0, 0);
    marks->setSpacing(6);
    // Makes one mark button without a text: the text depends on the width and comes from
    // applyCompactness.
    const auto mark = [this](const QString& help, const QString& accessible,
                             std::function<void()> action) {
        auto* button = new QPushButton(marksGroup);
        QFont font = button->font();
        font.setPointSize(11);
        font.setWeight(QFont::DemiBold);
        button->setFont(font);
        button->setToolTip(help);
        button->setAccessibleName(accessible);
        connect(button, &QPushButton::clicked, this, std::move(action));
        marks->addWidget(button);
        return button;
    };
    markIn = mark(QStringLiteral("Установить IN · I"), QStringLiteral("Установить IN"),
                  [this] { model.setInAtCurrentTime(); });
    markIn->setObjectName(QStringLiteral("transport.markIn"));
    markOut = mark(QStringLiteral("Установить OUT · O"), QStringLiteral("Установить OUT"),
                   [this] { model.setOutAtCurrentTime(); });
    markOut->setObjectName(QStringLiteral("transport.markOut"));
    bar->addWidget(marksGroup);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(20);
    bar->addWidget(divider);

    // Created without a parent; it becomes part of the bar in addLayout below. Its widgets are
    // already children of this view, so they do not depend on the layout for ownership.
    tools = new QHBoxLayout;
    saveFrame = transportButton(QStringLiteral("camera"),
                                QStringLiteral("Сохранить текущий кадр в JPEG · Ctrl+Shift J"),
                                [this] { model.exporting().saveCurrentFrame(); });
    saveFrame->setAccessibleName(QStringLiteral("Сохранить кадр в JPEG"));
    tools->addWidget(saveFrame);
    fullScreen = transportButton(QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                 QStringLiteral("Полноэкранный просмотр видео · Ctrl+Shift F"),
                                 [this] { model.playback().toggleFullScreenPlayback(); });
    tools->addWidget(fullScreen);
    rateMenu = new MenuButton(this);
    rateMenu->setObjectName(QStringLiteral("transport.rate"));
    rateMenu->setAutoRaise(true);
    rateMenu->setFixedWidth(42);
    rateMenu->setToolTip(QStringLiteral("Скорость предпросмотра"));
    rateMenu->setAccessibleName(QStringLiteral("Скорость предпросмотра"));
    auto* rates = new QMenu(rateMenu);
    // The rate is captured by value, so each menu entry keeps its own number after the loop has
    // ended.
    for (const float rate : {0.25f, 0.5f, 1.0f, 1.5f, 2.0f})
        rates->addAction(rateText(rate), this,
                         [this, rate] { model.playback().setPlaybackRate(rate); });
    rateMenu->setMenu(rates);
    tools->addWidget(rateMenu);
    mute = transportButton(QStringLiteral("speaker.wave.2"),
                           QStringLiteral("Выключить / включить звук"),
                           [this] { model.playback().toggleMute(); });
    mute->setAccessibleName(QStringLiteral("Выключить или включить звук"));
    tools->addWidget(mute);
    volumeControl = new FilledValueControl(
        {QString(), model.playback().volume, 0, 1, 0.01, std::nullopt, QStringLiteral("%"), 100, 0},
        this);
    volumeControl->setObjectName(QStringLiteral("transport.volume"));
    volumeControl->setToolTip(QStringLiteral("Громкость предпросмотра"));
    volumeControl->setAccessibleName(QStringLiteral("Громкость"));
    // The control reports the user's change to the model, and refresh brings the model's volume
    // back to the control.
    volumeControl->onChange = [this](double value) { model.playback().setVolume(value); };
    tools->addWidget(volumeControl);
    bar->addLayout(tools);

    // Any of the four topics leads to the same full refresh, which decides by comparison whether
    // there is work to do.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs, Topic::transport}, this,
                    [this] { refresh(); });
    // Both run once by hand, as the mark buttons have no text yet and the icons still have their
    // initial colours. All widgets must exist by now, since the two methods use them without
    // checking.
    applyCompactness();
    refresh();
}

// The button starts as a child of this view; adding it to the layout of playbackGroup moves it
// into that group, so it is disabled along with it. The object name is built from the first symbol
// and stays the same when refresh later shows another one.
QToolButton* TransportControlsView::transportButton(const QString& symbol, const QString& label,
                                                    std::function<void()> action) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("transport.") + symbol);
    button->setAutoRaise(true);
    button->setFixedSize(22, 32);
    button->setToolTip(label);
    button->setAccessibleName(label);
    setSymbol(*button, symbol, EditorTheme::primary(), QSizeF(16, 16));
    // With this view as the context, the connection ends when the view is destroyed.
    connect(button, &QToolButton::clicked, this, std::move(action));
    return button;
}

// Searches nested children too, so buttons inside the group are found. It matches the symbol shown
// now: while the transport runs, play.fill gives null and pause.fill gives the play button.
QToolButton* TransportControlsView::button(const QString& symbol) const {
    for (QToolButton* candidate : findChildren<QToolButton*>())
        if (candidate->property(symbolProperty.toUtf8().constData()).toString() == symbol)
            return candidate;
    return nullptr;
}

void TransportControlsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyCompactness();
}

// A width of 760 is still roomy and 759 is compact. The ten playback buttons have nine gaps
// between them, so going from 9 to 5 saves 36 points in that group alone.
void TransportControlsView::applyCompactness() {
    compact = width() < compactWidth;
    bar->setSpacing(compact ? 8 : 12);
    playback->setSpacing(compact ? 5 : 9);
    tools->setSpacing(compact ? 7 : 10);
    markIn->setText(compact ? QStringLiteral("I") : QStringLiteral("I · Вход"));
    markOut->setText(compact ? QStringLiteral("O") : QStringLiteral("O · Выход"));
    volumeControl->setFixedWidth(compact ? 76 : 88);
}

// Collects everything into a snapshot before touching the buttons, so that one comparison covers
// all of them. Whatever new state the bar is to show must be added to Shown, or a change in it
// alone would be skipped.
void TransportControlsView::refresh() {
    PlaybackEditing& playing = model.playback();
    Shown now;
    // The preview being prepared, a failed preview or a running export each disable the playback
    // buttons and the marks.
    now.enabled = !playing.isPreparingPreview && !playing.previewFailed && !model.isExporting;
    now.backward = playing.isPlayingBackward;
    now.running = playing.isTransportRunning();
    now.loops = playing.loopSelection;
    now.showsWaveform = waveform.showsPrimaryWaveform;
    now.savesFrame = model.exporting().canSaveFrame();
    now.presentsFullScreen = playing.canPresentFullScreenPlayback();
    now.rate = playing.transportPlaybackRate();
    now.sounds = playing.volume > 0;
    // Done before the comparison because Shown knows only whether the volume is above 0: a change
    // from 0.5 to 0.6 leaves the snapshot equal, yet the control has to move. The inequality test
    // avoids setting a value the control already has.
    if (volumeControl->value() != playing.volume)
        volumeControl->setValue(playing.volume);
    // The transport tick wakes the bar 30 times a second while playing; it redraws nothing
    // unless what it shows changed.
    if (shown == now)
        return;
    // On the first call shown is empty and equals no snapshot, so everything below is set at least
    // once.
    shown = now;

    playbackGroup->setEnabled(now.enabled);
    marksGroup->setEnabled(now.enabled);
    setSymbol(*reverse, QStringLiteral("backward.fill"),
              now.backward ? EditorTheme::accent() : EditorTheme::secondary(), QSizeF(16, 16));
    reverse->setAccessibleName(now.backward ? QStringLiteral("Пауза обратного воспроизведения")
                                            : QStringLiteral("Обратное воспроизведение без звука"));
    // The symbol, and with it the property used by button(), changes between play and pause; the
    // accessible name follows so that a screen reader announces what a click will do.
    setSymbol(*play, now.running ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
              EditorTheme::background(), QSizeF(18, 18));
    play->setAccessibleName(now.running ? QStringLiteral("Пауза")
                                        : QStringLiteral("Воспроизведение от курсора"));
    setSymbol(*loop, QStringLiteral("repeat"),
              now.loops ? EditorTheme::accent() : EditorTheme::secondary(), QSizeF(16, 16));

    // The icon and the tooltip name the view a click would bring, while the accessible description
    // names the one on screen: with the waveform showing, the icon is film.
    setSymbol(*waveformToggle,
              now.showsWaveform ? QStringLiteral("film") : QStringLiteral("waveform"),
              now.showsWaveform ? EditorTheme::accent() : EditorTheme::secondary(), QSizeF(16, 16));
    waveformToggle->setToolTip(now.showsWaveform
                                   ? QStringLiteral("Показать кадры на основной дорожке")
                                   : QStringLiteral("Показать аудиоволну основной дорожки"));
    waveformToggle->setAccessibleDescription(now.showsWaveform ? QStringLiteral("Аудиоволна")
                                                               : QStringLiteral("Кадры"));

    // These two follow conditions of their own rather than now.enabled, so they can differ from
    // the playback group.
    saveFrame->setEnabled(now.savesFrame);
    fullScreen->setEnabled(now.presentsFullScreen);
    rateMenu->setText(rateText(now.rate));
    // The icon depends on the volume alone: at 0 it is crossed out, whether the mute button or the
    // volume control brought it there.
    setSymbol(*mute,
              now.sounds ? QStringLiteral("speaker.wave.2") : QStringLiteral("speaker.slash"),
              EditorTheme::primary(), QSizeF(16, 16));
}

} // namespace morvane
