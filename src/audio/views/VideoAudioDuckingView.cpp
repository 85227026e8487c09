/*
 * Lays out the ducking card and turns its gestures into complete replacements of the clip's
 * ducking. Data comes in through setInputs(), which keeps it in shown, and refresh() writes it to
 * the controls. A gesture goes the other way through apply(), which edits a copy and reports it by
 * onChange without touching shown, so the owner has to answer with new inputs before a further
 * change can build on it. Alongside, editing() and finishEditing() keep at most one adjustment
 * open, named by editingId, and report its start and end.
 */
#include "audio/views/VideoAudioDuckingView.h"

#include "audio/views/VideoAudioAttenuationSlider.h"
#include "audio/views/VideoAudioDuckingGainPlot.h"
#include "audio/views/VideoAudioDuckingLevelPlot.h"
#include "audio/views/VideoAudioDuckingNumber.h"
#include "audio/views/VideoAudioDuckingSurface.h"
#include "audio/views/VideoAudioResponseControl.h"
#include "audio/views/VideoAudioResponseGraph.h"
#include "audio/views/VideoAudioThresholdHandle.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "core/TimecodeFormatter.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// The drag handlers compare these ids again when the drag ends, and the ending "Drag" makes
// editing() drop the keyboard focus.
const QString thresholdDrag = QStringLiteral("thresholdDrag");
const QString attenuationDrag = QStringLiteral("attenuationDrag");
const QString musicLevel = QStringLiteral("Громкость музыки при срабатывании");

QLabel* text(const QString& content, const QString& name, const QFont& font, const QColor& colour,
             QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setStyleSheet(ExportViewStyle::textColor(colour));
    return label;
}

QLabel* caption(const QString& title, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(title, parent);
    label->setFont(ExportViewStyle::font(10, weight));
    return label;
}

// Cuts the fraction off instead of rounding, so a gain of 0.999 reads 99 %.
QString percent(float gain) {
    // The gain as the editor's float: its product with 100 is rounded as a float.
    const float value = gain * 100.0f;
    // Converting an infinite or NaN value to an integer is undefined in C++, so such a gain
    // becomes a dash.
    if (!std::isfinite(value))
        return QStringLiteral("—");
    return QString::number(static_cast<long long>(std::trunc(value))) + QStringLiteral(" %");
}

} // namespace

