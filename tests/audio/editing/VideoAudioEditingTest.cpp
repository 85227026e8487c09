/*
 * Runs the audio clip commands on a real editor and checks what they do to the selection's clips,
 * the fragment synced from it, the undo history and the preview preparation. Tests arrange a
 * starting state and then issue a command, mostly through one of two helpers: one expects a single
 * undoable change, the other expects that nothing moved. Preparation is replaced by a counter and
 * the file panel by a stored answer. Imports and project loads run as jobs, so those tests wait
 * for the editor before they read results. The project tests compare a second editor, or the saved
 * bytes, with the first state.
 */
#include "audio/editing/VideoAudioEditing.h"

#include "audio/LiveMixerFixtures.h"
#include "audio/VideoAudioDuckingTimeline.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace morvane {
namespace {

using test::clipOf;
using test::waitUntil;

// Also the shortest length that the trims below leave to a clip, about 0.0333 s.
constexpr double frame = 1.0 / 30; // the standard fixture's frame
// Hides the C library function of the same name, so a bare nan below is this value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A sine of `seconds` at 48 kHz, WAV, made once by ffmpeg.
QString toneFile(double seconds) {
    // The length is part of the name, so each length is a file of its own. The import test also
    // expects this base name as the new clip's name.
    return test::MediaFixtures::make(
        QStringLiteral("editing-tone-%1s.wav").arg(seconds),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=%1").arg(seconds)});
}

// A real editor on the standard 3 s, 30 fps fixture with IN–OUT 0.5–2.5 kept as a fragment,
// so that every sync of the selection shows in the fragment.
class VideoAudioEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("talk.mp4"));
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), source));
        open(model, source);
        model.updateIn(0.5, false);
        model.updateOut(2.5, false);
        // Made after IN and OUT are set, as the fragment takes its range from them.
        model.addSegment();
        // Waits before the entry is replaced, so that work started by opening the video does not
        // add to the count.
        settle();
        // The commands are tested alone: the component's entry is counted, and the model's own
        // calls of the preparation (undo, redo, loading) prepare nothing.
        audio().prepareVideoAudioPreview = [this] { ++preparations; };
        model.playback().setVideoAudioPlayback(nullptr);
        // Records each panel asked for, so an empty list shows that a command was refused before
        // it asked for a file.
        model.dialogs.choosePanelFile = [this](const EditorDialogs::FilePanel& panel) {
            panels.push_back(panel);
            return chosen;
        };
    }

    // Takes the editor as an argument, because the project tests also open a second one.
    static void open(EditorViewModel& editor, const QString& path) {
        ASSERT_TRUE(test::openAndLoad(editor, path));
        // The loaded clips are prepared for playback; the editor is busy until then.
        ASSERT_TRUE(waitUntil([&] { return !editor.isBusy(); }));
    }

    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }

    VideoAudioEditing& audio() { return model.componentRegistry().get<VideoAudioEditing>(); }
    std::vector<VideoAudioClip> clips() const {
        return model.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
    }
    // Relies on the fragment made in SetUp; the list is not checked for being empty.
    const ClipSegment& fragment() const { return model.segments.get()[0]; }

    // Puts clips into the selection and its fragment as the state a test starts from.
    void arrange(std::vector<VideoAudioClip> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                                  CowVector<VideoAudioClip>(std::move(list)));
        // Follows the store, so that the fragment starts with the same clips as the selection.
        model.syncSelectedSegment();
    }

    // An empty list means that no invariant is broken.
    void expectSound() { EXPECT_EQ(model.checkInvariants(), QStringList()); }

    // Runs a command that must change the clips as `expect` says, then checks undo and redo.
    void roundTrip(const std::function<void()>& command,
                   const std::function<void(const std::vector<VideoAudioClip>&)>& expect) {
        const std::vector<VideoAudioClip> before = clips();
        const std::size_t undos = model.undoCount();
        command();
        const std::vector<VideoAudioClip> after = clips();
        // Called before the undo, while the editor still shows the command's result, so a check
        // may also look at the selection or an open gesture.
        expect(after);
        // One command is one step, however many fields it changes.
        EXPECT_EQ(model.undoCount(), undos + 1);
        EXPECT_EQ(fragment().audioClips.vector(), after) << "the fragment is synced";
        expectSound();
        model.undo();
        EXPECT_EQ(clips(), before);
        expectSound();
        // Ends with the change applied again: what follows starts from the edited clips, not from
        // the arranged ones.
        model.redo();
        EXPECT_EQ(clips(), after);
        expectSound();
    }

    // Runs a command that must leave everything as it was.
    void refused(const std::function<void()>& command) {
        const std::vector<VideoAudioClip> before = clips();
        const std::optional<VideoAudioDucking> primary =
            model.selectionValue(FeatureTable::entry<VideoAudioDucking>());
        const std::size_t undos = model.undoCount();
        // Counted as well, since a refused command must not start preparing the preview either.
        const int prepared = preparations;
        command();
        EXPECT_EQ(clips(), before);
        EXPECT_EQ(model.selectionValue(FeatureTable::entry<VideoAudioDucking>()), primary);
        EXPECT_EQ(model.undoCount(), undos);
        EXPECT_EQ(preparations, prepared);
        // A refusal is silent; an alert would fail the check just as a changed clip would.
        EXPECT_FALSE(model.alert->has_value());
        expectSound();
    }

    // Imports `path` as the panel's answer and waits for the job.
    void importFile(const QString& path, std::optional<double> at = std::nullopt) {
        // Without a time the command places the clip from the playhead.
        chosen = path;
        audio().importVideoAudio(at);
        // The command returns while the file is still being opened, so the clips can be read only
        // after this wait.
        ASSERT_TRUE(waitUntil([&] { return !audio().isImportingVideoAudio; }));
        settle();
    }

    QTemporaryDir folder;
    EditorViewModel model{test::editorOptions()};
    QString source;
    int preparations = 0;
    std::optional<QString> chosen;
    std::vector<EditorDialogs::FilePanel> panels;
};

// ---------------------------------------------------------------------------------------------
// Range, slip, rename

