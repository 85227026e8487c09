#pragma once

#include "editor/EditorViewModel.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace morvane::test {

// The checks of a command on one feature's records in the live selection of a real editor whose
// selection is kept as a fragment: `records` reads the live records, `fragment` the fragment's,
// `syncs` counts the selection's syncs and `settle` waits until the editor is idle (undo and
// redo are refused while a job runs).
template <class Record> struct SelectionRoundTrip {
    using Records = std::vector<Record>;

    EditorViewModel& model;
    const int& syncs;
    std::function<Records()> records;
    std::function<Records()> fragment;
    std::function<void()> settle;

    void expectSound() const { EXPECT_EQ(model.checkInvariants(), QStringList()); }

    // Runs a command that must change the records as `expect` says in one undo step synced into
    // the fragment, then checks undo and redo.
    void roundTrip(const std::function<void()>& command,
                   const std::function<void(const Records&)>& expect) const {
        const Records before = records();
        const std::size_t undos = model.undoCount();
        command();
        const Records after = records();
        expect(after);
        EXPECT_EQ(model.undoCount(), undos + 1);
        EXPECT_EQ(fragment(), after) << "the fragment is synced";
        expectSound();
        settle();
        model.undo();
        EXPECT_EQ(records(), before);
        expectSound();
        settle();
        model.redo();
        EXPECT_EQ(records(), after);
        expectSound();
    }

    // Runs a command that must change nothing, record nothing and sync nothing.
    void expectRefused(const std::function<void()>& command, const char* why) const {
        SCOPED_TRACE(why);
        const Records before = records();
        const std::size_t undos = model.undoCount();
        const int syncsBefore = syncs;
        command();
        EXPECT_EQ(records(), before);
        EXPECT_EQ(model.undoCount(), undos);
        EXPECT_EQ(syncs, syncsBefore);
        expectSound();
    }
};

} // namespace morvane::test
