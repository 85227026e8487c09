// A record list that only this file declares, added to the feature table at run time: the
// document, the editor's live selection, the exports and the transcript's limits take it up
// through the table alone.

#include "core/MorvaneError.h"
#include "document/BaseTimelineRetimingClip.h"
#include "document/DocumentRules.h"
#include "document/FeatureEntryModel.h"
#include "document/FeatureTable.h"
#include "document/ProjectRestore.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardExportStages.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "render/FragmentExporter.h"
#include "render/JoinedExportPlan.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/BaseTimelineRetimingPieces.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "transcript/editing/TranscriptEditLimits.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// A mark on the timeline: its strength must be positive, and it must not be empty.
struct TestMark {
    QUuid id = QUuid::createUuid();
    double start = 0;
    double end = 0;
    int strength = 1;

    // Compares the id as well, so two marks with equal times from separate mark() calls differ,
    // and a round trip has to bring the id back.
    bool operator==(const TestMark&) const = default;
    // Both comparisons are strict, so a mark that just touches the range does not count: for the
    // range 3–7, a mark 7–8 is outside and 4–5 is inside.
    bool intersects(double rangeStart, double rangeEnd) const {
        return start < rangeEnd && end > rangeStart;
    }
    // An empty list is valid. A strength of 0 and a mark with equal ends fail, and so does a NaN
    // time, as comparisons with it are false.
    static bool valid(const std::vector<TestMark>& marks) {
        return std::all_of(marks.begin(), marks.end(), [](const TestMark& mark) {
            return mark.strength > 0 && mark.start < mark.end;
        });
    }
};

void to_json(Json& j, const TestMark& mark) {
    j = Json::object();
    j["id"] = mark.id;
    j["start"] = mark.start;
    j["end"] = mark.end;
    j["strength"] = mark.strength;
}

void from_json(const Json& j, TestMark& mark) {
    const ObjectReader r(j);
    mark.id = r.required<QUuid>("id");
    mark.start = r.required<double>("start");
    mark.end = r.required<double>("end");
    mark.strength = r.required<int>("strength");
}

using Marks = CowVector<TestMark>;

// The callback hands each piece back as it came and ignores the time map, because a mark holds
// nothing else that depends on time: eachPiece itself gives the pieces their new times and
// separate ids.
Marks retimedMarks(const Marks& marks, const BaseTimelineEdit& edit) {
    return BaseTimelineRetiming::eachPiece(
        marks, edit,
        [](const TestMark& mark, const BaseTimelineTimeMap&) { return std::optional(mark); });
}

// The one table line the feature needs: everything else is the entries' defaults.
const FeatureEntryModel<Marks> testMarks(FeatureEntry<Marks>{
    .key = "testMarks",
    .live = FeatureSlot<ProjectFeatureState, Marks>::more("testMarks"),
    .fragment = FeatureSlot<EffectRecords, Marks>::more("testMarks"),
    .project = FeatureSlot<EditorProject, std::optional<Marks>>::more("testMarks"),
    .retimed = retimedMarks,
});

// Strength defaults to 1, the smallest valid value; tests pass 0 or less to get an invalid mark.
// Each call draws a new id.
TestMark mark(double start, double end, int strength = 1) {
    TestMark result;
    result.start = start;
    result.end = end;
    result.strength = strength;
    return result;
}

// The key and the list type must match those of the table entry, since both name the same slot.
// Fragments and the live feature state can both be passed, as each is usable as an EffectRecords.
Marks& marksOf(EffectRecords& records) {
    return records.more.mutate<Marks>("testMarks");
}

const Marks& marksOf(const EffectRecords& records) {
    return records.more.get<Marks>("testMarks");
}

ClipSegment fragment(double start, double end, Marks marks) {
    ClipSegment segment;
    segment.name = QStringLiteral("Фрагмент");
    segment.start = start;
    segment.end = end;
    marksOf(segment) = std::move(marks);
    return segment;
}

// Puts the entry in the table before each test and takes it out after, so other tests in the same
// program run without the extra list. A test that uses the marks needs this fixture, because
// document code finds them through the table.
class AddedRecordList : public testing::Test {
protected:
    void SetUp() override { FeatureTable::add(testMarks); }
    void TearDown() override { FeatureTable::remove(testMarks); }
};

} // namespace

