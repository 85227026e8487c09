/*
 * Runs the text commands of VideoTextEditing on a real editor model: adding, updating, removing,
 * changing the range, dragging and selecting. The texts live in two places, the selection and its
 * fragment, and the tests watch both along with the undo count and the number of fragment writes.
 * Most tests arrange a list, then hand a command to `check`, which either follows it through a
 * round trip with assertions on the result or expects it to be refused. Gestures are checked by
 * hand, because there the two places differ until the gesture ends.
 */
#include "text/editing/VideoTextEditing.h"

#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "editor/FragmentEditorTest.h"
#include "editor/SelectionRoundTrip.h"
#include "insertion/editing/InsertionMenuEditing.h"
#include "playback/editing/PlaybackEditing.h"
#include "timeline/editing/BaseTrackEditing.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace morvane {

// Texts print as their project text.
void PrintTo(const VideoTextOverlay& text, std::ostream* out) {
    // GoogleTest finds PrintTo through the namespace of its argument, so it has to stay in morvane
    // and outside the unnamed namespace below; otherwise failures would no longer show the text as
    // JSON.
    Json json;
    to_json(json, text);
    *out << json.dump();
}

namespace {

using Kind = TimelineSelection::Kind;
using Texts = std::vector<VideoTextOverlay>;

constexpr double frame = 1.0 / 30;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

VideoTextOverlay textOf(double start, double end) {
    VideoTextOverlay text;
    text.start = start;
    text.end = end;
    return text;
}

// Gives the tests both copies of the texts: list() reads the selection and fragmentTexts() the
// first fragment. Comparing them shows whether a command has been written through.
class VideoTextCommandsTest : public test::FragmentEditorTest {
protected:
    VideoTextEditing& texts() { return model.componentRegistry().get<VideoTextEditing>(); }
    Texts list() const {
        return model.selectionValue(FeatureTable::entry<VideoTextOverlay>()).vector();
    }
    VideoTextOverlay only() const {
        const Texts all = list();
        // The ASSERT macros return without a value and cannot be used here, so a wrong count is
        // recorded and the function goes on; the check for an empty list keeps front() from being
        // called on nothing.
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? VideoTextOverlay{} : all.front();
    }
    Texts fragmentTexts() const { return model.segments.get()[0].videoTexts.vector(); }

    // Puts texts into the selection and its fragment as the state a test starts from.
    void arrange(Texts texts) {
        model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                                  CowVector<VideoTextOverlay>(std::move(texts)));
        model.syncSelectedSegment();
        settle();
        // Cleared last, since the sync just above is part of the setup and must not count as a
        // write by the command under test.
        syncs = 0;
    }

    // The lambdas read the model when they are called, so `check` sees the state after a command
    // and not the one at construction.
    const test::SelectionRoundTrip<VideoTextOverlay> check{model, syncs, [this] { return list(); },
                                                           [this] { return fragmentTexts(); },
                                                           [this] { settle(); }};
};

// ---------------------------------------------------------------------------------------------
// Adding

