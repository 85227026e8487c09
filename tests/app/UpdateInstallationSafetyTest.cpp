/*
 * Checks the gate that holds back an update installation and the list of reasons that keeps it
 * closed. The first tests feed a safety object reasons by hand and compare the logged order of its
 * callbacks and steps. The later ones put a real editor model into a state and compare the reasons
 * derived from it. An empty list means that nothing blocks.
 */
#include "app/UpdateInstallationSafety.h"
#include "app/UpdateInstallationBlockers.h"
#include "document/ClipSegment.h"
#include "editor/EditorTestOptions.h"

#include "editor/EditorViewModel.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace morvane {
namespace {

// Records the callbacks of a safety object in the order they come.
struct SafetyProbe {
    QStringList reasons;
    QStringList events;
    // The lambda reads `reasons` on each call, so a test changes what blocks just by assigning the
    // list. It and the callbacks hold the probe's address, so a probe must not be copied or moved.
    UpdateInstallationSafety safety{[this] { return reasons; }};

    SafetyProbe() {
        safety.onChange = [this] { events.append(QStringLiteral("change")); };
        safety.onBlocked = [this](const QStringList& list) {
            events.append(QStringLiteral("blocked:") + list.join(u'|'));
        };
    }
    UpdateInstallationSafety::Action action(const QString& name) {
        return [this, name] { events.append(QStringLiteral("ran:") + name); };
    }
};

TEST(UpdateInstallationSafety, RunsAtOnceWhenNothingBlocks) {
    SafetyProbe probe;
    EXPECT_TRUE(probe.safety.canInstall());
    probe.safety.performWhenSafe(probe.action("install"));
    // The change is announced before the step runs, and the log fixes that order.
    EXPECT_EQ(probe.events, QStringList({"change", "ran:install"}));
    EXPECT_FALSE(probe.safety.pending());
    // Running the step leaves the request flag set; in these tests it is cancel() that clears it.
    EXPECT_TRUE(probe.safety.installationRequested);
}

TEST(UpdateInstallationSafety, DefersWhileBlockedAndRetryRunsOnceWhenFree) {
    SafetyProbe probe;
    probe.reasons = {"saving", "export"};
    EXPECT_FALSE(probe.safety.canInstall());
    probe.safety.performWhenSafe(probe.action("install"));
    // Both reasons arrive in one call and in their given order, so the list {"saving", "export"}
    // is logged as a single "blocked:saving|export".
    EXPECT_EQ(probe.events, QStringList({"change", "blocked:saving|export"}));
    EXPECT_TRUE(probe.safety.pending());
    EXPECT_TRUE(probe.safety.installationRequested);

    probe.events.clear();
    probe.safety.retry(); // still blocked: reported again, kept
    EXPECT_EQ(probe.events, QStringList({"change", "blocked:saving|export"}));
    EXPECT_TRUE(probe.safety.pending());

    probe.events.clear();
    // Emptying the list notifies nobody. The held step runs because retry() asks for the reasons
    // again.
    probe.reasons.clear();
    probe.safety.retry();
    EXPECT_EQ(probe.events, QStringList({"change", "ran:install"}));
    EXPECT_FALSE(probe.safety.pending());

    probe.events.clear();
    probe.safety.retry(); // nothing pending any more
    EXPECT_TRUE(probe.events.isEmpty());
    EXPECT_TRUE(probe.safety.installationRequested);
}

TEST(UpdateInstallationSafety, ALaterStepReplacesTheHeldOne) {
    SafetyProbe probe;
    probe.reasons = {"busy"};
    probe.safety.performWhenSafe(probe.action("first"));
    // There is one slot and no queue: "second" overwrites "first", which never runs.
    probe.safety.performWhenSafe(probe.action("second"));
    probe.reasons.clear();
    probe.events.clear();
    probe.safety.retry();
    EXPECT_EQ(probe.events, QStringList({"change", "ran:second"}));
}

TEST(UpdateInstallationSafety, CancelDropsTheHeldStepAndTheRequest) {
    SafetyProbe probe;
    probe.reasons = {"busy"};
    probe.safety.performWhenSafe(probe.action("install"));
    probe.events.clear();
    probe.safety.cancel();
    EXPECT_EQ(probe.events, QStringList({"change"}));
    EXPECT_FALSE(probe.safety.pending());
    EXPECT_FALSE(probe.safety.installationRequested);
    // With the blocker gone, retry() would run a step that was still held, so the empty log below
    // proves that cancel() dropped it.
    probe.reasons.clear();
    probe.events.clear();
    probe.safety.retry();
    EXPECT_TRUE(probe.events.isEmpty());
}

TEST(UpdateInstallationSafety, AssigningThePendingStepNotifies) {
    SafetyProbe probe;
    // Assigning only stores the step: nothing blocks here, yet no "ran:x" is logged. Clearing it
    // with an empty function notifies as well.
    probe.safety.setPending(probe.action("x"));
    probe.safety.setPending({});
    EXPECT_EQ(probe.events, QStringList({"change", "change"}));
}

class UpdateInstallationBlockersTest : public ::testing::Test {
protected:
    static EditorViewModel::Options options() { return test::editorOptions(); }