TEST_F(VideoAudioEditingTest, RangesMoveTrimAndStopAtTheSourceTheTimelineAndOneFrame) {
    struct Case {
        const char* what;
        VideoAudioClip clip;
        double start, end;
        double wantStart, wantEnd, wantOffset;
    };
    // clipOf takes the number, start, end, source duration and source offset. Here a request of
    // the clip's own length is a move, and one that changes a single edge is a trim. A left edge
    // at 0.2 would need the offset 0.5 − 0.8 = −0.3, so it stops at 1 − 0.5 = 0.5. With the offset
    // 2.5 in a 4 s source 1.5 s are left, so the right edge stops at 1 + 1.5 = 2.5.
    const Case cases[] = {
        {"a move to a negative start lands at 0", clipOf(1, 1, 2, 4, 0.5), -0.5, 0.5, 0, 1, 0.5},
        {"a move past the end lands its end at the end", clipOf(1, 1, 2, 4, 0.5), 2.5, 3.5, 2, 3,
         0.5},
        {"a left trim stops where the offset reaches 0", clipOf(1, 1, 2, 4, 0.5), 0.2, 2, 0.5, 2,
         0},
        {"a left trim moves start and offset together", clipOf(1, 1, 2, 4, 0.5), 1.25, 2, 1.25, 2,
         0.75},
        {"a left trim keeps one frame", clipOf(1, 1, 2, 4, 0.5), 1.99, 2, 2 - frame, 2,
         0.5 + 1 - frame},
        {"a right trim stops at the source's end", clipOf(1, 1, 2, 4, 2.5), 1, 2.9, 1, 2.5, 2.5},
        {"a right trim stops at the timeline's end", clipOf(1, 1, 2, 4, 0), 1, 3.5, 1, 3, 0},
        {"a right trim keeps one frame", clipOf(1, 1, 2, 4, 0), 1, 1.001, 1, 1 + frame, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Arranged anew for each case, because roundTrip leaves the previous change applied.
        arrange({c.clip});
        roundTrip([&] { audio().setVideoAudioRange(c.clip.id, c.start, c.end); },
                  [&](const std::vector<VideoAudioClip>& after) {
                      ASSERT_EQ(after.size(), 1U);
                      EXPECT_NEAR(after[0].start, c.wantStart, 1e-9);
                      EXPECT_NEAR(after[0].end, c.wantEnd, 1e-9);
                      // A left trim moves start and offset by the same amount, which keeps the
                      // sound in place on the timeline: from 1 to 1.25 the offset goes from 0.5 to
                      // 0.75. A move or a right trim leaves the offset alone.
                      EXPECT_NEAR(after[0].sourceOffset, c.wantOffset, 1e-9);
                  });
    }
}

TEST_F(VideoAudioEditingTest, RangesThatCannotChangeTheClipChangeNothing) {
    struct Case {
        const char* what;
        VideoAudioClip clip;
        double start, end;
    };
    // The clip from 1 to 1.01 is already under a third of a frame long, so no shorter length is
    // allowed. The one of 3.5 s fits nowhere on a timeline of 3 s, so there is no start it could
    // move to.
    const Case cases[] = {
        {"start equal to end", clipOf(1, 1, 2), 1.5, 1.5},
        {"start after end", clipOf(1, 1, 2), 1.8, 1.2},
        {"a NaN start", clipOf(1, 1, 2), nan, 1.5},
        {"an infinite end", clipOf(1, 1, 2), 1, inf},
        {"a clip shorter than a frame cannot get shorter", clipOf(1, 1, 1.01), 1.005, 1.01},
        {"a clip longer than the timeline cannot move", clipOf(1, 0, 3.5, 4), 0.5, 4},
        {"an unknown clip", clipOf(2, 1, 2), 0.5, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case of the unknown clip names number 2, so clip 1 is arranged instead and has to
        // stay untouched.
        arrange({c.clip.id == test::clipID(1) ? c.clip : clipOf(1, 1, 2)});
        refused([&] { audio().setVideoAudioRange(c.clip.id, c.start, c.end); });
    }
    // An end past the timeline is refused, not shortened.
    arrange({clipOf(1, 1, 2)});
    // updateVideoAudio takes the clip as a whole and turns down an end at 3.01, whereas
    // setVideoAudioRange stops a right trim at 3, as the cases of the test above show.
    VideoAudioClip late = clipOf(1, 2, 3.01);
    refused([&] { audio().updateVideoAudio(late); });
}

TEST_F(VideoAudioEditingTest, TheDuckingIntervalMovesWithTheClipAndIsCutByATrim) {
    VideoAudioClip clip = clipOf(1, 1, 2);
    clip.ducking.enabled = true;
    // The interval is in timeline seconds, not counted from the clip's start. Moving the clip by
    // 0.5 therefore shifts it to 1.7–2.0, and trimming the clip to end at 1.3 cuts it there.
    clip.ducking.interval = VideoAudioDuckingInterval{1.2, 1.5};
    arrange({clip});
    roundTrip([&] { audio().setVideoAudioRange(clip.id, 1.5, 2.5); },
              [](const std::vector<VideoAudioClip>& after) {
                  EXPECT_NEAR(after[0].ducking.interval->start, 1.7, 1e-9);
                  EXPECT_NEAR(after[0].ducking.interval->end, 2.0, 1e-9);
              });
    arrange({clip});
    roundTrip([&] { audio().setVideoAudioRange(clip.id, 1, 1.3); },
              [](const std::vector<VideoAudioClip>& after) {
                  EXPECT_NEAR(after[0].ducking.interval->start, 1.2, 1e-9);
                  EXPECT_NEAR(after[0].ducking.interval->end, 1.3, 1e-9);
                  EXPECT_TRUE(after[0].ducking.enabled);
              });
}

TEST_F(VideoAudioEditingTest, SlipRenameAndUnchangedEdits) {
    const VideoAudioClip clip = clipOf(1, 1, 2, 4, 1);
    struct Slip {
        double offset, want;
    };
    // A clip of 1 s in a source of 4 s can start at 4 − 1 = 3 at the latest, so 10 becomes 3, and
    // −1 becomes 0.
    for (const Slip s : {Slip{-1, 0}, Slip{10, 3}, Slip{2.5, 2.5}}) {
        SCOPED_TRACE(s.offset);
        arrange({clip});
        roundTrip([&] { audio().setVideoAudioSourceOffset(clip.id, s.offset); },
                  [&](const std::vector<VideoAudioClip>& after) {
                      EXPECT_EQ(after[0].sourceOffset, s.want);
                      EXPECT_EQ(after[0].start, 1);
                      EXPECT_EQ(after[0].end, 2);
                  });
    }
    arrange({clip});
    // NaN has no nearest allowed offset, and 1 is the offset the clip already has. Neither may
    // leave an undo step, or an undo would seem to do nothing.
    refused([&] { audio().setVideoAudioSourceOffset(clip.id, nan); });
    refused([&] { audio().setVideoAudioSourceOffset(clip.id, 1); });

    // Names lose the white space around them, and one that consists of nothing else is refused. A
    // long name is not refused but cut, below from 200 characters to 160.
    refused([&] { audio().renameVideoAudio(clip.id, QStringLiteral(" \n\t ")); });
    refused([&] { audio().renameVideoAudio(clip.id, clip.name); });
    refused([&] { audio().updateVideoAudio(clip); });
    roundTrip([&] { audio().renameVideoAudio(clip.id, QStringLiteral("  Музыка \n")); },
              [](const std::vector<VideoAudioClip>& after) {
                  EXPECT_EQ(after[0].name, QStringLiteral("Музыка"));
              });
    roundTrip([&] { audio().renameVideoAudio(clip.id, QString(200, QChar(u'ж'))); },
              [](const std::vector<VideoAudioClip>& after) {
                  EXPECT_EQ(after[0].name, QString(160, QChar(u'ж')));
              });
}

TEST_F(VideoAudioEditingTest, ABusyEditorRefusesEveryCommand) {
    const VideoAudioClip clip = clipOf(1, 1, 2);
    arrange({clip});
    VideoAudioClip louder = clip;
    louder.gain = 2;
    // Sets the busy state by hand, so no real export has to run. The refusals below would
    // otherwise be valid edits of the clip.
    model.storeExporting(true);
    refused([&] { audio().updateVideoAudio(louder); });
    refused([&] { audio().setVideoAudioRange(clip.id, 0.5, 1.5); });
    refused([&] { audio().removeVideoAudio(clip.id); });
    refused([&] { audio().beginVideoAudioAdjustment(); });
    refused([&] { audio().setVideoAudioDuckingScope(clip.id, true); });
    refused([&] { audio().importVideoAudio(); });
    // The import is turned down before its panel is shown, so nobody picks a file in vain.
    EXPECT_TRUE(panels.empty());
    model.storeExporting(false);
    EXPECT_FALSE(audio().isAdjustingVideoAudio);
}

// ---------------------------------------------------------------------------------------------
// Gesture, removal, selection

TEST_F(VideoAudioEditingTest, AGestureIsOneUndoStepSyncedAndPreparedOnceAndHeardLive) {
    // A running live mixer of the same clips, adopted as the preview the player plays.
    test::LiveProject project;
    VideoAudioClip& clip = project.add(test::clipID(1), 0.5, 1.5, 2, test::tone);
    arrange(project.clips);
    const auto mixer = project.mixer(model.duration(), 0);
    ASSERT_TRUE(model.player().currentItem());
    VideoAudioPreview::Prepared prepared;
    prepared.liveMixer = mixer;
    // Ties the mixer to the item now on the player. Edits reach the mixer while that item stays
    // there, as the end of this test shows by taking it away.
    audio().adoptVideoAudioPreview(std::move(prepared), model.player().currentItem());
    ASSERT_TRUE(audio().compositeContextMatches());
    // The starting point for the count: an edit that reaches the mixer raises it by one.
    const std::uint64_t revision = mixer->diagnostics().requestedRevision;

    const std::size_t undos = model.undoCount();
    const std::vector<VideoAudioClip> before = clips();
    audio().beginVideoAudioAdjustment();
    EXPECT_TRUE(audio().isAdjustingVideoAudio);
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::audio);
    VideoAudioClip changed = clip;
    // Ten edits, with gains from 1.1 to 2.0. The mixer is asked for each at once, while the
    // fragment and the preparation wait for the end of the gesture.
    for (int step = 1; step <= 10; ++step) {
        changed.gain = 1 + step * 0.1;
        audio().updateVideoAudio(changed);
        EXPECT_EQ(mixer->diagnostics().requestedRevision, revision + step);
    }
    EXPECT_EQ(fragment().audioClips.vector(), before) << "not synced during the gesture";
    EXPECT_EQ(preparations, 0);
    audio().endVideoAudioAdjustment();
    EXPECT_FALSE(audio().isAdjustingVideoAudio);
    EXPECT_EQ(preparations, 1);
    EXPECT_EQ(fragment().audioClips.vector(), clips());
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_NEAR(clips()[0].gain, 2.0, 1e-12);
    expectSound();
    // A single undo takes back all ten edits and returns to the gain from before the gesture.
    model.undo();
    EXPECT_EQ(clips(), before);
    expectSound();

    // Without the adopted item on the player the mixer hears nothing of an edit.
    model.player().replaceCurrentItem(nullptr);
    EXPECT_FALSE(audio().compositeContextMatches());
    changed.gain = 0.5;
    audio().updateVideoAudio(changed);
    // Still the ten requests of the gesture: neither the undo nor this last edit has added one.
    EXPECT_EQ(mixer->diagnostics().requestedRevision, revision + 10);
}

TEST_F(VideoAudioEditingTest, RemovingMovesTheSelectionAndClosesAnOpenGesture) {
    arrange({clipOf(1, 0.5, 1), clipOf(2, 1, 1.5), clipOf(3, 1.5, 2)});
    audio().selectVideoAudio(test::clipID(2));
    EXPECT_EQ(audio().selectedVideoAudioID(), test::clipID(2));
    // Left open on purpose, so that the removal has to close it.
    audio().beginVideoAudioAdjustment();
    roundTrip([&] { audio().removeVideoAudio(test::clipID(2)); },
              [&](const std::vector<VideoAudioClip>& after) {
                  EXPECT_EQ(after.size(), 2U);
                  EXPECT_FALSE(audio().isAdjustingVideoAudio);
                  // The selection passes from the removed middle clip to the one before it.
                  EXPECT_EQ(audio().selectedVideoAudioID(), test::clipID(1));
              });
    // The undo and the redo inside roundTrip add nothing to this count.
    EXPECT_EQ(preparations, 2) << "one closing the gesture, one for the removal";

    // Removing an unselected clip keeps the selection; the last one leaves none.
    audio().removeVideoAudio(test::clipID(3));
    EXPECT_EQ(audio().selectedVideoAudioID(), test::clipID(1));
    audio().removeVideoAudio(test::clipID(1));
    EXPECT_TRUE(clips().empty());
    EXPECT_FALSE(audio().selectedVideoAudioID().has_value());
    // Cleared together with the selected id, so the timeline does not go on naming a clip that is
    // gone.
    EXPECT_FALSE(model.timelineSelection->has_value());
    refused([&] { audio().removeVideoAudio(test::clipID(1)); });
    expectSound();
}

TEST_F(VideoAudioEditingTest, SelectingJumpsToAPausedClipOnlyFromOutsideIt) {
    arrange({clipOf(1, 0.5, 1.5)});
    struct Case {
        double playhead, want;
    };
    // The clip's end is exclusive: a playhead at 1.5 counts as outside and jumps to the start,
    // just as 0.2 does, while 1.0 stays where it is.
    for (const Case c : {Case{1.5, 0.5}, Case{0.2, 0.5}, Case{1.0, 1.0}}) {
        SCOPED_TRACE(c.playhead);
        // Cleared first, so that each round selects the clip afresh and does not repeat the choice
        // of the round before.
        model.setSelectedTimelineID(std::nullopt, TimelineSelection::Kind::audio);
        model.transport().scrub(c.playhead);
        audio().selectVideoAudio(test::clipID(1));
        EXPECT_EQ(audio().selectedVideoAudioID(), test::clipID(1));
        EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::audio);
        EXPECT_NEAR(model.currentTime, c.want, 1e-9);
    }
    refused([&] { audio().selectVideoAudio(test::clipID(9)); });

    model.setSelectedTimelineID(std::nullopt, TimelineSelection::Kind::audio);
    // Outside the clip, so a paused transport would jump back to 0.5 here.
    model.transport().scrub(2.0);
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(model.playback().isTransportRunning());
    audio().selectVideoAudio(test::clipID(1));
    EXPECT_GE(model.currentTime, 2.0) << "a playing transport is not moved";
    model.transport().pauseTransport();
}

