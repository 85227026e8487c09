#include "audio/editing/VideoAudioDuckingPlotEditing.h"

#include "audio/LiveMixerFixtures.h"
#include "audio/editing/VideoAudioEditing.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <chrono>

namespace morvane {
namespace {

using test::waitUntil;

// The selected clip's plot on a real editor over the standard 3 s fixture, drawn from a real
// live mixer of two tone clips adopted as the preview the player plays.
class VideoAudioDuckingPlotEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.openVideo(test::MediaFixtures::standard());
        ASSERT_TRUE(waitUntil([&] { return !model.loadJob() && !model.isBusy(); }));
        for (int n : {1, 2}) {
            VideoAudioClip& clip = project.add(test::clipID(n), n - 0.5, n + 0.5, 1, test::tone);
            clip.ducking.enabled = true;
            project.materials.referenceSelections[clip.id] = clip.ducking.detectorSources();
        }
        audio().prepareVideoAudioPreview = [] {};
        model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                                  CowVector<VideoAudioClip>(project.clips));
        VideoAudioPreview::Prepared prepared;
        prepared.liveMixer = project.mixer(model.duration(), 0);
        audio().adoptVideoAudioPreview(std::move(prepared), model.player().currentItem());
        ASSERT_TRUE(audio().compositeContextMatches());
    }

    VideoAudioEditing& audio() { return model.componentRegistry().get<VideoAudioEditing>(); }
    VideoAudioDuckingPlotEditing& plots() { return audio().duckingPlots(); }
    VideoAudioClip clip(int n) {
        return model.selectionValue(FeatureTable::entry<VideoAudioClip>())[std::size_t(n - 1)];
    }
    bool hasPlot(int n) { return plots().videoAudioDuckingPlot(clip(n)).has_value(); }

    test::LiveProject project;
    EditorViewModel model{test::editorOptions()};
};

TEST_F(VideoAudioDuckingPlotEditingTest, OnlyTheSelectedClipHasAPlot) {
    audio().setSelectedVideoAudioID(test::clipID(1));
    ASSERT_TRUE(waitUntil([&] { return hasPlot(1); }));
    EXPECT_EQ(plots().videoAudioDuckingPlot(clip(1))->columns.size(), 300u);
    EXPECT_FALSE(hasPlot(2)) << "a stored plot answers only for the selected clip";

    audio().setSelectedVideoAudioID(test::clipID(2));
    EXPECT_FALSE(hasPlot(1)) << "cleared at once";
    ASSERT_TRUE(waitUntil([&] { return hasPlot(2); }));
    EXPECT_EQ(audio().videoAudioDuckingPlots->size(), 1u);
}

// Selecting the other clip as soon as the first plot is there asks the mixer for the second plot
// no sooner than 50 ms after the first computation began to ask, although the mixer could
// answer at once.
TEST_F(VideoAudioDuckingPlotEditingTest, ARefreshWithinFiftyMillisecondsWaitsTheRemainder) {
    using namespace std::chrono;
    const steady_clock::time_point before = steady_clock::now();
    audio().setSelectedVideoAudioID(test::clipID(1));
    ASSERT_TRUE(waitUntil([&] { return hasPlot(1); }));
    audio().setSelectedVideoAudioID(test::clipID(2));
    ASSERT_TRUE(waitUntil([&] { return hasPlot(2); }));
    // Qt's coarse timers may wake up to 5 % early.
    EXPECT_GE(steady_clock::now() - before, milliseconds(47));
}

TEST_F(VideoAudioDuckingPlotEditingTest, ASettingChangeKeepsThePlotUntilTheNewOneArrives) {
    audio().setSelectedVideoAudioID(test::clipID(1));
    ASSERT_TRUE(waitUntil([&] { return hasPlot(1); }));
    ASSERT_TRUE(plots().videoAudioDuckingReading(clip(1), 0.75)->isCurrent);

    VideoAudioClip lower = clip(1);
    lower.ducking.thresholdDB = -50;
    audio().updateVideoAudio(lower);
    EXPECT_TRUE(hasPlot(1)) << "its clip, start and end still match";
    EXPECT_FALSE(plots().videoAudioDuckingReading(clip(1), 0.75)->isCurrent);
    // Nothing else happens: the mixer's catching up brings the new plot.
    ASSERT_TRUE(waitUntil(
        [&] { return plots().videoAudioDuckingPlot(clip(1))->thresholdDB == -50; }, 10000));
    EXPECT_TRUE(plots().videoAudioDuckingReading(clip(1), 0.75)->isCurrent);

    // A trim hides the plot and the reading at once.
    audio().setVideoAudioRange(test::clipID(1), 0.6, 1.5);
    EXPECT_FALSE(hasPlot(1));
    EXPECT_FALSE(plots().videoAudioDuckingReading(clip(1), 0.75));
}

TEST_F(VideoAudioDuckingPlotEditingTest, NoPlotWhileTheMixerCannotAnswer) {
    audio().setSelectedVideoAudioID(test::clipID(1));
    ASSERT_TRUE(waitUntil([&] { return hasPlot(1); }));
    model.storeSelectedAudioStreamIndex(std::nullopt); // a stream the preview was not made for
    EXPECT_FALSE(hasPlot(1));
    EXPECT_FALSE(plots().videoAudioDuckingReading(clip(1), 0.75));
}

} // namespace
} // namespace morvane
