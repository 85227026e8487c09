#include "app/EditorCommands.h"

#include "editor/EditorViewModel.h"
#include "playback/editing/SeekPreviewCache.h"
#include "tools/AbandonedWork.h"

namespace morvane {

std::shared_ptr<EditorCommands> EditorCommands::bind(EditorViewModel& model) {
    auto commands = std::make_shared<EditorCommands>();
    EditorViewModel* editor = &model;

    // Transport.
    commands->togglePlaybackFromCursor = [editor] { editor->togglePlaybackFromCursor(); };
    commands->toggleSelectionPlayback = [editor] { editor->toggleSelectionPlayback(); };
    commands->pauseKeyboardTransport = [editor] { editor->pauseKeyboardTransport(); };
    commands->shuttleForward = [editor] { editor->shuttleForward(); };
    commands->shuttleBackward = [editor] { editor->shuttleBackward(); };
    commands->stepFrames = [editor](int frames, bool audition) {
        editor->stepFrames(frames, audition);
    };
    commands->jumpKeyframe = [editor](bool forward) { editor->jumpKeyframe(forward); };
    commands->seekBy = [editor](double seconds) { editor->seekBy(seconds); };
    commands->toggleFrameAudio = [editor] { editor->toggleFrameAudio(); };
    commands->isTransportRunning = [editor] { return editor->isTransportRunning(); };
    commands->toggleFullScreenPlayback = [editor] { editor->toggleFullScreenPlayback(); };
    commands->endFullScreenPlayback = [editor] { editor->endFullScreenPlayback(); };
    commands->canPresentFullScreenPlayback = [editor] {
        return editor->canPresentFullScreenPlayback();
    };
    commands->preparePreview = [editor] { editor->preparePreview(); };

    // Export.
    commands->saveCurrentFrame = [editor] { editor->saveCurrentFrame(); };
    commands->canSaveFrame = [editor] { return editor->canSaveFrame(); };
    commands->chooseDefaultOutputFolder = [editor] { editor->chooseDefaultOutputFolder(); };
    commands->setDefaultOutputFolder = [editor](std::optional<QString> folder) {
        editor->setDefaultOutputFolder(std::move(folder));
    };
    commands->presentExportPanel = [editor] { editor->presentExportPanel(); };
    commands->canExport = [editor] { return editor->canExport(); };
    commands->presentBatchExportPanel = [editor] { editor->presentBatchExportPanel(); };
    commands->canBatchExport = [editor] {
        return editor->fragmentExportMode == FragmentExportMode::joined ? editor->canJoinedExport()
                                                                        : editor->canBatchExport();
    };
    commands->cancelExport = [editor] { editor->cancelExport(); };
    commands->revealLastExport = [editor] { editor->revealLastExport(); };
    commands->dismissExportResult = [editor] { editor->dismissExportResult(); };

    // The held K lives in the model.
    commands->keyHold.begin = [editor](bool isRunning, const void* context) {
        return editor->transportKeyHold().begin(isRunning, context);
    };
    commands->keyHold.useFrameChord = [editor](const void* context) {
        return editor->transportKeyHold().useFrameChord(context);
    };
    commands->keyHold.end = [editor](const void* context) {
        return editor->transportKeyHold().end(context);
    };
    commands->keyHold.reset = [editor] { editor->resetTransportKeyHold(); };
    commands->keyHold.isDown = [editor] { return editor->transportKeyHold().isDown; };

    // What earlier runs that were killed left behind: work folders, staged exports and
    // seek-preview files.
    commands->reclaimAbandonedPreviews = [] {
        AbandonedWork::reclaim();
        SeekPreviewCache::shared().reclaimAbandonedFiles();
    };
    commands->shutdownPreviews = []() -> QCoro::Task<void> {
        co_await SeekPreviewCache::shared().shutdown();
    };

    return commands;
}

} // namespace morvane