TEST_F(VideoAudioEditingTest, SelectionMovingAwayFromAClipEndsItsGesture) {
    arrange({clipOf(1, 0.5, 1.5), clipOf(2, 1.5, 2)});
    audio().selectVideoAudio(test::clipID(1));
    audio().beginVideoAudioAdjustment();
    audio().setSelectedVideoAudioID(test::clipID(2));
    EXPECT_TRUE(audio().isAdjustingVideoAudio) << "between two clips the gesture stays open";
    // A selection of another kind is enough to end the gesture; the id is random and belongs to no
    // text.
    model.setSelectedTimelineID(QUuid::createUuid(), TimelineSelection::Kind::text);
    EXPECT_FALSE(audio().isAdjustingVideoAudio);
    // Ending the gesture this way prepares the preview once, as closing it by its own command
    // does.
    EXPECT_EQ(preparations, 1);
    expectSound();
}

// ---------------------------------------------------------------------------------------------
// The primary soundtrack's control clip

TEST_F(VideoAudioEditingTest, ThePrimaryControlClipCarriesThePrimaryDucking) {
    // This clip is built from the video and is not in the selection's list. It spans the whole
    // video and shows default ducking as long as none is stored.
    std::optional<VideoAudioClip> control = audio().primaryAudioControlClip();
    ASSERT_TRUE(control);
    EXPECT_EQ(control->id, VideoAudioClip::primaryMixID());
    EXPECT_EQ(control->name, QStringLiteral("Основная дорожка · скринкаст + вебкамера"));
    EXPECT_EQ(control->ducking, VideoAudioDucking{});
    EXPECT_EQ(control->end, model.duration());
    EXPECT_EQ(control->sourceStreamIndex, *model.selectedAudioStreamIndex.get());
    model.storeSelectedAudioStreamIndex(std::nullopt);
    // Without a selected stream the index falls back to 0.
    EXPECT_EQ(audio().primaryAudioControlClip()->sourceStreamIndex, 0);

    arrange({clipOf(1, 0.5, 1.5)});
    VideoAudioClip ducked = *control;
    ducked.ducking.enabled = true;
    ducked.ducking.source = VideoAudioDuckingSource::audioClip(test::clipID(1));
    // The edit lands in the selection's separate ducking value and not in the clip list that
    // roundTrip hands over, so the check is empty and the value is compared below.
    roundTrip([&] { audio().updateVideoAudio(ducked); }, [](const std::vector<VideoAudioClip>&) {});
    EXPECT_EQ(model.selectionValue(FeatureTable::entry<VideoAudioDucking>()), ducked.ducking);
    EXPECT_EQ(audio().primaryAudioControlClip()->ducking, ducked.ducking);
    EXPECT_EQ(fragment().primaryAudioDucking, ducked.ducking);
    model.undo();
    // Undo brings back the absence of a value, which is not the same as stored default settings.
    EXPECT_FALSE(model.selectionValue(FeatureTable::entry<VideoAudioDucking>()).has_value());
    // Applied again, because the refusal of equal settings below needs the ducking in place.
    model.redo();

    // The primary soundtrack cannot duck under itself; equal settings record nothing.
    VideoAudioClip self = ducked;
    self.ducking.source = VideoAudioDuckingSource::primaryMix();
    refused([&] { audio().updateVideoAudio(self); });
    refused([&] { audio().updateVideoAudio(ducked); });

    // Selecting the primary row selects its id and gives the control clip.
    audio().selectVideoAudio(VideoAudioClip::primaryMixID());
    // The primary id finds no clip in the list; the command layer answers it with the control
    // clip, including the ducking just stored.
    EXPECT_EQ(audio().selectedVideoAudioClip()->ducking, ducked.ducking);

    // No video, no control clip: the primary row cannot be selected.
    EditorViewModel empty{test::editorOptions()};
    VideoAudioEditing& none = empty.componentRegistry().get<VideoAudioEditing>();
    EXPECT_FALSE(none.primaryAudioControlClip());
    none.selectVideoAudio(VideoAudioClip::primaryMixID());
    EXPECT_FALSE(none.selectedVideoAudioID());
}

