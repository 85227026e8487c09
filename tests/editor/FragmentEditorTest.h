#pragma once

#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace morvane::test {

// A real editor on the minute fixture with its whole range kept as a fragment, so that every
// sync of the selection shows in the fragment and is counted in `syncs`.
class FragmentEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(openAndLoad(model, MediaFixtures::minute()));
        settle();
        model.addSegment();
        settle();
        model.selectionSyncing.add([this] { ++syncs; });
    }

    // Waits until the editor is idle (undo and redo are refused while a job runs).
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }

    void expectSound() { EXPECT_EQ(model.checkInvariants(), QStringList()); }

    // Sets IN and OUT as they are, without an undo step.
    void setRange(double in, double out) {
        model.storeInPoint(in);
        model.storeOutPoint(out);
    }
    void seek(double time) { model.playback().seek(time); }

    EditorViewModel model{editorOptions()};
    int syncs = 0;
};

} // namespace morvane::test
