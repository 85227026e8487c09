#pragma once

#include "audioreplace/AudioReplacementContext.h"
#include "audioreplace/editing/AudioReplacementModel.h"
#include "editor/EditorComponent.h"
#include "platform/ObservableObject.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace morvane {

struct EditorContext;
class VideoAudioEditing;

// The audio replacement window as a part of the editor model: the one window model, kept for the
// life of the editor, and the flag that shows the window. While the window is shown the editor
// is busy; a request to close the editor is refused then, and when the window's model is not
// working the window is hidden as well. GUI thread only.
//
//   presentAudioReplacement()  the command "audioReplacement" ("Заменить звук видео…"); refused
//                              while the editor is busy, without a source, a valid main track or
//                              a length; alerts without an audio stream or with no room for
//                              another added clip; otherwise ends pending timeline adjustments,
//                              stops playback, prepares the model for the selection as it is
//                              now and shows the window
//   commitAudioReplacement(path, context)   adds the stitched file as the clip "Сшитый звук"
//                              over the whole timeline, mutes the video's own sound, selects the
//                              clip, shows the audio inspector and hides the window: one undo
//                              step; false, and nothing changed, when the document is no longer
//                              the one of `context` or the file cannot be the clip
//   pauseForAudioReplacement() stops every kind of playback, forgetting a held key
//   setShowsAudioReplacement(v) shows or hides the window; hiding closes the model
//
// A stitched file belongs to the document session that took it (from the opening of a video or
// project until the document is cleared, another is opened or the editor ends). When the
// session ends, each file it took is removed unless a project file saved in the session names
// it in its last save to that path: a file that was dropped from the project and saved again is
// removed, one that another saved project still names stays. Files of earlier sessions are
// never touched.
class AudioReplacementEditing : public EditorComponent {
public:
    static inline const QString clipName = QStringLiteral("Сшитый звук");

    // The added audio is built later; it is read only once both are.
    AudioReplacementEditing(EditorContext& context, std::function<VideoAudioEditing&()> audio);

    // The window is shown.
    Published<bool, AudioReplacementEditing> showsAudioReplacement;

    AudioReplacementModel& audioReplacement() { return *model; }

    void presentAudioReplacement();
    bool commitAudioReplacement(const QString& path, const AudioReplacementContext& replacement);
    void pauseForAudioReplacement();
    void setShowsAudioReplacement(bool value);

    // Ends the session: removes its stitched files that no saved project names.
    ~AudioReplacementEditing() override;

    // A cleared document hides the window and so ends its replacement, and ends the session.
    void clearDocument() override;

private:
    void removeUnsavedStitches();

    EditorContext& context;
    std::function<VideoAudioEditing&()> audio;
    std::unique_ptr<AudioReplacementModel> model;
    // The stitched files the session took, as cleaned paths.
    std::set<QString> stitched;
    // Each project file the session wrote → the added sounds its last save there names.
    std::map<QString, std::set<QString>> savedSounds;
};

} // namespace morvane