// ---------------------------------------------------------------------------------------------
// Side chain: choices, issues, scope and interval

TEST_F(VideoAudioEditingTest, SidechainChoicesAndIssuesFollowTheSelectionsClips) {
    VideoAudioClip voice = clipOf(1, 0.5, 1.5);
    VideoAudioClip music = clipOf(2, 1.5, 2);
    music.ducking.source = VideoAudioDuckingSource::audioClip(voice.id);
    arrange({voice, music});
    const std::optional<VideoAudioClip> control = audio().primaryAudioControlClip();
    // The primary soundtrack can follow either clip but not itself, which leaves two choices. An
    // added clip is offered the primary soundtrack first.
    const std::vector<VideoAudioSidechainChoice> forPrimary =
        audio().videoAudioSidechainChoices(*control);
    ASSERT_EQ(forPrimary.size(), 2U);
    EXPECT_EQ(forPrimary[0].id, VideoAudioDuckingSource::track(voice.id));
    EXPECT_EQ(audio().videoAudioSidechainChoices(music).front().id,
              VideoAudioDuckingSource::primaryMix());
    EXPECT_FALSE(audio().videoAudioSidechainIssue(music));
    // Default ducking follows the primary soundtrack. For the control clip that is the soundtrack
    // itself, so it is asked to name another.
    EXPECT_EQ(audio().videoAudioSidechainIssue(*control),
              QStringLiteral("Выберите другую дорожку, по которой приглушать основной звук."));

    // The source is removed: the other clip keeps naming it and now warns.
    audio().removeVideoAudio(voice.id);
    // With the voice gone, index 0 is the music. Its source is neither cleared nor switched to the
    // primary soundtrack.
    EXPECT_EQ(clips()[0].ducking.source, VideoAudioDuckingSource::audioClip(voice.id));
    EXPECT_EQ(audio().videoAudioSidechainIssue(clips()[0]),
              QStringLiteral("Источник сайдчейна удалён или отключён. Дорожка играет без "
                             "приглушения; выберите другой источник."));
    // Without a selected audio track the video's own sound cannot drive ducking.
    model.storeSelectedAudioStreamIndex(std::nullopt);
    // A new clip follows the primary soundtrack by default, so without a selected stream it has
    // nothing to listen to.
    EXPECT_EQ(audio().videoAudioSidechainIssue(clipOf(3, 0, 1)),
              QStringLiteral("У видео нет основной аудиодорожки. Выберите другой источник "
                             "сайдчейна."));
}

