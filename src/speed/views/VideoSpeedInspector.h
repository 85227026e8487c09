#pragma once

#include "speed/VideoSpeedEffect.h"

#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace morvane {

class DisclosureGroup;
class EditorViewModel;
class FilledValueControl;
class ScrubbableTimeField;
class VideoSpeedCurveChoice;
class VideoSpeedEditing;

// The speed page of the inspector: "Добавить ускорение" and "Добавить замедление" at the
// playhead, one row per speed effect of the selection (a click selects it, the bin removes it)
// and the editor of the selected effect: whether it acts, its rate, its start and end, its entry
// and exit ramps (length, boundary rate, curve) and what keeps normal speed inside it, with the
// output length of IN–OUT under it. The page keeps no copy of an effect: every control looks
// the effect up by its id when it acts, changes one field of a copy and hands it to the speed
// commands; a change to an effect that is gone does nothing. Each drag of a control is one
// undo step. The editor is built anew, with both groups folded, whenever another effect is
// selected.
//
// Object names: "speed.addSpeedUp", "speed.addSlowDown", "speed.rows", "speed.row" (per
// effect, with "speed.select" and "speed.remove" inside), "speed.selectHint", "speed.hint",
// "speed.editor", "speed.enabled", "speed.rate", "speed.start", "speed.end", "speed.ramps",
// "speed.entry", "speed.exit" (each with "length", "rate" and "curves" inside),
// "speed.exclusions", "speed.primaryAudio", "speed.exclusion" (per choice), "speed.result".
class VideoSpeedInspector : public QWidget {
    Q_OBJECT
public:
    // One toggle of the exclusions: the identity stored in the effect's set and its title.
    struct Choice {
        QUuid id;
        QString title;
        bool operator==(const Choice&) const = default;
    };

    VideoSpeedInspector(EditorViewModel& model, VideoSpeedEditing& speed,
                        QWidget* parent = nullptr);
    ~VideoSpeedInspector() override;

    void refresh();

    // The added audio of the selection, one choice per logical track, by identity text.
    static std::vector<Choice> audioChoices(const EditorViewModel& model);
    // The media overlays (a webcam recording as one), texts, dynamic overlays, blur regions on
    // the main video and auto zooms of the selection, by identity text.
    static std::vector<Choice> visualChoices(const EditorViewModel& model);

    // The editor of the selected effect, null while none is selected.
    QWidget* editor() const { return shownEditor; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Transition {
        FilledValueControl* length = nullptr;
        FilledValueControl* rate = nullptr;
        std::vector<VideoSpeedCurveChoice*> curves;
    };
    struct Toggle {
        QCheckBox* box = nullptr;
        QUuid id;
        bool audio = false;
    };

    void refreshRows(const std::vector<VideoSpeedEffect>& effects,
                     const std::optional<QUuid>& selected);
    void buildEditor(const VideoSpeedEffect& effect);
    void refreshEditor(const VideoSpeedEffect& effect);
    QWidget* transition(const QString& title, Transition& made, QWidget* parent);
    FilledValueControl* rateRow(const QString& title, QWidget* parent);
    void refreshExclusions(const VideoSpeedEffect& effect);
    // The write of one field: the effect of the editor as it is now, changed by `change`, to
    // the update command; nothing when the effect is gone.
    void write(const std::function<void(VideoSpeedEffect&)>& change);
    void editing(bool began);

    EditorViewModel& model;
    VideoSpeedEditing& speed;

    QPushButton* addSpeedUp;
    QPushButton* addSlowDown;
    QWidget* rowsHost;
    QVBoxLayout* rowsColumn;
    std::map<QUuid, QWidget*> rows;
    QLabel* selectHint;
    QLabel* hint;
    QVBoxLayout* editorSlot;

    // The editor of the shown effect and its controls; all null while none is shown.
    QUuid shownID;
    QWidget* shownEditor = nullptr;
    QCheckBox* enabled = nullptr;
    FilledValueControl* rate = nullptr;
    ScrubbableTimeField* start = nullptr;
    ScrubbableTimeField* end = nullptr;
    Transition entry;
    Transition exit;
    QCheckBox* primaryAudio = nullptr;
    QVBoxLayout* choicesColumn = nullptr;
    std::vector<Choice> shownAudioChoices;
    std::vector<Choice> shownVisualChoices;
    std::vector<Toggle> toggles;
    QLabel* result = nullptr;
};

} // namespace morvane
