/*
 * Ties the audio extraction window to the editor. The constructor registers the command, the modal
 * activity and the close check, all of which read one published flag. Hiding the window through
 * that flag closes the model, whichever path hid it.
 */
#include "audioextract/editing/AudioExtractionEditing.h"

#include "editor/EditorActivity.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorContext.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "subtitles/editing/SubtitleEditing.h"

namespace morvane {

AudioExtractionEditing::AudioExtractionEditing(EditorContext& editorContext,
                                               std::function<SubtitleEditing&()> subtitleEditing)
    : showsAudioExtraction(&editorContext.notifications, Topic::jobs, false,
                           [this](const bool& previous) {
                               // The model is built after the flag, so it may be touched only on a
                               // change from shown to hidden, which cannot happen during
                               // construction.
                               if (previous && !showsAudioExtraction)
                                   model->close();
                           }),
      context(editorContext), subtitles(std::move(subtitleEditing)),
      model(std::make_unique<AudioExtractionModel>(context.document.dialogs,
                                                   context.frameAudioOutput)) {
    EditorActivity& activity = context.activity;
    activity.add(EditorActivity::Kind::modal, QStringLiteral("showsAudioExtraction"),
                 [this] { return showsAudioExtraction.get(); });
    context.commands.add({QStringLiteral("audioExtraction"),
                          QStringLiteral("Вырезать аудио…"),
                          {},
                          [this] { return !context.document.isBusy(); },
                          [this] { presentAudioExtraction(); }});
    // Closing the editor while the window is shown only closes the window, and not even that
    // while its model works.
    activity.addCloseCheck([this] {
        // Returning true holds the editor's closing back; false lets it go on.
        if (!showsAudioExtraction)
            return false;
        if (!model->isWorking())
            setShowsAudioExtraction(false);
        return true;
    });
}

void AudioExtractionEditing::presentAudioExtraction() {
    EditorViewModel& editor = context.document;
    // Checked here as well as in the command, since this method can be called directly.
    if (editor.isBusy())
        return;
    editor.finishTimelineAdjustments(true);
    subtitles().endSubtitleStyleDrag();
    editor.transport().pauseTransport();
    setShowsAudioExtraction(true);
    // The model comes last, when the editor's adjustments are settled and its playback is paused.
    // An open video is only a suggestion: prepare() ignores it if the model already has a source.
    model->prepare(editor.defaultOutputFolder.get(), editor.sourceURL.get());
}

void AudioExtractionEditing::setShowsAudioExtraction(bool value) {
    showsAudioExtraction = value;
}

} // namespace morvane
