#pragma once

#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/UserDefaults.h"
#include "platform/av/NullAudioOutput.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace morvane::test {

// The editor as the program builds it, without a sound device or recent documents; its
// settings live in the test's own folder.
inline EditorViewModel::Options insertionEditorOptions() {
    EditorViewModel::Options options;
    options.components = standardEditorComponents();
    options.recordRecentDocuments = false;
    options.preferences = std::make_shared<UserDefaults>();
    options.audioOutput = std::make_unique<av::NullAudioOutput>();
    return options;
}

// Opens `path` and waits until the editor is idle.
inline void openAndSettle(EditorViewModel& model, const QString& path) {
    model.openVideo(path);
    ASSERT_TRUE(waitUntil(
        [&] { return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes; }));
    ASSERT_TRUE(model.sourceURL->has_value());
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
}

} // namespace morvane::test
