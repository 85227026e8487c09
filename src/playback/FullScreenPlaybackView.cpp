/*
 * Builds the preview's surroundings for full-screen playback: a black view with one panel of
 * controls wired straight to the model's playback commands. State flows back through refresh()
 * alone, which copies time, duration, direction, play state and volume into the controls. It runs
 * at the end of the constructor, on each show, and on document or transport notifications while
 * the view is visible. It dereferences the controls without checks, so they must all exist before
 * the first call.
 */
#include "playback/FullScreenPlaybackView.h"

#include "controls/EditorTheme.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/IconValueControl.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {
namespace {

void setSymbol(QToolButton& button, const QString& symbol, const QColor& color, int size) {
    SymbolIcons::setButtonIcon(button, symbol, QSizeF(size, size), color);
}

} // namespace

FullScreenPlaybackView::FullScreenPlaybackView(EditorViewModel& editor, QWidget* parent)
    : QWidget(parent), model(editor) {
    setAutoFillBackground(true);
    // The player holds the keyboard itself, so that Space, J, K, L and Esc work as in the
    // window; its controls take the focus only when clicked.
    setFocusPolicy(Qt::StrongFocus);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* panel = new QWidget(this);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(28, 18, 28, 18);
    panelLayout->setSpacing(12);
    // The value, upper end and step given here last only until the refresh() that ends the
    // constructor, which takes them from the model.
    position = new FilledValueControl({QStringLiteral("Позиция"), 0, 0, 0.001, 1.0 / 30,
                                       QStringLiteral("playhead"), QStringLiteral("с"), 1, 1},
                                      panel);
    position->setToolTip(QStringLiteral("Перемотка видео"));
    position->setAccessibleName(QStringLiteral("Позиция воспроизведения"));
    position->onChange = [this](double value) { model.playback().scrub(value); };
    panelLayout->addWidget(position);

    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    row->addWidget(controlButton(QStringLiteral("gobackward.5"), QStringLiteral("Назад 5 секунд"),
                                 [this] { model.playback().seekBy(-5); }));
    reverse =
        controlButton(QStringLiteral("backward.fill"), QStringLiteral("Назад без звука · Shift J"),
                      [this] { model.playback().toggleBackwardPlayback(); });
    reverse->setAccessibleName(QStringLiteral("Обратное воспроизведение без звука"));
    row->addWidget(reverse);
    play = controlButton(QStringLiteral("play.fill"), QString(),
                         [this] { model.playback().togglePlaybackFromCursor(); });
    row->addWidget(play);
    row->addWidget(controlButton(QStringLiteral("goforward.5"), QStringLiteral("Вперёд 5 секунд"),
                                 [this] { model.playback().seekBy(5); }));
    time = new QLabel(panel);
    QFont digits = time->font();
    digits.setFamily(QStringLiteral("monospace"));
    digits.setPointSize(12);
    time->setFont(digits);
    QPalette secondary = time->palette();
    secondary.setColor(QPalette::WindowText, EditorTheme::secondary());
    time->setPalette(secondary);
    row->addWidget(time);
    row->addStretch(1);
    mute =
        controlButton(QStringLiteral("speaker.wave.2"), QStringLiteral("Выключить / включить звук"),
                      [this] { model.playback().toggleMute(); });
    row->addWidget(mute);
    IconValueControl::Parameters volume;
    volume.title = QStringLiteral("Громкость");
    volume.symbol = QStringLiteral("speaker.wave.2");
    volumeControl = new IconValueControl(volume, panel);
    volumeControl->setFixedWidth(110);
    volumeControl->onChange = [this](double value) { model.playback().setVolume(value); };
    row->addWidget(volumeControl);
    exit = new QPushButton(QStringLiteral("Выйти · Esc"), panel);
    exit->setFlat(true);
    exit->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("arrow.down.right.and.arrow.up.left"),
                                            QSizeF(16, 16), Qt::white, devicePixelRatioF())));
    exit->setToolTip(QStringLiteral("Вернуться к монтажу · Esc"));
    exit->setAccessibleName(QStringLiteral("Выйти из полноэкранного просмотра"));
    QPalette white = exit->palette();
    white.setColor(QPalette::ButtonText, Qt::white);
    exit->setPalette(white);
    connect(exit, &QPushButton::clicked, this,
            [this] { model.playback().endFullScreenPlayback(); });
    row->addWidget(exit);
    panelLayout->addLayout(row);
    // The panel is the column's first item for now; setPreview() later inserts the preview at
    // index 0, which puts it above the panel.
    column->addWidget(panel);

    // Hidden, it draws nothing: it catches up when it shows.
    model.subscribe({Topic::document, Topic::transport}, this, [this] {
        if (isVisible())
            refresh();
    });
    refresh();
}

// The button starts as a child of the view and moves to the panel once its row joins the panel's
// layout, so Qt's parent chain deletes it. With the view as the connection's context, `action` is
// no longer called after the view is gone, which its captured `this` needs.
QToolButton* FullScreenPlaybackView::controlButton(const QString& symbol, const QString& help,
                                                   std::function<void()> action) {
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setToolTip(help);
    setSymbol(*button, symbol, Qt::white, 16);
    connect(button, &QToolButton::clicked, this, std::move(action));
    return button;
}

// Notifications that came while the view was hidden were skipped, so the controls are brought up
// to date before they are seen.
void FullScreenPlaybackView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    setFocus(Qt::OtherFocusReason);
}

// Inserting makes `preview` a child of this view, so it would be deleted along with the view if it
// were still here then. The stretch of 1 gives it the spare height, while the panel has none.
void FullScreenPlaybackView::setPreview(QWidget* preview) {
    column->insertWidget(0, preview, 1);
}

void FullScreenPlaybackView::refresh() {
    // Starting from the slider's present parameters keeps its title, symbol and unit; only the
    // three values below change.
    FilledValueControl::Parameters slider = position->parameters();
    slider.value = model.currentTime;
    // An empty document with duration 0 gets an upper end of 0.001, so the range never shrinks to
    // nothing.
    slider.upper = std::max(model.duration(), 0.001);
    slider.step = model.frameDuration();
    position->setParameters(slider);
    // With click focus the Tab key does not move the keyboard from the view to the slider's input.
    position->input().setFocusPolicy(Qt::ClickFocus);
    setSymbol(*reverse, QStringLiteral("backward.fill"),
              model.playback().isPlayingBackward ? EditorTheme::accent() : QColor(Qt::white), 16);
    // The button was made with a 16-point icon; the size of 19 comes from here, so both icons must
    // be set with the same size to keep it steady.
    setSymbol(*play,
              model.playback().isPlaying ? QStringLiteral("pause.fill")
                                         : QStringLiteral("play.fill"),
              Qt::white, 19);
    play->setAccessibleName(model.playback().isPlaying
                                ? QStringLiteral("Пауза")
                                : QStringLiteral("Воспроизведение от курсора"));
    time->setText(TimecodeFormatter::string(model.currentTime, true) + QStringLiteral(" / ") +
                  TimecodeFormatter::string(model.duration(), true));
    // The icon follows the volume alone: a volume of 0 shows the crossed speaker however it was
    // reached.
    setSymbol(*mute,
              model.playback().volume > 0 ? QStringLiteral("speaker.wave.2")
                                          : QStringLiteral("speaker.slash"),
              Qt::white, 16);
    // A value the control already has is not set again, for instance when the refresh follows the
    // user's own change of the volume.
    if (volumeControl->value() != model.playback().volume)
        volumeControl->setValue(model.playback().volume);
}

} // namespace morvane
