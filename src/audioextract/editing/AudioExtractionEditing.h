#pragma once

#include "audioextract/editing/AudioExtractionModel.h"
#include "editor/EditorComponent.h"
#include "platform/ObservableObject.h"

#include <functional>
#include <memory>

namespace morvane {

struct EditorContext;
class SubtitleEditing;

// The audio extraction window as a part of the editor model: the one window model, kept for the
// life of the process, and the flag that shows the window. While the window is shown the editor
// is busy; a request to close the editor is refused then, and when the window's model is not
// working the window is hidden as well. GUI thread only.
//
//   presentAudioExtraction()   the command "audioExtraction" ("Вырезать аудио…"); refused while
//                              the editor is busy: ends pending timeline adjustments and a
//                              subtitle style drag, stops the editor's playback, shows the
//                              window and prepares the model with the default output folder
//                              and the open video
//   setShowsAudioExtraction(v) shows or hides the window; hiding closes the model
class AudioExtractionEditing : public EditorComponent {
public:
    // The subtitles are built later (after the speech runtime, whose close check comes last);
    // they are read only once both are.
    AudioExtractionEditing(EditorContext& context, std::function<SubtitleEditing&()> subtitles);

    // The window is shown.
    Published<bool, AudioExtractionEditing> showsAudioExtraction;

    void presentAudioExtraction();
    void setShowsAudioExtraction(bool value);

    AudioExtractionModel& audioExtraction() { return *model; }

private:
    EditorContext& context;
    std::function<SubtitleEditing&()> subtitles;
    std::unique_ptr<AudioExtractionModel> model;
};

} // namespace morvane