TEST_F(AddedRecordList, AFragmentAndAProjectWriteAndReadItUnderItsKey) {
    const ClipSegment segment = fragment(0, 10, {mark(1, 2), mark(3, 4, 5)});
    const Json written = Json(segment);
    ASSERT_TRUE(written.contains("testMarks"));
    EXPECT_EQ(written["testMarks"].size(), 2u);
    // Goes through text rather than straight from the Json value, so the writer and the parser are
    // covered too.
    const auto read = decode<ClipSegment>(parseJson(JsonWriter::write(written)));
    EXPECT_EQ(marksOf(read), marksOf(segment));
    EXPECT_EQ(read, segment);

    // A fragment written without the list reads it as empty, and equals one that has none.
    Json without = written;
    without.erase("testMarks");
    ClipSegment withNone = segment;
    // An explicitly empty list is stored here, while the decoded fragment had no member for it;
    // the two have to be equal.
    marksOf(withNone) = {};
    EXPECT_EQ(decode<ClipSegment>(without), withNone);

    // The project: the live selection's list is saved and read back; a project without it
    // leaves the member out.
    ProjectFeatureState live;
    marksOf(live) = {mark(2, 3)};
    EditorProject project;
    project.sourcePath = QStringLiteral("/videos/a.mp4");
    project.outPoint = 10;
    project.segments = {segment};
    FeatureTable::writeInto(project, live);
    const std::string text = project.fileText();
    EXPECT_TRUE(parseJson(text).contains("testMarks"));
    const EditorProject reopened = EditorProject::fromFileText(text);
    EXPECT_EQ(testMarks.liveValue(reopened), marksOf(live));
    EXPECT_EQ(marksOf(reopened.segments.front()), marksOf(segment));
    EXPECT_EQ(reopened, project);

    EditorProject bare;
    // writeInto is not called for this project, so its slot stays an empty optional. That is a
    // different state from an empty list, and it keeps the key out of the file.
    bare.sourcePath = project.sourcePath;
    bare.outPoint = 10;
    EXPECT_FALSE(parseJson(bare.fileText()).contains("testMarks"));
    EXPECT_FALSE(EditorProject::fromFileText(bare.fileText())
                     .more.get<std::optional<Marks>>("testMarks")
                     .has_value());
}

TEST_F(AddedRecordList, AnOpenedProjectKeepsValidMarksWithinTheDocumentAndRefusesOthers) {
    MediaInfo info;
    info.duration = 10;
    info.width = 640;
    info.height = 360;
    info.nominalFrameRate = 25;
    const ProjectRestore::LoadedSource loaded{info, BaseTimeline::identity(10), std::nullopt};
    // Runs a project with the given live and fragment marks through restore against a 10 s source.
    // The two lists are separate arguments, so one can be made invalid while the other stays
    // empty.
    const auto opened = [&](Marks live, Marks inFragment) {
        EditorProject project;
        project.sourcePath = QStringLiteral("/videos/a.mp4");
        project.outPoint = 10;
        project.segments = {fragment(0, 8, std::move(inFragment))};
        ProjectFeatureState features;
        marksOf(features) = std::move(live);
        FeatureTable::writeInto(project, features);
        return ProjectRestore::restore(project, QStringLiteral("/videos/a.morvane"), loaded,
                                       [](const QString&) { return true; });
    };

    const RestoredDocument restored = opened({mark(1, 2)}, {mark(3, 4)});
    ASSERT_EQ(marksOf(restored.features).size(), 1u);
    EXPECT_EQ(marksOf(restored.features).front().start, 1);
    ASSERT_EQ(restored.segments.size(), 1u);
    EXPECT_EQ(marksOf(restored.segments.front()).size(), 1u);

    // True just when restore throws invalidProject. A MorvaneError of another case and a restore
    // that succeeds both give false, and an exception of another type leaves the lambda and fails
    // the test.
    const auto refused = [&](Marks live, Marks inFragment) {
        try {
            opened(std::move(live), std::move(inFragment));
        } catch (const MorvaneError& error) {
            return error.errorCase() == MorvaneError::Case::invalidProject;
        }
        return false;
    };
    EXPECT_TRUE(refused({mark(1, 2, 0)}, {}));
    EXPECT_TRUE(refused({}, {mark(1, 2, -1)}));
    // Past the document's end by more than a frame.
    EXPECT_TRUE(refused({mark(9, 11)}, {}));
    // The 25 frames per second set above make a frame 0.04 s; this mark ends 2 s past the 10 s
    // document.
    EXPECT_TRUE(refused({}, {mark(7, 12)}));
}