TEST_F(VideoAudioEditingTest, TheDuckingScopePlacesAFiveSecondIntervalInsideTheClip) {
    const VideoAudioClip clip = clipOf(1, 1, 2.5);
    struct Case {
        const char* what;
        double playhead, start, end;
    };
    // The interval starts at the playhead, kept inside the clip, and would last 5 s. The clip has
    // just 1.5 s, so in all three cases the end is cut to 2.5. For the playhead at 2.9 the start
    // is held one frame before the end, which leaves an interval of one frame instead of an empty
    // one.
    const Case cases[] = {
        {"the playhead before the clip", 0.2, 1, 2.5},
        {"the playhead inside a clip shorter than 5 s", 1.5, 1.5, 2.5},
        {"the playhead after the clip", 2.9, 2.5 - frame, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoAudioClip withSpans = clip;
        // Spans are stored beforehand because placing an interval is expected to drop them.
        withSpans.ducking.timeline =
            CowVector<VideoAudioDuckingSpan>(std::vector<VideoAudioDuckingSpan>{{1, 2, {}}});
        arrange({withSpans});
        model.transport().scrub(c.playhead);
        roundTrip([&] { audio().setVideoAudioDuckingScope(clip.id, true); },
                  [&](const std::vector<VideoAudioClip>& after) {
                      ASSERT_TRUE(after[0].ducking.interval);
                      EXPECT_NEAR(after[0].ducking.interval->start, c.start, 1e-9);
                      EXPECT_NEAR(after[0].ducking.interval->end, c.end, 1e-9);
                      EXPECT_FALSE(after[0].ducking.timeline);
                  });
        // Switching on what is already on records nothing and does not place the interval anew.
        refused([&] { audio().setVideoAudioDuckingScope(clip.id, true); });
        // Back to the whole clip: the interval is removed, not stretched over the clip.
        roundTrip([&] { audio().setVideoAudioDuckingScope(clip.id, false); },
                  [](const std::vector<VideoAudioClip>& after) {
                      EXPECT_FALSE(after[0].ducking.interval);
                  });
    }
}

TEST_F(VideoAudioEditingTest, TheDuckingIntervalMovesWholeAndResizesToAFrameAtLeast) {
    VideoAudioClip clip = clipOf(1, 1, 2.5);
    clip.ducking.interval = VideoAudioDuckingInterval{1.2, 1.7};
    struct Case {
        const char* what;
        double start, end, wantStart, wantEnd;
    };
    // The stored interval is 0.5 s long. The requests of that length are moves and keep it at the
    // clip's edges, so 2.3–2.8 becomes 2.0–2.5. The other lengths here are resizes, cut to the
    // clip's 1–2.5 and widened to one frame where they are shorter.
    const Case cases[] = {
        {"a move keeps the length", 1.5, 2.0, 1.5, 2.0},
        {"a move stops at the clip's start", 0.5, 1.0, 1.0, 1.5},
        {"a move stops at the clip's end", 2.3, 2.8, 2.0, 2.5},
        {"a resize follows the edge", 1.2, 2.2, 1.2, 2.2},
        {"a resize keeps one frame", 1.2, 1.2001, 1.2, 1.2 + frame},
        {"a resize stays inside the clip", 0.5, 3.0, 1.0, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrange({clip});
        roundTrip([&] { audio().setVideoAudioDuckingRange(clip.id, c.start, c.end); },
                  [&](const std::vector<VideoAudioClip>& after) {
                      EXPECT_NEAR(after[0].ducking.interval->start, c.wantStart, 1e-9);
                      EXPECT_NEAR(after[0].ducking.interval->end, c.wantEnd, 1e-9);
                  });
    }
    arrange({clip});
    refused([&] { audio().setVideoAudioDuckingRange(clip.id, 1.5, 1.5); });
    refused([&] { audio().setVideoAudioDuckingRange(clip.id, nan, 1.5); });
    // Without an interval there is nothing to move or resize; creating one is left to the scope
    // command.
    arrange({clipOf(1, 1, 2.5)});
    refused([&] { audio().setVideoAudioDuckingRange(clip.id, 1.2, 1.5); });
}

// ---------------------------------------------------------------------------------------------
// Import and source replacement

TEST_F(VideoAudioEditingTest, AnImportedFileIsPlacedFromThePlayheadInsideInToOut) {
    struct Case {
        const char* what;
        double playhead;
        std::optional<double> at;
        double seconds, start, end;
    };
    // Without an insertion time the start is the playhead, held between IN at 0.5 and one frame
    // before OUT at 2.5, and the end is cut at OUT. A given time is bound by the video alone: 0.25
    // lies before IN and is kept, while 5.0 falls to 3 − 1/30.
    const Case cases[] = {
        {"the playhead before IN starts at IN", 0.2, std::nullopt, 1, 0.5, 1.5},
        {"the playhead after OUT starts a frame before OUT", 2.8, std::nullopt, 1, 2.5 - frame,
         2.5},
        {"a file longer than the space is cut at OUT", 2.0, std::nullopt, 1, 2.0, 2.5},
        {"a shorter file keeps its length", 0.7, std::nullopt, 0.5, 0.7, 1.2},
        {"an insertion time past the end starts a frame before it", 1.0, 5.0, 1, 3 - frame, 3},
        {"an insertion time places the file there", 1.0, 0.25, 1, 0.25, 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The redo at the end of a round leaves its clip in place, so the next round has to clear
        // it.
        arrange({});
        model.transport().scrub(c.playhead);
        const std::size_t undos = model.undoCount();
        importFile(toneFile(c.seconds), c.at);
        ASSERT_EQ(clips().size(), 1U);
        const VideoAudioClip clip = clips()[0];
        EXPECT_NEAR(clip.start, c.start, 1e-9);
        EXPECT_NEAR(clip.end, c.end, 1e-9);
        EXPECT_EQ(clip.name, QStringLiteral("editing-tone-%1s").arg(c.seconds));
        EXPECT_EQ(clip.sourceOffset, 0);
        // Compared to a millisecond, as the duration is read from the file.
        EXPECT_NEAR(clip.sourceDuration, c.seconds, 1e-3);
        EXPECT_EQ(clip.ducking, VideoAudioDucking{});
        EXPECT_EQ(audio().selectedVideoAudioID(), clip.id);
        EXPECT_EQ(fragment().audioClips.vector(), clips());
        // Adding the clip and selecting it make one undo step together.
        EXPECT_EQ(model.undoCount(), undos + 1);
        EXPECT_EQ(model.progress.get(), 1.0);
        EXPECT_FALSE(model.alert->has_value());
        expectSound();
        model.undo();
        EXPECT_TRUE(clips().empty());
        model.redo();
        EXPECT_EQ(clips(), std::vector<VideoAudioClip>{clip});
    }
    ASSERT_FALSE(panels.empty());
    EXPECT_EQ(panels[0].title, QStringLiteral("Добавить аудио"));
    EXPECT_EQ(panels[0].button, QStringLiteral("Добавить"));
    EXPECT_TRUE(panels[0].filters.value(0).contains(QStringLiteral("*.opus")));
    EXPECT_EQ(panels[0].filters.value(1), QStringLiteral("Все файлы (*)"));
}

TEST_F(VideoAudioEditingTest, ReplacingASourceKeepsTheRangeOrShortensIt) {
    VideoAudioClip clip = clipOf(1, 1, 2, 4, 1.5);
    clip.gain = 0.5;
    arrange({clip});
    // From the offset 1.5 a file of 3 s has 1.5 s left, more than the clip's 1 s, so neither the
    // offset nor the end has to change.
    chosen = toneFile(3);
    audio().replaceVideoAudioSource(clip.id);
    ASSERT_TRUE(waitUntil([&] { return !audio().isImportingVideoAudio; }));
    EXPECT_EQ(panels.back().title, QStringLiteral("Заменить аудиофайл"));
    EXPECT_EQ(panels.back().button, QStringLiteral("Заменить"));
    ASSERT_EQ(clips().size(), 1U);
    // The stored path is normalised, so the expected one is cleaned the same way.
    EXPECT_EQ(clips()[0].sourcePath, QDir::cleanPath(*chosen));
    EXPECT_NEAR(clips()[0].sourceOffset, 1.5, 1e-9);
    EXPECT_NEAR(clips()[0].end, 2, 1e-9) << "a long enough file keeps the range";
    EXPECT_EQ(clips()[0].gain, 0.5);

    // A file shorter than the offset: the offset falls to D − F and one frame stays.
    arrange({clip});
    // In numbers: the offset 1.5 falls to about 0.467, and the clip shrinks from 1–2 to about
    // 1–1.033.
    chosen = toneFile(0.5);
    audio().replaceVideoAudioSource(clip.id);
    ASSERT_TRUE(waitUntil([&] { return !audio().isImportingVideoAudio; }));
    EXPECT_NEAR(clips()[0].sourceOffset, clips()[0].sourceDuration - frame, 1e-9);
    EXPECT_NEAR(clips()[0].end, 1 + frame, 1e-9);
    EXPECT_EQ(clips()[0].name, clip.name);
    expectSound();

    // 128 clips: no more imports, but sources can still be replaced.
    std::vector<VideoAudioClip> full;
    for (int n = 0; n < 128; ++n)
        full.push_back(clipOf(100 + n, 0.5, 1));
    arrange(full);
    refused([&] { audio().importVideoAudio(); });
    chosen = toneFile(1);
    audio().replaceVideoAudioSource(full[5].id);
    ASSERT_TRUE(waitUntil([&] { return !audio().isImportingVideoAudio; }));
    // The replaced clip keeps its place in the list and adds none to it.
    EXPECT_EQ(clips()[5].sourcePath, QDir::cleanPath(*chosen));
    EXPECT_EQ(clips().size(), 128U);
    expectSound();
}

TEST_F(VideoAudioEditingTest, AFileWithoutSoundAlertsAndChangesNothing) {
    const std::size_t undos = model.undoCount();
    // A picture gets past the panel and fails once its content is read. Unlike the quiet refusals
    // this ends in an alert, but clips and undo history stay as they were.
    importFile(test::MediaFixtures::stillPicture());
    EXPECT_TRUE(clips().empty());
    EXPECT_EQ(model.undoCount(), undos);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Аудио не добавлено"));
    EXPECT_EQ(model.alert.get()->message,
              QStringLiteral("В файле не найдена аудиодорожка с доступной длительностью."));
    expectSound();
}

TEST_F(VideoAudioEditingTest, ACancelledOrOutdatedImportAddsNothingQuietly) {
    // A file of its own: one already inspected in this process would be answered at once.
    chosen = folder.filePath(QStringLiteral("fresh.wav"));
    ASSERT_TRUE(QFile::copy(toneFile(1), *chosen));
    audio().importVideoAudio();
    EXPECT_TRUE(audio().isImportingVideoAudio);
    EXPECT_TRUE(model.isBusy());
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Открываю аудиофайл…"));
    audio().cancelVideoAudioPreparation();
    // The flag falls at once, before the job has necessarily ended; the wait that follows gives a
    // late result time to show.
    EXPECT_FALSE(audio().isImportingVideoAudio);
    test::runEventsFor(500);
    EXPECT_TRUE(clips().empty());
    EXPECT_FALSE(model.alert->has_value());
    expectSound();

    // Another video loaded meanwhile (the shell refuses to open one while the editor is busy,
    // so the load is started as its job would be): the result belongs to nothing any more.
    audio().importVideoAudio();
    ASSERT_TRUE(audio().isImportingVideoAudio);
    const QString other = folder.filePath(QStringLiteral("other.mp4"));
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), other));
    // The callback captures by reference, so the path has to outlive the start of the load.
    model.jobRegistry().start(QStringLiteral("test-load"), [&](CancellationTokenPtr token) {
        return model.loadVideo(other, std::nullopt, std::move(token));
    });
    // Starting the load already ends the import, without waiting for the new video.
    EXPECT_FALSE(audio().isImportingVideoAudio);
    // Both flags are awaited besides the path, so that leftovers of the import are looked for in a
    // fully loaded video.
    ASSERT_TRUE(waitUntil([&] {
        return model.sourceURL.get() == QDir::cleanPath(other) && !model.isLoadingVideo &&
               !model.isAnalyzingKeyframes;
    }));
    settle();
    test::runEventsFor(300);
    EXPECT_TRUE(clips().empty());
    EXPECT_FALSE(model.alert->has_value());
    expectSound();
}

