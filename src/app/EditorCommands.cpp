/*
 * Fills a table of std::function entries that forward to the playback, export and speech parts of
 * the model. The lambdas that capture the model or its speech component do not own it, so those
 * entries must not be called once the model is gone. Playback and export are fetched from the
 * model at each call, the speech component once at binding. An entry that is not assigned stays
 * empty and has to be tested first, since calling an empty std::function throws.
 */
#include "app/EditorCommands.h"

#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "playback/editing/PlaybackEditing.h"
#include "playback/editing/SeekPreviewCache.h"
#include "speech/editing/SpeechRuntimeEditing.h"
#include "tools/AbandonedWork.h"

namespace morvane {

// Each call makes a new table. The main track entries and the feature states are not assigned
// here, so they are empty in the result.
std::shared_ptr<EditorCommands> EditorCommands::bind(EditorViewModel& model) {
    auto commands = std::make_shared<EditorCommands>();
    EditorViewModel* editor = &model;

    // Transport.
    commands->togglePlaybackFromCursor = [editor] {
        editor->playback().togglePlaybackFromCursor();
    };
    commands->toggleSelectionPlayback = [editor] { editor->playback().toggleSelectionPlayback(); };
    commands->pauseKeyboardTransport = [editor] { editor->playback().pauseKeyboardTransport(); };
    commands->shuttleForward = [editor] { editor->playback().shuttleForward(); };
    commands->shuttleBackward = [editor] { editor->playback().shuttleBackward(); };
    commands->stepFrames = [editor](int frames, bool audition) {
        editor->playback().stepFrames(frames, audition);
    };
    commands->jumpKeyframe = [editor](bool forward) { editor->playback().jumpKeyframe(forward); };
    commands->seekBy = [editor](double seconds) { editor->playback().seekBy(seconds); };
    commands->toggleFrameAudio = [editor] { editor->playback().toggleFrameAudio(); };
    commands->isTransportRunning = [editor] { return editor->playback().isTransportRunning(); };
    commands->toggleFullScreenPlayback = [editor] {
        editor->playback().toggleFullScreenPlayback();
    };
    commands->endFullScreenPlayback = [editor] { editor->playback().endFullScreenPlayback(); };
    commands->canPresentFullScreenPlayback = [editor] {
        return editor->playback().canPresentFullScreenPlayback();
    };
    commands->preparePreview = [editor] { editor->playback().preparePreview(); };

    // Export.
    commands->saveCurrentFrame = [editor] { editor->exporting().saveCurrentFrame(); };
    commands->canSaveFrame = [editor] { return editor->exporting().canSaveFrame(); };
    commands->chooseDefaultOutputFolder = [editor] {
        editor->exporting().chooseDefaultOutputFolder();
    };
    // An empty optional is handed on as it is, so the exporter sees the difference between no
    // folder and an empty path.
    commands->setDefaultOutputFolder = [editor](std::optional<QString> folder) {
        editor->exporting().setDefaultOutputFolder(std::move(folder));
    };
    commands->presentExportPanel = [editor] { editor->exporting().presentExportPanel(); };
    commands->canExport = [editor] { return editor->exporting().canExport(); };
    commands->presentBatchExportPanel = [editor] { editor->exporting().presentBatchExportPanel(); };
    // The mode is read at each call, so the answer follows a change of mode made after binding.
    // Joined export has its own test, and any other mode uses the batch test.
    commands->canBatchExport = [editor] {
        return editor->fragmentExportMode == FragmentExportMode::joined
                   ? editor->exporting().canJoinedExport()
                   : editor->exporting().canBatchExport();
    };
    commands->cancelExport = [editor] { editor->exporting().cancelExport(); };
    commands->revealLastExport = [editor] { editor->exporting().revealLastExport(); };
    commands->dismissExportResult = [editor] { editor->exporting().dismissExportResult(); };

    // The speech runtime and the set-up of this computer.
    SpeechRuntimeEditing& speech = model.component<SpeechRuntimeEditing>();
    // Capturing this local reference by reference binds to the component itself, so it stays valid
    // after bind() returns, for as long as the component lives.
    commands->presentMacSetup = [&speech] { speech.presentMacSetup(); };
    // The flag is read when the entry is called, not at binding. The entry keeps no count of its
    // calls, so running it once per launch is up to the caller.
    commands->discoverGigaAMOnLaunch = [&speech] {
        if (speech.discoversAtLaunch)
            speech.discoverGigaAMOnLaunch();
    };

    // The held K lives in the model.
    commands->keyHold.begin = [editor](bool isRunning, const void* context) {
        return editor->playback().transportKeyHold().begin(isRunning, context);
    };
    commands->keyHold.useFrameChord = [editor](const void* context) {
        return editor->playback().transportKeyHold().useFrameChord(context);
    };
    commands->keyHold.end = [editor](const void* context) {
        return editor->playback().transportKeyHold().end(context);
    };
    commands->keyHold.reset = [editor] { editor->playback().resetTransportKeyHold(); };
    commands->keyHold.isDown = [editor] { return editor->playback().transportKeyHold().isDown; };

    // What earlier runs that were killed left behind: work folders, staged exports and
    // seek-preview files.
    commands->reclaimAbandonedPreviews = [] {
        // Captures nothing: this works on leftovers of earlier runs, not on the model.
        AbandonedWork::reclaim();
        SeekPreviewCache::shared().reclaimAbandonedFiles();
    };
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame. With no
    // captures, the task does not depend on the table while it is suspended. It finishes only
    // after the cache's own shutdown has, so the caller must await it.
    commands->shutdownPreviews = []() -> QCoro::Task<void> {
        co_await SeekPreviewCache::shared().shutdown();
    };

    return commands;
}

} // namespace morvane
