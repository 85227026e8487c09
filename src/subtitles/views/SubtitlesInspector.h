#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace morvane {

class EditorViewModel;
class SubtitleAppearanceToggles;
class SubtitleDisplayModeControl;
class SubtitlePositionControl;
class SubtitleSizeControl;
class SubtitleWordTimingControl;

// The subtitles page of the inspector: whether speech recognition is ready (with the ways to
// prepare or choose it), "Распознать IN–OUT", and for the selection's track its cue count and
// removal, the editor sheet, "Сохранить SRT", the typography of the cue under the playhead,
// burn-in, the track's style controls, and warnings when the track no longer fits the
// selection; a note at the bottom.
// It holds no data: it shows the model's state, refreshed on the model's coalesced change
// signal, and every button calls a command. Disabled while the editor is busy (a job, the editor
// sheet). Widgets carry object names for tests: "runtimeReady", "runtimePreparation",
// "prepareSpeech", "chooseRuntime", "chooseRuntimeFolder", "recognise", "trackBlock",
// "transcript.open", "cueCount", "removeSubtitles", "editSubtitles", "saveSrt",
// "subtitleTypography.open", "burnIn", "wordTimingNote", "rangeWarning", "streamWarning",
// "bottomNote".
class SubtitlesInspector : public QWidget {
    Q_OBJECT
public:
    explicit SubtitlesInspector(EditorViewModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    EditorViewModel& model;
    QWidget* body;
    QWidget* ready;
    QWidget* preparation;
    QPushButton* recognise;
    QWidget* trackBlock;
    QPushButton* transcript;
    QLabel* cueCount;
    QPushButton* saveSrt;
    QPushButton* typography;
    QCheckBox* burnIn;
    SubtitleDisplayModeControl* displayMode;
    SubtitleWordTimingControl* wordTiming;
    QLabel* wordTimingNote;
    SubtitleAppearanceToggles* appearance;
    SubtitleSizeControl* size;
    SubtitlePositionControl* position;
    QLabel* rangeWarning;
    QLabel* streamWarning;
    QLabel* bottomNote;
};

} // namespace morvane
