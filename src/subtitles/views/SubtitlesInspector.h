#pragma once

#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace morvane {

class SpeechRuntimeEditing;
class ForegroundEditing;
class SubtitleTypographyInspector;

class SubtitleEditing;

class EditorViewModel;
class SubtitleAppearanceToggles;
class SubtitleDisplayModeControl;
class SubtitlePositionControl;
class SubtitleSizeControl;
class SubtitleWordTimingControl;

// The subtitles page of the inspector: whether speech recognition is ready (with the ways to
// prepare or choose it), "Распознать IN–OUT" with why it cannot be pressed (its tooltip and a
// line below it), and for the selection's track its cue count and removal, the editor sheet,
// "Сохранить SRT", the typography of the cue under the playhead, burn-in, the track's style
// controls, and warnings when the track no longer fits the selection; a note at the bottom.
// While a cue is open for typography (`editedSubtitleCue`) the typography panel of that cue
// ("subtitleTypography") stands in place of all this.
// It holds no data: it shows the model's state, refreshed when the document or the selection
// changes, when a job starts or ends and when it is shown; the playhead's tick only updates the
// line under it, and a hidden section does nothing. So whether speech recognition is ready,
// which reads the disk, is asked when the runtime or the section changes, never while playing.
// Every button calls a command. Disabled while the editor is busy (a job, the editor
// sheet). Widgets carry object names for tests: "runtimeReady", "runtimePreparation",
// "prepareSpeech", "chooseRuntime", "chooseRuntimeFolder", "recognise", "recogniseBlocker",
// "trackBlock", "transcript.open", "cueCount", "removeSubtitles", "editSubtitles", "saveSrt",
// "subtitleTypography.open", "burnIn", "wordTimingNote", "rangeWarning", "streamWarning",
// "bottomNote".
class SubtitlesInspector : public QWidget {
    Q_OBJECT
public:
    // `foreground` serves the subject controls of the typography panel.
    SubtitlesInspector(EditorViewModel& model, SubtitleEditing& subtitles,
                       SpeechRuntimeEditing& speech, QWidget* parent = nullptr,
                       ForegroundEditing* foreground = nullptr);
    // Shows the model's state, readiness read anew.
    void refresh();

    // Whether the model files are in place (SpeechRuntime::modelsReady); replaceable, so that
    // tests count how often the disk is asked.
    std::function<bool()> modelsReady;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The typography button of the line under the playhead.
    void refreshPlayhead();
    // Makes, keeps or drops the typography panel for the cue open for typography.
    void refreshTypography();
    // Whether the editor is busy, working, looking for a speech runtime, or tracking the subject
    // of the line open for typography.
    std::array<bool, 4> busyState() const;

    EditorViewModel& model;
    SubtitleEditing& subtitles;
    SpeechRuntimeEditing& speech;
    ForegroundEditing* foreground;
    SubtitleTypographyInspector* typographyPanel = nullptr;
    QWidget* body;
    QWidget* ready;
    QWidget* preparation;
    QPushButton* recognise;
    QLabel* recogniseBlocker;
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
    std::array<bool, 4> shownBusyState{};
};

} // namespace morvane
