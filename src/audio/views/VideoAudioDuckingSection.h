#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDuckingSource.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
class ScrubbableTimeField;
class VideoAudioDuckingView;
class VideoAudioEditing;

// The side-chain ducking of the selected audio item (an added clip or the primary soundtrack):
// the switch "Сайдчейн: приглушать по другой дорожке", and while it is on the scope ("Весь
// диапазон" / "Выбранное место"), the interval's two fields when there is one, the source
// ("Источник сайдчейна"), the orange text of a source that cannot be used, and the ducking card
// with the item's plot, its reading at the playhead (followed while the transport runs) and
// whether its side chain can be used. Every change is a command of the added-audio component;
// time fields open one adjustment per gesture through `fieldEditingChanged`, the card through
// cardEditingChanged.
// Object names: "videoAudio.ducking", "videoAudio.duckingScope", "videoAudio.duckingStart",
// "videoAudio.duckingEnd", "videoAudio.duckingSource", "videoAudio.duckingIssue",
// "videoAudio.duckingCard".
class VideoAudioDuckingSection : public QWidget {
    Q_OBJECT
public:
    VideoAudioDuckingSection(EditorViewModel& model, VideoAudioEditing& audio,
                             std::function<void(bool)> fieldEditingChanged,
                             QWidget* parent = nullptr);

    void setClip(const VideoAudioClip& clip);

    // The ducking card's gesture: announces the end of other entries without moving the focus,
    // then opens the adjustment; closes it at the end.
    void cardEditingChanged(bool began);
    // The ducking card of the clip; shown while ducking is on.
    VideoAudioDuckingView& duckingView() { return *view; }
    // The source entries as they are listed (none: the default reference).
    const std::vector<std::optional<VideoAudioDuckingSource>>& sourceTags() const { return tags; }

private:
    void switchDucking(bool on);
    void chooseSource(int index);
    ScrubbableTimeField* field(const QString& label, const QString& name, QWidget* parent);
    void showSources(const std::optional<QString>& issue);
    void showCard(bool hasReference);
    // The card's edit: the clip's ducking replaced through the clip command.
    void changeDucking(const VideoAudioDucking& ducking);

    EditorViewModel& model;
    VideoAudioEditing& audio;
    std::function<void(bool)> fieldEditingChanged;
    VideoAudioClip clip;
    std::vector<std::optional<VideoAudioDuckingSource>> tags;
    QCheckBox* enabled;
    QWidget* settings;
    QComboBox* scope;
    QWidget* interval;
    ScrubbableTimeField* intervalStart;
    ScrubbableTimeField* intervalEnd;
    QComboBox* source;
    QLabel* issueText;
    QWidget* card;
    VideoAudioDuckingView* view;
};

} // namespace morvane
