#pragma once

#include "app/EditorCommands.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/av/NullAudioOutput.h"
#include "playback/editing/PlaybackEditing.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace morvane::test {

// An editor model for the shell's tests: no recent documents, no settings, no sound device;
// the questions are answered by the test.
inline std::unique_ptr<EditorViewModel> makeModel() {
    EditorViewModel::Options options;
    options.components = standardEditorComponents();
    options.recordRecentDocuments = false;
    options.preferences = nullptr;
    options.audioOutput = std::make_unique<av::NullAudioOutput>();
    return std::make_unique<EditorViewModel>(std::move(options));
}

// A command table whose transport and feature entries record what they were asked to do.
struct RecordingCommands {
    std::shared_ptr<EditorCommands> table;
    QStringList calls;
    bool running = false;

    explicit RecordingCommands(EditorViewModel& model) : table(EditorCommands::bind(model)) {
        EditorCommands& commands = *table;
        commands.togglePlaybackFromCursor = [this] { calls.append("toggle"); };
        commands.toggleSelectionPlayback = [this] { calls.append("toggleSelection"); };
        commands.pauseKeyboardTransport = [this] { calls.append("pause"); };
        commands.shuttleForward = [this] { calls.append("shuttleForward"); };
        commands.shuttleBackward = [this] { calls.append("shuttleBackward"); };
        commands.stepFrames = [this](int frames, bool audition) {
            calls.append(QStringLiteral("step %1 %2").arg(frames).arg(audition));
        };
        commands.jumpKeyframe = [this](bool forward) {
            calls.append(QStringLiteral("keyframe %1").arg(forward));
        };
        commands.seekBy = [this](double seconds) {
            calls.append(QStringLiteral("seek %1").arg(seconds));
        };
        commands.toggleFrameAudio = [this] { calls.append("frameAudio"); };
        commands.isTransportRunning = [this] { return running; };
        commands.endFullScreenPlayback = [this, &model] {
            calls.append("endFullScreen");
            model.playback().isFullScreenPlayback = false;
        };
        commands.toggleFullScreenPlayback = [this] { calls.append("fullScreen"); };
        commands.canPresentFullScreenPlayback = [] { return false; };
        commands.splitBaseVideoAtPlayhead = [this] { calls.append("split"); };
        commands.canSplitBaseVideo = [] { return true; };
        commands.removeBaseLeftToPlayhead = [this] { calls.append("removeLeft"); };
        commands.removeBaseRightFromPlayhead = [this] { calls.append("removeRight"); };
    }
};

} // namespace morvane::test