VideoAudioDuckingView::VideoAudioDuckingView(std::function<void(const VideoAudioDucking&)> change,
                                             std::function<void(bool)> editingChanged,
                                             QWidget* parent)
    : QWidget(parent), onChange(std::move(change)), onEditingChanged(std::move(editingChanged)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* plotCard = new VideoAudioDuckingSurface(QColor::fromRgbF(0, 0, 0, 0.16f), 8, this);
    auto* rows = new QVBoxLayout(plotCard);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(5);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    sourceTitle = caption(QString(), QFont::Medium, plotCard);
    sourceTitle->setObjectName(QStringLiteral("videoAudio.cardSource"));
    header->addWidget(sourceTitle);
    header->addStretch(1);
    levelText = text(QString(), QStringLiteral("videoAudio.cardLevel"),
                     ExportViewStyle::monospacedFont(10), EditorTheme::secondary(), plotCard);
    header->addWidget(levelText);
    rows->addLayout(header);

    levels = new VideoAudioDuckingLevelPlot(plotCard);
    rows->addWidget(levels);
    placeholder = new VideoAudioDuckingSurface(QColor::fromRgbF(1, 1, 1, 0.025f), 5, plotCard);
    // Takes at least the height of the level plot, whose place it fills while the plot is hidden,
    // so the rows below do not move up.
    placeholder->setMinimumHeight(int(VideoAudioDuckingLevelPlot::height));
    auto* placeholderRow = new QVBoxLayout(placeholder);
    placeholderText = text(QString(), QStringLiteral("videoAudio.cardPlaceholder"),
                           ExportViewStyle::font(10), EditorTheme::secondary(), placeholder);
    placeholderText->setAlignment(Qt::AlignCenter);
    placeholderText->setWordWrap(true);
    placeholderRow->addWidget(placeholderText);
    rows->addWidget(placeholder);

    auto* thresholdRow = new QHBoxLayout;
    thresholdRow->setSpacing(4);
    thresholdRow->addWidget(text(QStringLiteral("Порог"), QString(), ExportViewStyle::font(10),
                                 EditorTheme::secondary(), plotCard));
    // The limits match the range to which a drag of the threshold handle is clamped, so both ways
    // of setting it reach the same levels.
    threshold = new VideoAudioDuckingNumber(-80, 0, QStringLiteral("dBFS"), plotCard);
    threshold->setObjectName(QStringLiteral("videoAudio.thresholdNumber"));
    thresholdRow->addWidget(threshold);
    thresholdRow->addStretch(1);
    updating = text(QStringLiteral("Обновляем…"), QStringLiteral("videoAudio.cardUpdating"),
                    ExportViewStyle::font(10), EditorTheme::secondary(), plotCard);
    thresholdRow->addWidget(updating);
    rows->addLayout(thresholdRow);

    auto* gainRow = new QHBoxLayout;
    gainRow->setSpacing(4);
    gainRow->addWidget(
        caption(QStringLiteral("Уровень после приглушения"), QFont::Medium, plotCard));
    gainRow->addStretch(1);
    gainText = text(QString(), QStringLiteral("videoAudio.cardGain"),
                    ExportViewStyle::monospacedFont(10), EditorTheme::secondary(), plotCard);
    gainRow->addWidget(gainText);
    rows->addLayout(gainRow);
    gains = new VideoAudioDuckingGainPlot(plotCard);
    rows->addWidget(gains);

    auto* timeRow = new QHBoxLayout;
    const QColor tertiary = QColor::fromRgbF(1, 1, 1, 0.25f);
    startText = text(QString(), QStringLiteral("videoAudio.cardStart"),
                     ExportViewStyle::monospacedFont(8), tertiary, plotCard);
    endText = text(QString(), QStringLiteral("videoAudio.cardEnd"),
                   ExportViewStyle::monospacedFont(8), tertiary, plotCard);
    timeRow->addWidget(startText);
    timeRow->addStretch(1);
    timeRow->addWidget(endText);
    rows->addLayout(timeRow);
    column->addWidget(plotCard);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    auto* music = new VideoAudioDuckingSurface(QColor::fromRgbF(1, 1, 1, 0.035f), 7, this);
    // Narrow enough to leave the two time controls the room their titles need.
    music->setFixedWidth(72);
    auto* musicColumn = new QVBoxLayout(music);
    musicColumn->setContentsMargins(5, 9, 5, 9);
    musicColumn->setSpacing(6);
    auto* musicTitle = caption(QStringLiteral("Музыка"), QFont::Medium, music);
    musicTitle->setAlignment(Qt::AlignCenter);
    musicColumn->addWidget(musicTitle);
    slider = new VideoAudioAttenuationSlider(music);
    musicColumn->addWidget(slider);
    attenuation = new VideoAudioDuckingNumber(-60, 0, QStringLiteral("дБ"), music);
    attenuation->setObjectName(QStringLiteral("videoAudio.attenuationNumber"));
    // Set once because it does not depend on the clip. The threshold's label follows the source
    // and is therefore set in refresh().
    attenuation->setLabel(musicLevel);
    musicColumn->addWidget(attenuation);
    controls->addWidget(music, 0, Qt::AlignTop);
    attack = new VideoAudioResponseControl(true, this);
    release = new VideoAudioResponseControl(false, this);
    // Equal stretch factors make the two time controls share the width that the fixed music column
    // leaves.
    controls->addWidget(attack, 1, Qt::AlignTop);
    controls->addWidget(release, 1, Qt::AlignTop);
    column->addLayout(controls);

    column->addWidget(ExportViewStyle::note(
        QStringLiteral(
            "Вверх — музыка громче. Порог реагирует на звук выбранного источника, включая шум."),
        10, this));

    // Needs the controls created above, so it comes after the layout. refresh() then fills them
    // from the default inputs, which gives the card a defined state before the first setInputs().
    connectControls();
    refresh();
}

VideoAudioDuckingView::~VideoAudioDuckingView() = default;