// ---------------------------------------------------------------------------------------------
// Source status and the project file

TEST_F(VideoAudioEditingTest, MissingSourcesCountEachEnabledPathOnce) {
    const QString gone = folder.filePath(QStringLiteral("gone.wav"));
    const QString present = folder.filePath(QStringLiteral("present.wav"));
    ASSERT_TRUE(QFile::copy(toneFile(1), present));
    const QString folderPath = folder.filePath(QStringLiteral("a-folder"));
    ASSERT_TRUE(QDir().mkpath(folderPath));
    const QString disabledGone = folder.filePath(QStringLiteral("disabled.wav"));
    std::vector<VideoAudioClip> list{clipOf(1, 0.5, 1), clipOf(2, 1, 1.5), clipOf(3, 1.5, 2),
                                     clipOf(4, 2, 2.5), clipOf(5, 0.5, 2)};
    // Two clips share the missing path, which is reported once. A folder standing at a path counts
    // as present, and the missing file of a disabled clip is not reported.
    list[0].sourcePath = gone;
    list[1].sourcePath = gone;
    list[2].sourcePath = present;
    list[3].sourcePath = folderPath;
    list[4].sourcePath = disabledGone;
    list[4].enabled = false;
    arrange(list);
    EXPECT_EQ(audio().missingVideoAudioPaths(), std::set<QString>{gone});
    // A clip that only a fragment holds counts too.
    model.resetSelection();
    EXPECT_EQ(audio().missingVideoAudioPaths(), std::set<QString>{gone});
}