    // Held by pointer so that a test can destroy the model before the fixture itself goes.
    std::unique_ptr<EditorViewModel> model = std::make_unique<EditorViewModel>(options());

    // Opens a video and changes a project setting: the project then has unsaved changes.
    void changeProject() {
        ASSERT_TRUE(test::openAndLoad(*model, test::MediaFixtures::standard()));
        model->storeExportMode(ExportMode::precise);
        ASSERT_TRUE(model->isProjectDirty);
    }
};

// The texts are compared whole, so a change of wording in the blockers must be repeated here.
const QString dirty = QStringLiteral("В проекте есть несохранённые изменения.");
const QString working = QStringLiteral("Идёт обработка видео, звука или подготовка компонентов.");
const QString busy = QStringLiteral("Закройте текущий инструмент или редактор перед установкой.");
const QString editing = QStringLiteral("Завершите редактирование текущего параметра.");

TEST_F(UpdateInstallationBlockersTest, AnIdleCleanEditorBlocksNothing) {
    EXPECT_TRUE(UpdateInstallationBlockers::of(*model).isEmpty());
}

TEST_F(UpdateInstallationBlockersTest, UnsavedChangesAndAnExportGiveTheFirstTwoReasons) {
    changeProject();
    model->storeExporting(true);
    // List equality includes order: unsaved changes come before running work.
    EXPECT_EQ(UpdateInstallationBlockers::of(*model), QStringList({dirty, working}));
}

TEST_F(UpdateInstallationBlockersTest, AnOpenToolIsReportedOnlyWhenNoJobRuns) {
    bool toolOpen = true;
    model->activity().add(EditorActivity::Kind::modal, QStringLiteral("isEditingSubtitles"),
                          [&] { return toolOpen; });
    EXPECT_EQ(UpdateInstallationBlockers::of(*model), QStringList({busy}));
    // The tool is still open here, so the running job replaces its reason instead of adding a
    // second one.
    model->storeSavingFrame(true);
    EXPECT_EQ(UpdateInstallationBlockers::of(*model), QStringList({working}));
}

TEST_F(UpdateInstallationBlockersTest, RenamingAFragmentAloneGivesOneReason) {
    ClipSegment segment;
    segment.name = QStringLiteral("Вступление");
    segment.end = 2;
    model->storeSegments(CowVector<ClipSegment>{segment});
    model->beginSegmentRename(segment.id);
    // The single entry also shows that storing segments this way does not count as an unsaved
    // change.
    EXPECT_EQ(UpdateInstallationBlockers::of(*model), QStringList({editing}));
    model->endSegmentRename();
    EXPECT_TRUE(UpdateInstallationBlockers::of(*model).isEmpty());
}

TEST_F(UpdateInstallationBlockersTest, OnlyTheListedGesturesBlock) {
    bool speed = false;
    bool scrubbing = true;
    // Both conditions read locals by reference, so setting `speed` later changes the next result
    // without registering again.
    model->activity().add(EditorActivity::Kind::gesture, QStringLiteral("isAdjustingSpeed"),
                          [&] { return speed; }, {.blocksUpdate = true});
    model->activity().add(EditorActivity::Kind::gesture, QStringLiteral("isScrubbingWaveform"),
                          [&] { return scrubbing; });
    // Scrubbing is active but was registered without `blocksUpdate`, so it is not reported.
    EXPECT_TRUE(UpdateInstallationBlockers::of(*model).isEmpty());
    speed = true;
    EXPECT_EQ(UpdateInstallationBlockers::of(*model), QStringList({editing}));
    // `speed` is still true, and the drag begun on top of it adds no second copy of the same text.
    model->beginBoundaryDrag();
    EXPECT_EQ(UpdateInstallationBlockers::of(*model), QStringList({editing}));
}

TEST_F(UpdateInstallationBlockersTest, TheCallbackOutlivesTheModel) {
    const auto blockers = UpdateInstallationBlockers::callback(model.get());
    changeProject();
    // The callback was made before the project changed and still reports the change, so it
    // examines the model at each call.
    EXPECT_EQ(blockers(), QStringList({dirty}));
    model.reset();
    // A destroyed model yields a reason of its own, not an empty list, which would read as
    // permission to install.
    EXPECT_EQ(blockers(), QStringList({QStringLiteral("Приложение завершает работу.")}));
}

} // namespace
} // namespace morvane