void VideoAudioDuckingView::connectControls() {
    VideoAudioThresholdHandle& handle = levels->handle();
    handle.onDragged = [this](const VideoAudioDragControl::Drag& drag) {
        if (!thresholdStart) {
            // Has to come before the start is stored: opening an adjustment runs finishEditing(),
            // which clears thresholdStart.
            editing(true, thresholdDrag);
            // Kept for the whole drag because the translation is added to it; adding to the
            // threshold already moved would count the earlier movement again.
            thresholdStart = shown.clip.ducking.thresholdDB;
        }
        // The full height of the plot is 80 dB; downwards lowers the threshold.
        const double moved = drag.translation.y() / VideoAudioDuckingLevelPlot::height *
                             VideoAudioDuckingLevelPlot::lowestDB;
        // From -35 dB, a drag of 29 pixels down gives 29 / 58 × -80 = -40 dB and applies -75. At
        // 39 pixels the sum would be below -80 and is held there.
        apply(&VideoAudioDucking::thresholdDB,
              std::clamp(*thresholdStart + moved, VideoAudioDuckingLevelPlot::lowestDB, 0.0));
    };
    handle.onDragEnded = [this] {
        thresholdStart.reset();
        // Another control may have opened its own adjustment since; that one must stay open.
        if (editingId == thresholdDrag)
            finishEditing();
    };
    handle.onStep = [this](int direction) {
        stepLevel(QStringLiteral("thresholdAX"), &VideoAudioDucking::thresholdDB, direction,
                  VideoAudioDuckingLevelPlot::lowestDB);
    };

    slider->onDragged = [this](const VideoAudioDragControl::Drag& drag) {
        // Called for every move, but once the id is open editing() returns at once, so the whole
        // drag is one adjustment.
        editing(true, attenuationDrag);
        // The level follows from the pointer's position alone, so unlike the threshold drag this
        // one needs no stored start.
        apply(&VideoAudioDucking::attenuationDB,
              VideoAudioAttenuationSlider::db(drag.position.y()));
    };
    slider->onDragEnded = [this] {
        if (editingId == attenuationDrag)
            finishEditing();
    };
    slider->onStep = [this](int direction) {
        stepLevel(QStringLiteral("attenuationAX"), &VideoAudioDucking::attenuationDB, direction,
                  VideoAudioAttenuationSlider::lowestDB);
    };

    threshold->onChange = [this](double value) { apply(&VideoAudioDucking::thresholdDB, value); };
    // This id does not end in "Drag", so opening the adjustment leaves the focus in the field
    // being typed into.
    threshold->onEditingChanged = [this](bool open) { editing(open, QStringLiteral("threshold")); };
    attenuation->onChange = [this](double value) {
        apply(&VideoAudioDucking::attenuationDB, value);
    };
    attenuation->onEditingChanged = [this](bool open) {
        editing(open, QStringLiteral("attenuation"));
    };

    for (VideoAudioResponseControl* control : {attack, release}) {
        const bool isAttack = control == attack;
        const QString name = isAttack ? QStringLiteral("attack") : QStringLiteral("release");
        // A pointer to member lets one loop serve both times. The callbacks capture it and the
        // name by value, because both are gone after the iteration.
        double VideoAudioDucking::*field =
            isAttack ? &VideoAudioDucking::attack : &VideoAudioDucking::release;
        control->onChange = [this, field](double seconds) { apply(field, seconds); };
        control->onEditingChanged = [this, name](bool open) {
            editing(open, name + QStringLiteral("Drag"));
        };
        // The two callbacks of a control use different ids, so a late close of "attackDrag" does
        // not end an open "attackNumber".
        control->onNumberEditingChanged = [this, name](bool open) {
            editing(open, name + QStringLiteral("Number"));
        };
    }
}

VideoAudioThresholdHandle& VideoAudioDuckingView::thresholdHandle() {
    return levels->handle();
}

QString VideoAudioDuckingView::thresholdLabel(const VideoAudioDucking& ducking) {
    return ducking.source ? QStringLiteral("Порог источника сайдчейна")
                          : QStringLiteral("Порог основного звука");
}

void VideoAudioDuckingView::setInputs(const Inputs& inputs) {
    // Runs while shown still holds the previous clip, so the end of its adjustment is reported
    // before the card moves on to the new one.
    if (inputs.clip.id != shown.clip.id)
        startAfresh();
    shown = inputs;
    refresh();
}

