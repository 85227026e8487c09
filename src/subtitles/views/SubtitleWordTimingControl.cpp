/*
 * Edits the three style fields that govern one-word display: the shortest time a word stays up and
 * whether it springs in and out. User input travels outwards through change(), each edit touching
 * a single field of the style. A style set from outside comes in through showStyle(), which fills
 * the same controls without reporting an edit by the checkboxes.
 */
#include "subtitles/views/SubtitleWordTimingControl.h"

#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace morvane {

// The value control works in seconds, as the style does, and the scale of 1000 turns them into
// whole milliseconds for display: one step of 0.025 reads as 25. The checkboxes get no state in
// this list; they wait for setStyle() at the end.
SubtitleWordTimingControl::SubtitleWordTimingControl(SubtitleEditing& subtitles,
                                                     const SubtitleStyle& style, QWidget* parent)
    : SubtitleStyleControl(subtitles, parent),
      minimum(new FilledValueControl({.title = QStringLiteral("Минимум показа слова"),
                                      .value = style.wordMinimumDuration,
                                      .lower = 0.1,
                                      .upper = 0.4,
                                      .step = 0.025,
                                      .symbol = QStringLiteral("timer"),
                                      .unit = QStringLiteral("мс"),
                                      .scale = 1000,
                                      .decimals = 0},
                                     this)),
      entrySpring(new QCheckBox(QStringLiteral("Пружинящее появление"), this)),
      leavingSpring(new QCheckBox(QStringLiteral("Пружинящее исчезновение"), this)) {
    setObjectName(QStringLiteral("subtitleWordTiming"));
    setFont(ExportViewStyle::font(11));
    entrySpring->setObjectName(QStringLiteral("wordSpring"));
    leavingSpring->setObjectName(QStringLiteral("wordExitSpring"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(minimum);
    column->addWidget(entrySpring, 0, Qt::AlignLeft);
    column->addWidget(leavingSpring, 0, Qt::AlignLeft);
    column->addWidget(ExportViewStyle::note(
        QStringLiteral("Короткие слова задерживаются для чтения. При очень быстрой речи время "
                       "ограничивается длительностью реплики; общий сдвиг звука не добавляется."),
        10, this));

    minimum->onEditingChanged = [this](bool began) { scrubbing(began); };
    minimum->onChange = [this](double seconds) {
        change([seconds](SubtitleStyle& changed) { changed.wordMinimumDuration = seconds; });
    };
    connect(entrySpring, &QCheckBox::toggled, this, [this](bool checked) {
        change([checked](SubtitleStyle& changed) { changed.wordSpring = checked; });
    });
    connect(leavingSpring, &QCheckBox::toggled, this, [this](bool checked) {
        change([checked](SubtitleStyle& changed) { changed.wordExitSpring = checked; });
    });
    // Called from this constructor's body, where showStyle() already resolves to this class's
    // override; inside the base constructor it would not.
    setStyle(style);
}

void SubtitleWordTimingControl::showStyle(const SubtitleStyle& style) {
    minimum->setValue(style.wordMinimumDuration);
    // setChecked() emits toggled when the state changes, and the handlers would send the style
    // just received back as an edit. Both blockers last to the end of the function.
    const QSignalBlocker quietEntry(entrySpring);
    const QSignalBlocker quietLeaving(leavingSpring);
    entrySpring->setChecked(style.wordSpring);
    leavingSpring->setChecked(style.wordExitSpring);
}

} // namespace morvane
