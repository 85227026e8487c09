#include "app/EditorCommands.h"

#include "editor/EditorViewModel.h"

namespace morvane {

namespace {

// The record of a held K key until the editor model keeps its own: K down, whether releasing it
// starts playback, and the window it went down in.
struct HeldKey {
    bool isDown = false;
    bool startsOnRelease = false;
    const void* context = nullptr;
};

} // namespace

std::shared_ptr<EditorCommands> EditorCommands::bind(EditorViewModel& model) {
    auto commands = std::make_shared<EditorCommands>();
    EditorViewModel* editor = &model;

    // Transport: play and pause through the model's player.
    commands->togglePlaybackFromCursor = [editor] {
        if (editor->isBusy() || !editor->sourceURL->has_value())
            return;
        if (editor->player().rate() != 0)
            editor->player().pause();
        else
            editor->player().play();
    };
    commands->pauseKeyboardTransport = [editor] { editor->player().pause(); };
    commands->isTransportRunning = [editor] { return editor->player().rate() != 0; };

    auto held = std::make_shared<HeldKey>();
    commands->keyHold.begin = [held](bool isRunning, const void* context) {
        if (held->isDown)
            return false;
        *held = {true, !isRunning, context};
        return isRunning;
    };
    commands->keyHold.useFrameChord = [held](const void* context) {
        if (!held->isDown || held->context != context)
            return false;
        held->startsOnRelease = false;
        return true;
    };
    commands->keyHold.end = [held](const void* context) {
        const bool starts = held->isDown && held->startsOnRelease && held->context == context;
        *held = {};
        return starts;
    };
    commands->keyHold.reset = [held] { *held = {}; };
    commands->keyHold.isDown = [held] { return held->isDown; };

    return commands;
}

} // namespace morvane
