/*
 * Drives the import of a picture or video onto the base track through a real editor model, from
 * the file panel to the committed edit. A chosen file is probed asynchronously, a successful probe
 * opens a session, and committing that session inserts the media at a time or replaces a range.
 * The fixture substitutes the file panel and waits for the background work. The tests cover the
 * resulting slices and effect times, undo, refused commits, and probes that finish after the state
 * they belong to has changed.
 */
#include "timeline/editing/BaseMediaImportEditing.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"

#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "support/EventLoop.h"
#include "support/ExportTestSupport.h"
#include "support/MediaFixtures.h"
#include "timeline/editing/BaseTrackEditing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace morvane {
namespace {

using Kind = TimelineSelection::Kind;
using test::waitUntil;

// Two texts, at 1–2 s and 6–8 s.
CowVector<VideoTextOverlay> texts() {
    std::vector<VideoTextOverlay> list(2);
    list[0].start = 1;
    list[0].end = 2;
    list[1].start = 6;
    list[1].end = 8;
    return CowVector<VideoTextOverlay>(std::move(list));
}

// `choose` takes an import up to the open session and `commit` finishes it; tests that need the
// moment in between use `startProbing`.
class BaseMediaImportEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Replaces the file panel: it records the title, so tests can tell whether and which panel
        // opened, and returns `answer`, where an empty optional stands for a cancelled panel.
        model.dialogs.choosePanelFile =
            [this](const EditorDialogs::FilePanel& panel) -> std::optional<QString> {
            panelTitles << panel.title;
            return answer;
        };
    }

    // A 10 s source with an exact 10 s track.
    void openTenSeconds() {
        // A failed fatal assertion leaves just this helper, not the test that called it.
        ASSERT_TRUE(test::openAndLoad(model, test::wideSource(10)));
        ASSERT_TRUE(model.sourceURL->has_value());
        // The timeline and OUT are stored after loading, so later checks can count on exactly 10
        // s.
        model.storeBaseTimeline(BaseTimeline::identity(10));
        model.storeOutPoint(10);
        settle();
    }

    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }

    // Chooses `file` in the panel and waits for the probe; the open sheet's session, if any.
    std::optional<BaseMediaImportSession> choose(const QString& file, double at,
                                                 std::optional<BaseTimelineRange> replacing = {}) {
        // Set before the import starts, because the panel callback reads it during that call.
        answer = file;
        imports.importBaseMedia(at, replacing);
        // Non-fatal, since a fatal assertion cannot be used in a function that returns a value.
        // The result is empty when no session opened.
        EXPECT_TRUE(waitUntil([&] { return !imports.isImportingBaseMedia; }));
        return imports.baseMediaImportSession.get();
    }

    // Starts an import at `at` and returns while its file is still probed. A busy machine can
    // end the probe inside the call that starts it, while it is still current: then the sheet
    // or the alert it opened is closed and the import started again.
    void startProbing(double at) {
        imports.importBaseMedia(at, std::nullopt);
        // Gives up after 20 tries, so callers must still assert that the import is running.
        for (int tries = 0; !imports.isImportingBaseMedia && tries < 20; ++tries) {
            imports.dismissBaseMediaImport();
            if (model.alert->has_value())
                model.dismissAlert(model.alert.get()->id);
            imports.importBaseMedia(at, std::nullopt);
        }
    }

    // The sheet's main button: it closes the sheet, then commits.
    void commit(const BaseMediaImportSession& session, double start, double length) {
        // The caller holds its own copy of the session from `choose`, so it stays usable after the
        // sheet is closed.
        imports.dismissBaseMediaImport();
        imports.commitBaseMedia(session, start, length);
    }

    // Tests store values directly where a feature's command would; the dirty state follows.
    void expectSound() {
        model.markDirty();
        const QStringList broken = model.checkInvariants();
        EXPECT_TRUE(broken.isEmpty()) << broken.join(u"; ").toStdString();
    }

    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/insert-media-XXXXXX")};
    EditorViewModel model{test::editorOptions()};
    // Refers to an object in the model's registry, so `model` must be declared, and thus
    // constructed, first.
    BaseMediaImportEditing& imports = model.componentRegistry().get<BaseMediaImportEditing>();
    std::optional<QString> answer;
    QStringList panelTitles;
};

