#pragma once

#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace morvane::test {

// The editor of the editor's tests with settings of its own (the menu's reduce-motion setting
// lives there), kept in the test's own folder.
inline EditorViewModel::Options insertionEditorOptions() {
    EditorViewModel::Options options = editorOptions();
    options.preferences = std::make_shared<UserDefaults>();
    return options;
}

// Opens `path` and waits until the editor is idle.
inline void openAndSettle(EditorViewModel& model, const QString& path) {
    ASSERT_TRUE(test::openAndLoad(model, path));
    ASSERT_TRUE(model.sourceURL->has_value());
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
}

} // namespace morvane::test
