/*
 * Builds a column of three editable time fields and two read-only lengths for one audio clip, and
 * turns edits into calls on the owner's actions. Data comes in through setClip, which stores the
 * clip and refreshes what is shown, and edits go out through the callbacks wired in the
 * constructor. Those callbacks read the stored clip, so the clip's id and its untouched edge are
 * those of the latest setClip. The section does not change its stored clip on a commit; new values
 * appear when setClip is called again.
 */
#include "audio/views/VideoAudioTimingSection.h"

#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/TimeIntervalFields.h"
#include "core/TimecodeFormatter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

// A row of a secondary caption and a value in digits of one width; returns the value label.
QLabel* lengthRow(const QString& caption, const QString& name, QVBoxLayout& column,
                  QWidget* parent) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(caption, parent);
    label->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    row->addWidget(label);
    // The stretch takes the spare width, which keeps the caption at the left and the value at the
    // right.
    row->addStretch(1);
    auto* value = new QLabel(parent);
    value->setObjectName(name);
    value->setFont(ExportViewStyle::monospacedFont(11));
    row->addWidget(value);
    column.addLayout(row);
    return value;
}

} // namespace

// The callbacks call the three actions without testing them, so each must hold a function: an
// empty std::function throws when called.
VideoAudioTimingSection::VideoAudioTimingSection(Actions sectionActions, QWidget* parent)
    : QWidget(parent), actions(std::move(sectionActions)) {
    setFont(ExportViewStyle::font(11));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new EditorDivider(this));
    start = field(QStringLiteral("В видео"), QStringLiteral("videoAudio.start"));
    // The end is read from the stored clip at the moment of the commit, not when the callback is
    // made, so a later setClip needs no rewiring.
    start->onCommit = [this](double value) { actions.setRange(clip.id, value, clip.end); };
    column->addWidget(start);
    end = field(QStringLiteral("Конец"), QStringLiteral("videoAudio.end"));
    end->onCommit = [this](double value) { actions.setRange(clip.id, clip.start, value); };
    column->addWidget(end);
    offset = field(QStringLiteral("Из файла"), QStringLiteral("videoAudio.offset"));
    offset->setToolTip(QStringLiteral("С какого момента аудиофайла начинается выбранный участок."));
    offset->onCommit = [this](double value) { actions.setSourceOffset(clip.id, value); };
    column->addWidget(offset);
    clipLength = lengthRow(QStringLiteral("Длительность участка"),
                           QStringLiteral("videoAudio.clipLength"), *column, this);
    fileLength = lengthRow(QStringLiteral("Длительность файла"),
                           QStringLiteral("videoAudio.fileLength"), *column, this);
    column->addWidget(ExportViewStyle::note(
        QStringLiteral("Края обрезают участок, перенос меняет его место в видео. Ручка внутри "
                       "выбранной полосы сдвигает звук из файла, сохраняя оба края."),
        10, this));
}

ScrubbableTimeField* VideoAudioTimingSection::field(const QString& label, const QString& name) {
    ScrubbableTimeField::Parameters parameters;
    parameters.label = label;
    auto* made = new ScrubbableTimeField(parameters, this);
    made->setObjectName(name);
    // All three fields report the beginning and end of an edit through the same action; what a
    // commit does is left to the constructor, which sets it for each field.
    made->onEditingChanged = [this](bool began) { actions.editingChanged(began); };
    return made;
}

void VideoAudioTimingSection::setClip(const VideoAudioClip& value, double frameDuration,
                                      double duration) {
    clip = value;
    const double length = clip.duration();
    showTimeInterval(*start, *end, clip.start, clip.end, frameDuration, duration);

    // Starting from the field's present parameters keeps the label given in field(); a fresh set
    // would lose it.
    ScrubbableTimeField::Parameters parameters = offset->parameters();
    parameters.value = clip.sourceOffset;
    parameters.lower = 0;
    // The latest offset still leaves a whole clip's length of sound in the file: a 10 s file and a
    // 4 s clip allow 0 to 6 s. Where the clip is longer than the file the difference is negative,
    // and the maximum keeps the range at 0 to 0 instead of turned round.
    parameters.upper = std::max(clip.sourceDuration - length, 0.0);
    parameters.step = 0.01;
    offset->setParameters(parameters);

    clipLength->setText(TimecodeFormatter::string(length, true));
    fileLength->setText(TimecodeFormatter::string(clip.sourceDuration, true));
}

} // namespace morvane