TEST_F(VideoAudioEditingTest, AProjectKeepsItsClipsAndPrimaryDuckingExactly) {
    importFile(toneFile(1));
    ASSERT_EQ(clips().size(), 1U);
    audio().setVideoAudioRange(clips()[0].id, 0.75, 1.75);
    VideoAudioClip control = *audio().primaryAudioControlClip();
    control.ducking.enabled = true;
    // The ducking refers to the clip by its id, so the ids have to survive saving too.
    control.ducking.source = VideoAudioDuckingSource::track(clips()[0].id);
    control.ducking.attenuationDB = -18;
    audio().updateVideoAudio(control);
    const std::vector<VideoAudioClip> saved = clips();
    const std::optional<VideoAudioDucking> ducking =
        model.selectionValue(FeatureTable::entry<VideoAudioDucking>());

    const QString project = folder.filePath(QStringLiteral("talk.morvane"));
    model.dialogs.chooseSaveFile = [&](const QString&, const QString&) {
        return std::optional<QString>(project);
    };
    model.saveProject(true);
    ASSERT_TRUE(QFile::exists(project));
    EXPECT_FALSE(model.isProjectDirty);

    // A second editor has to take its clips from the file and cannot fall back on the first
    // model's state.
    EditorViewModel reopened{test::editorOptions()};
    open(reopened, project);
    EXPECT_EQ(reopened.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector(), saved);
    EXPECT_EQ(reopened.selectionValue(FeatureTable::entry<VideoAudioDucking>()), ducking);
    ASSERT_EQ(reopened.segments->size(), 1U);
    EXPECT_EQ(reopened.segments.get()[0].audioClips.vector(), saved);
    // Loading alone must not mark the project as changed.
    EXPECT_FALSE(reopened.isProjectDirty);
    EXPECT_EQ(reopened.checkInvariants(), QStringList());

    // Edited after loading, then undone: back to the saved state, not dirty.
    VideoAudioEditing& again = reopened.componentRegistry().get<VideoAudioEditing>();
    again.renameVideoAudio(saved[0].id, QStringLiteral("Другое имя"));
    EXPECT_TRUE(reopened.isProjectDirty);
    ASSERT_TRUE(waitUntil([&] { return !reopened.isBusy(); })); // the edit is prepared first
    reopened.undo();
    EXPECT_EQ(reopened.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector(), saved);
    EXPECT_FALSE(reopened.isProjectDirty);
}