TEST_F(BaseMediaImportEditingTest, CommandsThatCannotRunOpenNoPanel) {
    // No video open.
    imports.importBaseMedia(0, std::nullopt);
    openTenSeconds();
    // OUT not after IN.
    model.storeInPoint(4);
    // IN and OUT both at 4 make an empty range.
    model.storeOutPoint(4);
    imports.replaceSelectedBaseRange();
    // No selected part.
    imports.replaceSelectedBaseMedia();
    // Covers all three calls above: no video, an empty range and no selection.
    EXPECT_TRUE(panelTitles.isEmpty());
    // A cancelled panel leaves nothing running.
    model.storeOutPoint(6);
    // The range 4–6 is valid now, so the panel opens, but `answer` was never set and the import
    // ends there.
    imports.replaceSelectedBaseRange();
    EXPECT_EQ(panelTitles, QStringList{QStringLiteral("Заменить видеоряд")});
    EXPECT_FALSE(imports.isImportingBaseMedia);
    EXPECT_FALSE(model.isBusy());
}

TEST_F(BaseMediaImportEditingTest, APictureAndAVideoOpenTheSheetWithTheirSourceRecords) {
    openTenSeconds();
    const std::optional<BaseMediaImportSession> picture =
        choose(test::MediaFixtures::stillPicture(), 4);
    ASSERT_TRUE(picture);
    EXPECT_EQ(panelTitles.last(), QStringLiteral("Вставить на основную дорожку"));
    // The model stays busy as long as the sheet is open, and is free again once it is dismissed.
    EXPECT_TRUE(model.isBusy());
    EXPECT_EQ(picture->info(),
              (VideoMediaComposition::SourceInfo{VideoMediaKind::image, 0, 320, 240}));
    EXPECT_EQ(picture->timeline(), *model.baseTimeline.get());
    EXPECT_EQ(picture->documentSource(), *model.sourceURL.get());
    EXPECT_DOUBLE_EQ(picture->insertionTime(), 4);
    EXPECT_FALSE(picture->isReplacement());
    // The probed info gives the picture length 0, while its source record carries 31536000 as the
    // duration and has the image flag set.
    EXPECT_EQ(picture->source(),
              (BaseTimelineSource{test::MediaFixtures::stillPicture(), 31536000, true}));
    imports.dismissBaseMediaImport();
    EXPECT_FALSE(model.isBusy());

    // A relative path is stored absolute; a video keeps its probed length and no image flag.
    QDir::setCurrent(QFileInfo(test::wideSource(12)).absolutePath());
    const std::optional<BaseMediaImportSession> clip =
        choose(QStringLiteral("wide-12s.mp4"), 2, BaseTimelineRange{2, 4.5});
    ASSERT_TRUE(clip);
    EXPECT_EQ(panelTitles.last(), QStringLiteral("Заменить видеоряд"));
    EXPECT_NE(clip->id(), picture->id());
    EXPECT_EQ(clip->source().path, QFileInfo(test::wideSource(12)).absoluteFilePath());
    // The length comes from probing an encoded file, hence the loose tolerance.
    EXPECT_NEAR(clip->source().duration, 12, 0.05);
    EXPECT_EQ(clip->source().isImage, std::nullopt);
    EXPECT_EQ(clip->replacement(), (BaseTimelineRange{2, 4.5}));
    expectSound();
}