void VideoAudioDuckingView::refresh() {
    const VideoAudioClip& clip = shown.clip;
    const VideoAudioDucking& ducking = clip.ducking;
    const std::optional<VideoAudioDuckingPlot>& plot = shown.plot;
    const std::optional<VideoAudioDuckingReading>& reading = shown.reading;

    sourceTitle->setText(ducking.source ? QStringLiteral("Источник сайдчейна")
                                        : QStringLiteral("Основной звук"));
    levelText->setText(reading && reading->referenceDB ? QString::fromStdString(fmt::format(
                                                             "{:.0f} dBFS", *reading->referenceDB))
                                                       : QStringLiteral("— dBFS"));
    // Three cases: a plot with a reference shows the levels; no plot yet but a usable reference
    // says they are being prepared; otherwise the source is called unavailable. The plot is
    // dereferenced below only in the first case.
    const bool showsLevels = plot && plot->hasReference;
    levels->setVisible(showsLevels);
    placeholder->setVisible(!showsLevels);
    placeholderText->setText(!plot && shown.hasReference
                                 ? QStringLiteral("Готовим уровни источника…")
                                 : QStringLiteral("Источник сайдчейна недоступен"));
    if (showsLevels)
        levels->setContent(*plot, ducking.thresholdDB, clip.start, clip.end, shown.time);
    const QString label = thresholdLabel(ducking);
    levels->handle().setAccessibleName(label);
    threshold->setLabel(label);
    threshold->setValue(ducking.thresholdDB);
    // An outdated reading stays on show and is merely marked as being updated, so the numbers do
    // not vanish during a recalculation.
    updating->setVisible(reading && !reading->isCurrent);

    // A plot's own statement about its reference takes precedence; the flag from the inputs counts
    // only while there is no plot.
    const bool reference = plot ? plot->hasReference : shown.hasReference;
    // Without a reference there is nothing to duck by, so the gain is given as 100 %. The dash
    // stands for a gain that is not known yet.
    gainText->setText(reading     ? percent(reading->duckGain)
                      : reference ? QStringLiteral("—")
                                  : QStringLiteral("100 %"));
    gains->setContent(plot, shown.hasReference, clip.start, clip.end, shown.time);
    startText->setText(TimecodeFormatter::string(clip.start, false));
    endText->setText(TimecodeFormatter::string(clip.end, false));

    slider->setAttenuation(ducking.attenuationDB);
    attenuation->setValue(ducking.attenuationDB);
    attack->setValues(ducking.attack, ducking.attenuationDB);
    release->setValues(ducking.release, ducking.attenuationDB);
}

// Opens or closes the adjustment named by id. Opening a second one closes the first, so the owner
// gets a false before the next true. While the card is disabled, nothing is opened.
void VideoAudioDuckingView::editing(bool open, const QString& id) {
    if (!open) {
        // A late close of an adjustment that another control has replaced changes nothing.
        if (editingId == id)
            finishEditing();
        return;
    }
    if (!isEnabled() || editingId == id)
        return;
    if (id.endsWith(QStringLiteral("Drag"))) {
        // A number field does not rewrite its text while it has the focus. Dropping the focus ends
        // the entry there, so the field can follow the values of the drag.
        if (QWidget* focused = window()->focusWidget())
            focused->clearFocus();
    }
    finishEditing();
    editingId = id;
    if (onEditingChanged)
        onEditingChanged(true);
}

void VideoAudioDuckingView::finishEditing() {
    thresholdStart.reset();
    if (!editingId)
        return;
    // Cleared before the callback, so a call that returns here from it finds nothing open and the
    // end is reported once.
    editingId.reset();
    if (onEditingChanged)
        onEditingChanged(false);
}

void VideoAudioDuckingView::startAfresh() {
    // Comes first, so the owner hears of the end before the single controls are reset.
    finishEditing();
    // What the controls still hold belonged to the previous clip; their late closes find no
    // open adjustment.
    for (VideoAudioDuckingNumber* number :
         {threshold, attenuation, &attack->number(), &release->number()})
        number->endEntry();
    // A drag still held across the change of clip would otherwise carry its movement over to the
    // new clip.
    levels->handle().cancelDrag();
    slider->cancelDrag();
    attack->graph().cancelDrag();
    release->graph().cancelDrag();
}

// Changes one member in a copy of the ducking last shown. If the result is not valid the whole
// change is dropped, not corrected, and the controls keep what they had.
void VideoAudioDuckingView::apply(double VideoAudioDucking::*field, double value) {
    if (!isEnabled())
        return;
    VideoAudioDucking edited = shown.clip.ducking;
    edited.*field = value;
    if (edited.isValid() && onChange)
        onChange(edited);
}

// Makes one step a complete adjustment: opened, applied and closed. The direction is added as
// decibels, so a direction of 1 takes -35 to -34, while a level already at 0 stays there.
void VideoAudioDuckingView::stepLevel(const QString& id, double VideoAudioDucking::*field,
                                      int direction, double lower) {
    editing(true, id);
    apply(field, std::clamp(shown.clip.ducking.*field + direction, lower, 0.0));
    // The id may not be open here: editing() ignores a disabled card, and the owner's answer to
    // the change may have closed the adjustment already.
    if (editingId == id)
        finishEditing();
}

void VideoAudioDuckingView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // From here on apply() drops all changes, so an adjustment left open could receive no more of
    // them.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        finishEditing();
}

void VideoAudioDuckingView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only a hide made by the program ends the adjustment; one from the window system, such as
    // minimising, is spontaneous and leaves it open.
    if (!event->spontaneous())
        finishEditing();
}

} // namespace morvane