TEST_F(AddedRecordList, AnEditOfTheMainTrackCutsAndCarriesTheMarks) {
    // Removing 4–6 moves what follows back by 2 s. The mark 2–8 splits into 2–4 and 6–8, and the
    // second part lands at 4–6; 10–12 lands at 8–10; 4.5–5.5 vanishes with the removed part.
    const BaseTimelineEdit edit = *BaseTimeline::identity(20).removing(4, 6);
    // One mark across the cut, one after it, one inside the removed part.
    const ClipSegment segment = fragment(0, 20, {mark(2, 8), mark(10, 12), mark(4.5, 5.5)});
    // The fragment 0–20 is itself split at the cut into 0–4 and 4–18, and each piece takes the
    // marks of its own side.
    const std::vector<ClipSegment> pieces = BaseTimelineRetiming::clip(segment, edit);
    ASSERT_EQ(pieces.size(), 2u);
    const Marks& before = marksOf(pieces[0]);
    const Marks& after = marksOf(pieces[1]);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_DOUBLE_EQ(before[0].start, 2);
    EXPECT_DOUBLE_EQ(before[0].end, 4);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_DOUBLE_EQ(after[0].start, 4);
    EXPECT_DOUBLE_EQ(after[0].end, 6);
    // The second piece of a mark is a record of its own.
    EXPECT_NE(after[0].id, before[0].id);
    EXPECT_DOUBLE_EQ(after[1].start, 8);
    EXPECT_DOUBLE_EQ(after[1].end, 10);

    // The live selection joins the pieces' marks again.
    const std::optional<ClipSegment> selection = BaseTimelineRetiming::selection(segment, edit);
    ASSERT_TRUE(selection.has_value());
    // The marks 2–4, 4–6 and 8–10 stay three records: touching marks are not merged when the
    // pieces are joined.
    EXPECT_EQ(marksOf(*selection).size(), 3u);
    EXPECT_DOUBLE_EQ(selection->end, 18);
}

TEST_F(AddedRecordList, AMarkInTheFragmentMakesTheExportExactAndPrecise) {
    const std::vector<double> keyframes{0, 2, 4, 6, 8};
    // Both fragments start at 3, between the keyframes 2 and 4. The mark 4–5 lies inside 3–7 and
    // the mark 8–9 lies after it, and that is what sets their results apart.
    const ClipSegment inside = fragment(3, 7, {mark(4, 5)});
    const ClipSegment outside = fragment(3, 7, {mark(8, 9)});
    EXPECT_TRUE(DocumentRules::exportsFromExactStart(inside, std::nullopt, ExportMode::lossless));
    EXPECT_FALSE(DocumentRules::exportsFromExactStart(outside, std::nullopt, ExportMode::lossless));
    EXPECT_TRUE(FeatureTable::anyActsOnExport(inside));
    ClipSegment soundOnly = inside;
    soundOnly.audioOnly = true;
    EXPECT_FALSE(FeatureTable::anyActsOnExport(soundOnly));

    // The joined export renders a fragment with a mark and keeps only the marks of its range.
    const ClipSegment both = fragment(3, 7, {mark(4, 5), mark(8, 9)});
    const JoinedExportPlan plan =
        JoinedExportPlan::make(std::vector{both}, ExportMode::lossless, keyframes, 640, 360, false);
    // Lossless was asked for; the mark turns the plan to precise, because a picture with a mark on
    // it has to be rendered.
    EXPECT_EQ(plan.mode, ExportMode::precise);
    ASSERT_EQ(plan.segments.size(), 1u);
    ASSERT_EQ(marksOf(plan.segments.front()).size(), 1u);
    // The mark keeps its time on the timeline, 4, and is not counted from the fragment's start,
    // which would give 1.
    EXPECT_EQ(marksOf(plan.segments.front()).front().start, 4);
    const JoinedExportPlan plain = JoinedExportPlan::make(
        std::vector{outside}, ExportMode::lossless, keyframes, 640, 360, false);
    EXPECT_EQ(plain.mode, ExportMode::lossless);
    EXPECT_TRUE(marksOf(plain.segments.front()).empty());
}

TEST_F(AddedRecordList, InvalidMarksRefuseTheExportsBeforeAnyProgramRuns) {
    const ClipSegment invalid = fragment(3, 7, {mark(4, 5, 0)});
    try {
        JoinedExportPlan::make(std::vector{invalid}, ExportMode::precise, {}, 640, 360, false);
        ADD_FAILURE() << "the joined plan took invalid marks";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::invalidRange);
    }
    // A sound-only joined export takes no part of a picture's records.
    ClipSegment soundOnly = invalid;
    soundOnly.audioOnly = true;
    EXPECT_NO_THROW(
        JoinedExportPlan::make(std::vector{soundOnly}, ExportMode::precise, {}, 640, 360, false));

    QTemporaryDir folder;
    FragmentExportRequest request;
    request.stages = standardExportStages();
    // Copies just the EffectRecords part of the fragment; the range 3–7 is given apart, as start 3
    // and duration 4.
    static_cast<EffectRecords&>(request) = invalid;
    // No ffmpeg is expected at this path, so the invalidRange below has to come from the check of
    // the marks and not from a program's run.
    request.executable = QStringLiteral("/nonexistent/ffmpeg");
    request.input = folder.filePath(QStringLiteral("in.mp4"));
    request.output = folder.filePath(QStringLiteral("out.mp4"));
    request.startTime = 3;
    request.duration = 4;
    try {
        test::waitForTask(FragmentExporter::command(request, CancellationToken::create()));
        ADD_FAILURE() << "the fragment export took invalid marks";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::invalidRange);
    }
}