TEST_F(BaseMediaImportEditingTest, InsertingMovesLaterMaterialAndEffectsAndSelectsTheNewPart) {
    openTenSeconds();
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(), texts());
    model.storeInPoint(5);
    model.storeOutPoint(9);
    // Creates a fragment from the IN and OUT points just stored, 5–9.
    model.addSegment();
    settle();
    const std::optional<BaseMediaImportSession> session =
        choose(test::MediaFixtures::stillPicture(), 4);
    ASSERT_TRUE(session);
    // Counted after the setup, so the check below sees the steps added by the commit alone.
    const std::size_t steps = model.undoCount();
    const BaseTimeline original = *model.baseTimeline.get();
    commit(*session, 0, 3);
    settle();

    EXPECT_NEAR(model.duration(), 13, 1e-9);
    EXPECT_EQ(model.undoCount(), steps + 1);
    const std::vector<BaseTimelineSlice> slices = model.baseTimeline.get()->slices();
    // The insertion at 4 cuts the single 10 s span: source 0–4, the picture at 4–7, then the
    // remaining source at 7–13.
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_TRUE(slices[1].source && slices[1].source->isImage == true);
    EXPECT_NEAR(slices[1].displayStart, 4, 1e-9);
    EXPECT_NEAR(slices[1].displayEnd, 7, 1e-9);
    EXPECT_EQ(model.selectedTimelineID(Kind::base), slices[1].spanID);
    const CowVector<VideoTextOverlay>& texts =
        model.selectionValue(FeatureTable::entry<VideoTextOverlay>());
    ASSERT_EQ(texts.size(), 2u);
    // The text at 1–2 ends before the insertion and stays; the one at 6–8 moves by the inserted 3
    // s to 9–11.
    EXPECT_NEAR(texts[0].start, 1, 1e-9);
    EXPECT_NEAR(texts[1].start, 9, 1e-9);
    EXPECT_NEAR(texts[1].end, 11, 1e-9);
    // The fragment 5–9 lies after the insertion point: it moves whole.
    ASSERT_EQ(model.segments->size(), 1u);
    EXPECT_NEAR(model.segments->front().start, 8, 1e-9);
    EXPECT_NEAR(model.segments->front().end, 12, 1e-9);
    expectSound();

    settle();
    // One undo must bring back the track and the effect times together, as the commit was a single
    // step.
    model.undo();
    EXPECT_EQ(model.baseTimeline.get(), original);
    EXPECT_NEAR(model.selectionValue(FeatureTable::entry<VideoTextOverlay>())[1].start, 6, 1e-9);
    expectSound();
}

TEST_F(BaseMediaImportEditingTest, ReplacingKeepsTheLengthAndEveryEffectTime) {
    openTenSeconds();
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(), texts());
    model.storeInPoint(2);
    model.storeOutPoint(4.5);
    const std::optional<BaseMediaImportSession> session =
        choose(test::wideSource(12), 2, BaseTimelineRange{2, 4.5});
    ASSERT_TRUE(session);
    // A copy taken before the commit, to show that a replacement shifts no effect.
    const EffectRecords before = model.selectionRecords.get();
    // The length passed is ignored: a replacement lasts as long as the range.
    commit(*session, 7, 99);
    settle();

    EXPECT_NEAR(model.duration(), 10, 1e-9);
    EXPECT_EQ(model.selectionRecords.get(), before);
    const std::vector<BaseTimelineSlice> slices = model.baseTimeline.get()->slices();
    ASSERT_EQ(slices.size(), 3u);
    // The range 2–4.5 is 2.5 s long, so starting at 7 in the file it uses 7–9.5, whatever length
    // was passed.
    EXPECT_NEAR(slices[1].sourceStart, 7, 1e-9);
    EXPECT_NEAR(slices[1].sourceEnd, 9.5, 1e-9);
    EXPECT_EQ(model.selectedTimelineID(Kind::base), slices[1].spanID);
    expectSound();
}

TEST_F(BaseMediaImportEditingTest, ReplacingTheSelectedPartUsesItsDisplayRange) {
    openTenSeconds();
    model.storeCurrentTime(6);
    model.baseTrack().splitBaseVideoAtPlayhead();
    settle();
    // Splitting 10 s at 6 leaves the second part on display at 6–10, which becomes the replaced
    // range, with its start as the insertion time.
    const BaseTimelineSlice second = model.baseTimeline.get()->slices().at(1);
    model.setSelectedTimelineID(second.spanID, Kind::base);
    answer = test::MediaFixtures::stillPicture();
    imports.replaceSelectedBaseMedia();
    ASSERT_TRUE(waitUntil([&] { return !imports.isImportingBaseMedia; }));
    ASSERT_TRUE(imports.baseMediaImportSession->has_value());
    EXPECT_EQ(imports.baseMediaImportSession.get()->replacement(), (BaseTimelineRange{6, 10}));
    EXPECT_DOUBLE_EQ(imports.baseMediaImportSession.get()->insertionTime(), 6);
}

