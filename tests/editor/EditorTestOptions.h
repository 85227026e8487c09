#pragma once

#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/av/NullAudioOutput.h"
#include "support/EventLoop.h"
#include "tools/MediaTools.h"

#include <QString>

#include <functional>
#include <memory>

namespace morvane::test {

// An editor model's options for the editor's tests: no settings, no sound device, no recent
// documents unless asked for; the tools are found as the program finds them unless given.
inline EditorViewModel::Options editorOptions(std::function<MediaTools()> tools = {},
                                              bool recordsRecentDocuments = false) {
    EditorViewModel::Options options;
    options.components = standardEditorComponents();
    options.recordRecentDocuments = recordsRecentDocuments;
    options.preferences = nullptr;
    options.audioOutput = std::make_unique<av::NullAudioOutput>();
    options.locateTools = std::move(tools);
    return options;
}

// Opens a file and waits until it is loaded and its key frames are analysed.
inline bool openAndLoad(EditorViewModel& model, const QString& path) {
    model.openVideo(path);
    return waitUntil(
        [&] { return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes; });
}

} // namespace morvane::test