TEST_F(AddedRecordList, ATranscriptCutMayCutTheMarksOfAFragmentIntoAtMost128Pieces) {
    // Every mark spans the cut, so the cut makes two pieces of each.
    const BaseTimelineEdit edit = *BaseTimeline::identity(20).removing(9, 10);
    const auto baseline = [&](std::size_t count, int strength) {
        // Copies one mark `count` times, id included, so the cap is reached by the number of
        // records and not by distinct ids. A strength of 0 gives marks that are refused even when
        // there is just one.
        std::vector<TestMark> marks(count, mark(8, 12, strength));
        EditState state;
        state.core.segments = {fragment(0, 20, Marks(std::move(marks)))};
        return state;
    };
    // The mark 8–12 around the cut 9–10 gives two pieces, so 64 marks make 128, which still fits,
    // and 65 make 130, which does not.
    EXPECT_TRUE(TranscriptEditLimits::fits(edit, baseline(64, 1)));
    EXPECT_FALSE(TranscriptEditLimits::fits(edit, baseline(65, 1)));
    // The same cap holds for the live selection's marks.
    EditState live;
    marksOf(live.core.effects) = Marks(std::vector<TestMark>(65, mark(8, 12)));
    EXPECT_FALSE(TranscriptEditLimits::fits(edit, live));
    // Marks that are not valid after the cut are refused.
    EXPECT_FALSE(TranscriptEditLimits::fits(edit, baseline(1, 0)));
}

// The live selection holds the list like every other: a store names it, a fragment takes it and
// gives it back, undo puts it back, a cut of the main track carries it and a saved project
// opens with it.
TEST_F(AddedRecordList, TheLiveSelectionKeepsTheMarksThroughFragmentsUndoCutsAndTheProjectFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EditorViewModel model{test::editorOptions()};
    ASSERT_TRUE(test::openAndLoad(model, test::MediaFixtures::standard()));
    std::vector<std::string> stored;
    model.selectionValueStored.add(
        [&](std::string_view key, const EffectRecords&) { stored.emplace_back(key); });
    const FeatureEntry<Marks>& entry = testMarks.traits();

    model.recordEdit();
    model.storeSelectionValue(entry, Marks({mark(1.5, 2)}));
    EXPECT_EQ(stored, std::vector<std::string>{"testMarks"});
    model.addSegment();
    ASSERT_EQ(model.segments->size(), 1u);
    EXPECT_EQ(marksOf(model.segments->front()), model.selectionValue(entry));
    const QUuid fragmentID = model.segments->front().id;

    // Empties the live list while the fragment keeps its own copy, which selectSegment then brings
    // back.
    model.resetSelection();
    EXPECT_TRUE(model.selectionValue(entry).empty());
    model.selectSegment(fragmentID);
    ASSERT_EQ(model.selectionValue(entry).size(), 1u);
    EXPECT_EQ(model.selectionValue(entry).front().start, 1.5);
    // Undo goes back to a live selection without marks and redo brings the mark back, so the list
    // is part of the recorded state.
    model.undo();
    EXPECT_TRUE(model.selectionValue(entry).empty());
    model.redo();
    ASSERT_EQ(model.selectionValue(entry).size(), 1u);

    // Half a second cut away before the mark moves it half a second earlier.
    model.storeCurrentTime(0.5);
    ASSERT_TRUE(model.baseTrack().canRemoveBaseLeftToPlayhead());
    // Drops the keys recorded so far, so the count after the cut covers that cut alone.
    stored.clear();
    model.baseTrack().removeBaseLeftToPlayhead();
    ASSERT_EQ(model.selectionValue(entry).size(), 1u);
    EXPECT_NEAR(model.selectionValue(entry).front().start, 1.0, 1e-6);
    EXPECT_NEAR(model.selectionValue(entry).front().end, 1.5, 1e-6);
    EXPECT_EQ(std::count(stored.begin(), stored.end(), "testMarks"), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !model.isWorking(); }));

    const QString project = folder.filePath(QStringLiteral("marks.morvane"));
    model.dialogs.chooseSaveFile = [&](const QString&, const QString&) {
        return std::optional(project);
    };
    model.saveProject(true);
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    EditorViewModel reopened{test::editorOptions()};
    ASSERT_TRUE(test::openAndLoad(reopened, project));
    ASSERT_FALSE(reopened.alert->has_value()) << reopened.alert.get()->message.toStdString();
    // Equality takes in the ids, so the reopened project holds the same marks and not just marks
    // at the same times.
    EXPECT_EQ(reopened.selectionValue(entry), model.selectionValue(entry));
}