// The hand-written project of the file format's tests: edited through every kind of command,
// undone to the start it saves the very bytes it was read from, and redone it saves and reopens
// as edited.
TEST_F(VideoAudioEditingTest, AnEditedGoldenProjectUndoesToItsOwnBytesAndRedoesAsEdited) {
    QTemporaryDir place(QDir::tempPath() + QStringLiteral("/golden-XXXXXX"));
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), place.filePath("source.mp4")));
    // An empty file is enough here: the path has to exist, the voice is not listened to.
    QFile voice(place.filePath(QStringLiteral("voice.wav")));
    ASSERT_TRUE(voice.open(QIODevice::WriteOnly));
    voice.close();
    // The folder goes into the project's text, where slashes are written as \/, so it is escaped
    // before it takes the placeholder's place.
    QByteArray escapedPlace = QFile::encodeName(place.path());
    escapedPlace.replace('/', "\\/");
    QFile goldenFile(test::TestEnvironment::sources() +
                     QStringLiteral("/editor/golden/every-list.morvane"));
    ASSERT_TRUE(goldenFile.open(QIODevice::ReadOnly));
    const QByteArray golden = goldenFile.readAll().replace("@FOLDER@", escapedPlace);
    const QString project = place.filePath(QStringLiteral("project.morvane"));
    QFile input(project);
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(golden);
    input.close();
    const auto savedBytes = [&] {
        QFile file(project);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };

    EditorViewModel editor{test::editorOptions()};
    open(editor, project);
    ASSERT_FALSE(editor.alert->has_value());
    editor.saveProject(false);
    // The reference for the undone project is what a save right after opening writes.
    const QByteArray opened = savedBytes();
    // This editor keeps the real preparation, unlike the fixture's model. An edit makes it busy
    // for a while, and a command given meanwhile would be refused.
    const auto calm = [&] { ASSERT_TRUE(waitUntil([&] { return !editor.isBusy(); })); };
    VideoAudioEditing& edits = editor.componentRegistry().get<VideoAudioEditing>();
    ASSERT_EQ(editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).size(), 1U);
    const QUuid id = editor.selectionValue(FeatureTable::entry<VideoAudioClip>())[0].id;

    const std::size_t undos = editor.undoCount();
    edits.setVideoAudioRange(id, 1.0, 3.0);
    calm();
    edits.renameVideoAudio(id, QStringLiteral("Речь"));
    calm();
    edits.beginVideoAudioAdjustment();
    VideoAudioClip louder = editor.selectionValue(FeatureTable::entry<VideoAudioClip>())[0];
    // No waiting between these edits, because nothing is prepared until the gesture ends.
    for (double gain : {1.2, 1.4, 1.6}) {
        louder.gain = gain;
        edits.updateVideoAudio(louder);
    }
    edits.endVideoAudioAdjustment();
    calm();
    VideoAudioClip control = *edits.primaryAudioControlClip();
    control.ducking.attenuationDB = -24;
    edits.updateVideoAudio(control);
    calm();
    edits.setVideoAudioDuckingScope(id, true);
    calm();
    const std::vector<VideoAudioClip> edited =
        editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
    const std::optional<VideoAudioDucking> editedDucking =
        editor.selectionValue(FeatureTable::entry<VideoAudioDucking>());
    EXPECT_EQ(edited[0].start, 1.0);
    EXPECT_EQ(edited[0].name, QStringLiteral("Речь"));
    EXPECT_EQ(edited[0].gain, 1.6);
    EXPECT_EQ(editedDucking->attenuationDB, -24);
    // Five steps from seven edits: the range, the name, the gesture with its three gains as one,
    // the primary ducking and the scope.
    const std::size_t steps = editor.undoCount() - undos;
    EXPECT_EQ(steps, 5U);
    EXPECT_EQ(editor.checkInvariants(), QStringList());

    for (std::size_t step = 0; step < steps; ++step) {
        // Waits after every step, because undo and redo prepare the preview too.
        editor.undo();
        calm();
    }
    EXPECT_FALSE(editor.isProjectDirty);
    editor.saveProject(false);
    // Compared as strings, so that a failure prints the text of both files.
    EXPECT_EQ(savedBytes().toStdString(), opened.toStdString());

    for (std::size_t step = 0; step < steps; ++step) {
        editor.redo();
        calm();
    }
    EXPECT_EQ(editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector(), edited);
    // Overwrites the undone project, so the editor opened next reads the edited state.
    editor.saveProject(false);
    EditorViewModel reopened{test::editorOptions()};
    open(reopened, project);
    EXPECT_EQ(reopened.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector(), edited);
    EXPECT_EQ(reopened.selectionValue(FeatureTable::entry<VideoAudioDucking>()), editedDucking);
    EXPECT_EQ(reopened.checkInvariants(), QStringList());
}

} // namespace
} // namespace morvane