TEST_F(BaseMediaImportEditingTest, CommitsThatCannotApplyChangeNothingAndSaySo) {
    openTenSeconds();
    const std::optional<BaseMediaImportSession> session = choose(test::wideSource(4), 5);
    ASSERT_TRUE(session);
    imports.dismissBaseMediaImport();
    const EditCoreSlice before = model.editState().core;
    const std::size_t steps = model.undoCount();

    // More material than the file holds.
    imports.commitBaseMedia(*session, 2, 3);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Медиа не добавлено"));
    EXPECT_EQ(model.alert.get()->message, BaseMediaImportEditing::refusedMessage);
    model.dismissAlert(model.alert.get()->id);

    // The main track changed while the sheet was open.
    model.storeCurrentTime(3);
    // A split keeps the total length at 10 s, yet the track no longer equals the one the session
    // was opened with.
    model.baseTrack().splitBaseVideoAtPlayhead();
    settle();
    const EditCoreSlice split = model.editState().core;
    // 0–2 fits the file, so the changed track is what gets this commit refused.
    imports.commitBaseMedia(*session, 0, 2);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->message, BaseMediaImportEditing::changedMessage);
    EXPECT_EQ(model.editState().core, split);
    // The one added step is the split itself; neither refused commit left an undo step.
    EXPECT_EQ(model.undoCount(), steps + 1);
    // Shows that the split really altered the edit state, so the equality check above is not
    // comparing two untouched states.
    EXPECT_NE(split, before);
    expectSound();
}

TEST_F(BaseMediaImportEditingTest, StaleProbesAreDroppedAndProbeErrorsShownOnlyWhenCurrent) {
    openTenSeconds();
    // The track changes while the file is probed (the result arrives on a later turn).
    answer = test::wideSource(4);
    startProbing(1);
    ASSERT_TRUE(imports.isImportingBaseMedia);
    // Stored directly while the probe is still running, so its result belongs to a track that no
    // longer exists.
    model.storeBaseTimeline(BaseTimeline::identity(10).splitting(5, 1.0 / 30)->after);
    ASSERT_TRUE(waitUntil([&] { return !imports.isImportingBaseMedia; }));
    EXPECT_FALSE(imports.baseMediaImportSession->has_value());
    // A result that has become stale is dropped silently: no sheet and no alert.
    EXPECT_FALSE(model.alert->has_value());

    // A broken file: the probe's message.
    const QString broken = folder.filePath(QStringLiteral("сломано.mp4"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The repeated byte is no video container, so the probe fails although the file exists and can
    // be read.
    file.write(QByteArray(2048, '\x11'));
    file.close();
    EXPECT_FALSE(choose(broken, 1));
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Медиа не добавлено"));
    EXPECT_EQ(model.alert.get()->message,
              QStringLiteral("Не удалось прочитать видео «сломано.mp4»."));
    model.dismissAlert(model.alert.get()->id);
    EXPECT_FALSE(model.isBusy());

    // The same failure after the document was cleared (a newer import state) says nothing.
    answer = broken;
    startProbing(1);
    ASSERT_TRUE(imports.isImportingBaseMedia);
    model.cancelLoading();
    // Cancelling clears the importing flag at once, without waiting for the probe to finish.
    EXPECT_FALSE(imports.isImportingBaseMedia);
    // Keeps the event loop running so that a late failure has time to arrive; without this the two
    // checks below could pass too early.
    test::runEventsFor(300);
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_FALSE(imports.baseMediaImportSession->has_value());
}

} // namespace
} // namespace morvane
