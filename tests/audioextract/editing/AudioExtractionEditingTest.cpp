/*
 * Tests the audio extraction window as a component of a real editor: its command, its busy state,
 * and what closing or hiding does to its model. Only the probe of the video is scripted, so a load
 * stays in progress until the test answers it and the working state can be examined at leisure.
 * The command and presentAudioExtraction lead to the same window, whose model is reached through
 * the editor's component registry.
 */
#include "audioextract/editing/AudioExtractionEditing.h"

#include "editor/EditorActivity.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorComponentRegistry.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/ScriptedCalls.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace morvane {
namespace {

// The editor with its standard components; the window model's probe waits for the test.
class AudioExtractionEditingTest : public ::testing::Test {
protected:
    AudioExtractionEditingTest() {
        editor = std::make_unique<EditorViewModel>(test::editorOptions());
        // Replaced before a test can load anything, so no probe reaches the real tool. The entry
        // is captured once, and of the arguments only the URL is recorded.
        window().audioExtraction().inspectSource = [enter = probes.entry()](QUrl video, QString,
                                                                            CancellationTokenPtr) {
            return enter(std::move(video));
        };
    }
    ~AudioExtractionEditingTest() override {
        // The editor goes first, so that settling the probes still waiting finds no model to
        // change. Member destruction alone would come too late, since settleAll runs in this body.
        editor.reset();
        probes.settleAll();
    }

    AudioExtractionEditing& window() {
        return editor->componentRegistry().get<AudioExtractionEditing>();
    }
    AudioExtractionModel& extraction() { return window().audioExtraction(); }

    test::ScriptedCalls<QUrl, AudioExtractionSource> probes;
    std::unique_ptr<EditorViewModel> editor;
};

TEST_F(AudioExtractionEditingTest, TheCommandOpensTheWindowForTheOpenVideo) {
    // The pointer is kept for the whole test; isEnabled is asked again after each change and
    // follows the editor's state.
    const EditorCommand* command = editor->commands().find(u"audioExtraction");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->title, QStringLiteral("Вырезать аудио…"));
    EXPECT_TRUE(command->isEnabled()) << "also without a video";

    ASSERT_TRUE(test::openAndLoad(*editor, test::MediaFixtures::standard()));
    editor->commands().run(u"audioExtraction");
    EXPECT_TRUE(window().showsAudioExtraction.get());
    EXPECT_TRUE(editor->isBusy());
    EXPECT_FALSE(command->isEnabled()) << "disabled while the editor is busy";
    // Opening the window has already started the load of the editor's video, and the unanswered
    // probe is what keeps the editor busy.
    ASSERT_EQ(probes.count(), 1u);
    EXPECT_EQ(probes.call(0).request.toLocalFile(), *editor->sourceURL.get());
    EXPECT_EQ(extraction().folder.get(), editor->defaultOutputFolder.get());

    window().presentAudioExtraction();
    EXPECT_EQ(probes.count(), 1u) << "refused while busy";
}

TEST_F(AudioExtractionEditingTest, ACloseRequestOnlyClosesTheWindowAndNotWhileItWorks) {
    window().presentAudioExtraction();
    // No video is open in the editor, so presenting the window probes nothing and this load is
    // probe 0.
    extraction().load(test::MediaFixtures::standard());
    ASSERT_TRUE(extraction().isWorking());

    // requestClose returns false in both halves of the test; whether the window is still shown
    // tells a refused request from one spent on hiding it.
    EXPECT_FALSE(editor->requestClose());
    EXPECT_TRUE(window().showsAudioExtraction.get()) << "a working window stays";
    EXPECT_TRUE(extraction().isLoading.get());

    // The failure ends the load within this call, so no event loop has to run before the next
    // check.
    probes.fail(0, std::make_exception_ptr(std::runtime_error("no")));
    ASSERT_FALSE(extraction().isWorking());
    EXPECT_FALSE(editor->requestClose());
    EXPECT_FALSE(window().showsAudioExtraction.get()) << "hidden instead of closing the editor";
    EXPECT_FALSE(editor->isBusy());
}

TEST_F(AudioExtractionEditingTest, HidingTheWindowClosesItsModelOnce) {
    window().presentAudioExtraction();
    extraction().load(test::MediaFixtures::standard());
    // The window is shown already; setting the same value must leave the running load alone.
    window().setShowsAudioExtraction(true);
    EXPECT_TRUE(extraction().isLoading.get()) << "showing closes nothing";

    // Probe 0 is still unanswered here: the load ends because the model is closed, and the
    // destructor settles the probe later.
    window().setShowsAudioExtraction(false);
    EXPECT_FALSE(extraction().isLoading.get()) << "the load was ended";
    // Created after the first hide, so it counts only the signals of the second.
    QSignalSpy changes(&extraction(), &ObservableObject::objectWillChange);
    window().setShowsAudioExtraction(false);
    EXPECT_EQ(changes.count(), 0) << "hidden already: no second close";
}

} // namespace
} // namespace morvane