TEST_F(VideoTextCommandsTest, ANewTextIsFiveSecondsAtMostAndOpenForEditing) {
    const double end = model.duration();
    struct Case {
        const char* name;
        double in, out, playhead;
        std::optional<double> at;
        double start, end;
    };
    // A text starts at the playhead and lasts 5 s, or fills the IN–OUT range if that is shorter:
    // for 10 to 12 it starts at 10 although the playhead is at 11. The start is held back one
    // frame from OUT, so 59.99 becomes 60 − 1/30 and the text is never empty. A time from the menu
    // ignores IN–OUT and is limited by the timeline instead: −3 becomes 0, and 1000 becomes one
    // frame before the end.
    const std::vector<Case> cases = {
        {"IN 10, OUT 12: the whole range", 10, 12, 11, std::nullopt, 10, 12},
        {"the playhead a frame before OUT", 0, 60, 59.99, std::nullopt, 60 - frame, 60},
        {"the playhead inside a long range", 0, 60, 20, std::nullopt, 20, 25},
        {"at −3 s from the menu", 0, 60, 20, -3.0, 0, 5},
        {"at 12 s from the menu, whatever IN–OUT", 30, 40, 35, 12.0, 12, 17},
        {"past the end from the menu", 0, 60, 20, 1000.0, end - frame, end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange({});
        setRange(c.in, c.out);
        seek(c.playhead);
        // Turns the inspector to another section first, so that finding the text section
        // afterwards proves the command opened it.
        model.showInspectorSection(InspectorSection::file);
        check.roundTrip([&] { texts().addVideoText(c.at); },
                        [&](const Texts& after) {
                            ASSERT_EQ(after.size(), 1u);
                            EXPECT_NEAR(after[0].start, c.start, 1e-9);
                            EXPECT_NEAR(after[0].end, c.end, 1e-9);
                            EXPECT_EQ(after[0].text, QStringLiteral("Текст"));
                            EXPECT_EQ(texts().selectedVideoTextID(), after[0].id);
                            EXPECT_TRUE(texts().isEditingVideoText);
                            EXPECT_EQ(model.activeInspectorKey, InspectorSection::text);
                            EXPECT_NEAR(model.currentTime, c.start, 1e-9);
                        });
    }
}

TEST_F(VideoTextCommandsTest, TheInsertionMenusTextBubbleAddsAtItsTime) {
    arrange({});
    seek(12);
    InsertionMenuEditing& insertion = model.componentRegistry().get<InsertionMenuEditing>();
    ASSERT_TRUE(insertion.isBound(EditorInsertionAction::text));
    insertion.toggleInsertionMenu(EditorInsertionLocation::timeline);
    ASSERT_TRUE(model.insertionMenu->has_value());
    const EditorInsertionRequest request = *model.insertionMenu.get();
    // The menu is closed before its action runs: the action gets a copy of the request.
    insertion.performInsertion(EditorInsertionAction::text, request);
    const VideoTextOverlay added = only();
    // The text starts at the 12 s where the playhead stood when the menu opened, and runs the full
    // five seconds.
    EXPECT_DOUBLE_EQ(added.start, 12);
    EXPECT_DOUBLE_EQ(added.end, 17);
    EXPECT_EQ(fragmentTexts(), list());
}

TEST_F(VideoTextCommandsTest, AddingIsRefusedAt128ForAudioOnlyAndWithoutASource) {
    Texts full;
    // The texts overlap, each starting 0.1 s after the last, so 128 of them fit into less than 14
    // s and the count is what blocks the next one.
    for (int i = 0; i < 128; ++i)
        full.push_back(textOf(i * 0.1, i * 0.1 + 1));
    arrange(full);
    check.expectRefused([&] { texts().addVideoText(); }, "the 129th text");
    check.expectRefused([&] { texts().addVideoText(3.0); }, "the 129th text from the menu");

    arrange({});
    model.setSelectionAudioOnly(true);
    settle();
    // The switch to audio only may itself write to the fragment, so the counter starts again
    // before the refusal is checked.
    syncs = 0;
    check.expectRefused([&] { texts().addVideoText(); }, "an audio-only selection");

    // A second model that never had a source. `check` is bound to the fixture's model, so the
    // outcome is read directly: no text and no undo step.
    EditorViewModel empty{test::editorOptions()};
    VideoTextEditing& none = empty.componentRegistry().get<VideoTextEditing>();
    none.addVideoText(1.0);
    EXPECT_TRUE(none.selectionVideoTexts().empty());
    EXPECT_EQ(empty.undoCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Changing

TEST_F(VideoTextCommandsTest, AnUpdateIsOneStepAndAnEqualListIsNone) {
    const VideoTextOverlay text = textOf(2, 6);
    arrange({text});
    VideoTextOverlay edited = text;
    edited.text = QStringLiteral("Привет");
    check.roundTrip([&] { texts().updateVideoText(edited); },
                    [&](const Texts& after) { EXPECT_EQ(after, Texts{edited}); });

    // The update above may already have marked the project dirty, so the flag is compared with its
    // earlier value and not with false.
    const bool dirty = model.isProjectDirty;
    check.expectRefused([&] { texts().updateVideoText(edited); }, "the same text");
    EXPECT_EQ(model.isProjectDirty, dirty);

    // Each refused variant differs from `edited` in one field, which leaves one reason for the
    // refusal. An end two frames past the timeline is refused here, not cut back as
    // setVideoTextRange does.
    VideoTextOverlay late = edited;
    late.end = model.duration() + 2 * frame;
    check.expectRefused([&] { texts().updateVideoText(late); }, "an end past the timeline");
    VideoTextOverlay wide = edited;
    wide.width = 2;
    check.expectRefused([&] { texts().updateVideoText(wide); }, "an invalid text");
    VideoTextOverlay stranger = edited;
    stranger.id = QUuid::createUuid();
    check.expectRefused([&] { texts().updateVideoText(stranger); }, "an unknown id");

    VideoTextOverlay changed = edited;
    changed.text = QStringLiteral("Занято");
    // `changed` is a valid edit, so the running export is the only thing that can stop it.
    model.storeExporting(true);
    check.expectRefused([&] { texts().updateVideoText(changed); }, "while an export runs");
    model.storeExporting(false);
}

TEST_F(VideoTextCommandsTest, ANewBoxOverTheOldTrackDropsTheTrack) {
    VideoTextOverlay tracked = textOf(0, 4);
    tracked.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
    tracked.trackingSamples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                                       {4, 0.6, 0.5, true, std::nullopt}};
    tracked.trackingContextSignature = QString(64, u'a');
    arrange({tracked});

    // The box moves while the samples stay those measured for the old one. They no longer describe
    // the new box, so they must go together with the signature.
    VideoTextOverlay moved = tracked;
    moved.trackingBox = SubjectBox{0.1, 0.1, 0.2, 0.2};
    check.roundTrip([&] { texts().updateVideoText(moved); },
                    [&](const Texts& after) {
                        ASSERT_EQ(after.size(), 1u);
                        EXPECT_EQ(after[0].trackingBox, moved.trackingBox);
                        EXPECT_FALSE(after[0].trackingSamples);
                        EXPECT_FALSE(after[0].trackingContextSignature);
                        EXPECT_FALSE(after[0].trackingProjection);
                    });

    arrange({tracked});
    VideoTextOverlay retracked = moved;
    // Here new samples arrive with the new box, so the text is stored exactly as given, signature
    // included.
    retracked.trackingSamples = CowVector<ReframeSample>{{0, 0.2, 0.2, true, std::nullopt}};
    check.roundTrip([&] { texts().updateVideoText(retracked); },
                    [&](const Texts& after) { EXPECT_EQ(after, Texts{retracked}); });
}

TEST_F(VideoTextCommandsTest, RemovingHandsTheSelectionOnAndTheLastEndsEditing) {
    const VideoTextOverlay first = textOf(0, 2);
    const VideoTextOverlay second = textOf(3, 5);
    arrange({first, second});
    // Selecting the second text first makes its removal hand the selection to the one that
    // remains.
    texts().selectVideoText(second.id);
    settle();
    check.roundTrip([&] { texts().removeVideoText(second.id); },
                    [&](const Texts& after) {
                        EXPECT_EQ(after, Texts{first});
                        EXPECT_EQ(texts().selectedVideoTextID(), first.id);
                        EXPECT_TRUE(texts().isEditingVideoText);
                    });
    // The round trip above leaves its removal in force, so `first` is now the last text and
    // already selected. With nothing left to hand over to, both the selection and editing end.
    check.roundTrip(
        [&] {
            // The Delete key on the timeline.
            EXPECT_TRUE(model.baseTrack().removeSelectedTimelineItem());
        },
        [&](const Texts& after) {
            EXPECT_TRUE(after.empty());
            EXPECT_FALSE(model.timelineSelection->has_value());
            EXPECT_FALSE(texts().isEditingVideoText);
        });
}

TEST_F(VideoTextCommandsTest, RangeEditsMoveThePlayheadToTheEditedEdge) {
    VideoTextOverlay text = textOf(10, 14);
    // The animation begins and ends half a second inside the text, so a shift of its range can be
    // told from a range that stayed put.
    text.animationStart = 10.5;
    text.animationEnd = 13.5;
    arrange({text});
    struct Case {
        const char* name;
        double start, end;
        double playhead;
        std::optional<double> animationStart, animationEnd;
    };
    // Moving one edge leaves the animation times alone, even when the new start 11 lies after
    // 10.5. Moving both edges by 2 s shifts them too, from 10.5 and 13.5 to 12.5 and 15.5. The
    // playhead goes to a moved start, but otherwise stops half a frame before the end, 16 − 1/60,
    // where the text is still showing.
    const std::vector<Case> cases = {
        {"the start edge", 11, 14, 11, 10.5, 13.5},
        {"the end edge", 10, 16, 16 - frame / 2, 10.5, 13.5},
        {"the whole text", 12, 16, 16 - frame / 2, 12.5, 15.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check.roundTrip([&] { texts().setVideoTextRange(text.id, c.start, c.end); },
                        [&](const Texts& after) {
                            ASSERT_EQ(after.size(), 1u);
                            EXPECT_DOUBLE_EQ(after[0].start, c.start);
                            EXPECT_DOUBLE_EQ(after[0].end, c.end);
                            EXPECT_EQ(after[0].animationStart, c.animationStart);
                            EXPECT_EQ(after[0].animationEnd, c.animationEnd);
                            EXPECT_NEAR(model.currentTime, c.playhead, 1e-9);
                        });
        // Goes back to 10–14, because each case's expected values are worked out from that range.
        model.undo();
        settle();
    }
    check.expectRefused([&] { texts().setVideoTextRange(text.id, nan, 12); }, "a NaN start");
    // An end past the timeline is cut back to its duration, while the NaN above is refused
    // outright.
    check.roundTrip([&] { texts().setVideoTextRange(text.id, 58, 70); },
                    [&](const Texts& after) { EXPECT_DOUBLE_EQ(after[0].end, model.duration()); });
}

TEST_F(VideoTextCommandsTest, AGestureIsOneUndoStepAndOneFragmentWrite) {
    const VideoTextOverlay text = textOf(2, 6);
    arrange({text});
    const std::size_t undos = model.undoCount();
    texts().beginVideoTextAdjustment();
    EXPECT_TRUE(texts().isAdjustingVideoText);
    EXPECT_TRUE(texts().isEditingVideoText);
    VideoTextOverlay dragged = text;
    // centerX goes from 0.55 to 0.75 in five updates. Each reaches the selection at once, but
    // neither the fragment nor the write counter moves until the gesture ends.
    for (int step = 1; step <= 5; ++step) {
        dragged.centerX = 0.5 + step * 0.05;
        texts().updateVideoText(dragged);
        expectSound();
    }
    EXPECT_EQ(list(), Texts{dragged});
    EXPECT_EQ(fragmentTexts(), Texts{text}) << "the fragment waits for the gesture's end";
    EXPECT_EQ(syncs, 0);
    texts().endVideoTextAdjustment();
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(fragmentTexts(), Texts{dragged});
    EXPECT_EQ(model.undoCount(), undos + 1);
    settle();
    // A single undo takes back all five updates, returning to the text as it was before the drag.
    model.undo();
    EXPECT_EQ(list(), Texts{text});
    expectSound();

    // A whole-document command ends an open gesture; so does selecting another kind of item.
    texts().beginVideoTextAdjustment();
    model.finishTimelineAdjustments();
    EXPECT_FALSE(texts().isAdjustingVideoText);
    texts().selectVideoText(text.id);
    // No blur was arranged under this id; selecting an item of another kind is enough to end text
    // editing.
    model.setSelectedTimelineID(QUuid::createUuid(), Kind::blur);
    EXPECT_FALSE(texts().isEditingVideoText);
}

TEST_F(VideoTextCommandsTest, SelectingShowsATextThatIsNotAtThePlayhead) {
    const VideoTextOverlay text = textOf(20, 25);
    arrange({text});
    const std::size_t undos = model.undoCount();
    // 22 s lies inside 20 to 25, so selecting leaves the playhead there. From 40 s the text would
    // not be visible, so the playhead jumps to its start.
    seek(22);
    texts().selectVideoText(text.id);
    EXPECT_DOUBLE_EQ(model.currentTime, 22);
    EXPECT_EQ(texts().selectedVideoText(), text);
    seek(40);
    texts().selectVideoText(text.id);
    EXPECT_DOUBLE_EQ(model.currentTime, 20);
    EXPECT_EQ(model.undoCount(), undos) << "selecting records nothing";
}

} // namespace
} // namespace morvane
