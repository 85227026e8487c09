#pragma once

#include "audio/VideoAudioClip.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace morvane {

class ScrubbableTimeField;

// Where an added clip plays: "В видео" (its start on the timeline), "Конец" (its end) and "Из
// файла" (where its sound starts in the file), the clip's and the file's lengths and a hint.
// The fields never offer a value outside their bounds; each committed value goes to the owner
// with the other edge unchanged, and each gesture is bracketed through `editingChanged`.
// Object names: "videoAudio.start", "videoAudio.end", "videoAudio.offset",
// "videoAudio.clipLength", "videoAudio.fileLength".
class VideoAudioTimingSection : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QUuid& id, double start, double end)> setRange;
        std::function<void(const QUuid& id, double offset)> setSourceOffset;
        std::function<void(bool began)> editingChanged;
    };

    explicit VideoAudioTimingSection(Actions actions, QWidget* parent = nullptr);

    // Shows `clip` on a timeline of `duration` seconds with frames of `frameDuration`.
    void setClip(const VideoAudioClip& clip, double frameDuration, double duration);

private:
    ScrubbableTimeField* field(const QString& label, const QString& name);

    Actions actions;
    VideoAudioClip clip;
    ScrubbableTimeField* start;
    ScrubbableTimeField* end;
    ScrubbableTimeField* offset;
    QLabel* clipLength;
    QLabel* fileLength;
};

} // namespace morvane
