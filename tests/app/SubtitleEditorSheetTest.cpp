#include "ShellTestSupport.h"

#include "app/MainWindow.h"
#include "app/ModelSheet.h"
#include "app/MorvaneApp.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/views/SubtitleEditorView.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QCoreApplication>
#include <QDialog>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// The window presents the subtitle editor exactly while the editor's flag is set: the flag
// opens it, the sheet's own "Готово" (here by closing its window) and the editor's commands
// that clear the flag close it.
TEST(SubtitleEditorSheet, TheWindowShowsTheSheetWhileTheEditorAsksForIt) {
    MorvaneApp app{test::makeModel()};
    EditorViewModel& model = app.model();
    model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
    model.openVideo(test::MediaFixtures::standard());
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy() && model.mediaInfo->has_value(); }));
    SubtitleEditing& subtitles = model.componentRegistry().get<SubtitleEditing>();
    SubtitleCue cue;
    cue.start = 0.2;
    cue.end = 0.8;
    cue.text = QStringLiteral("реплика");
    SubtitleTrack track;
    track.end = model.duration();
    track.audioStreamIndex = model.selectedAudioStreamIndex->value_or(0);
    track.cues = CowVector<SubtitleCue>({cue});
    subtitles.setSubtitleTrack(track);
    ASSERT_TRUE(subtitles.selectionSubtitles().has_value());
    ModelSheet& sheet = app.window().subtitleEditorSheet();
    const auto shown = [&] {
        QCoreApplication::processEvents();
        return sheet.dialog() != nullptr;
    };

    EXPECT_FALSE(shown());
    subtitles.openSubtitleEditor();
    ASSERT_TRUE(shown());
    EXPECT_NE(qobject_cast<SubtitleEditorView*>(sheet.dialog()), nullptr);
    EXPECT_EQ(sheet.dialog()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.dialog()->size(), QSize(850, 650));
    EXPECT_TRUE(model.isBusy());

    // Closing the window is "Готово": nothing to apply, so it closes and clears the flag.
    sheet.dialog()->close();
    EXPECT_FALSE(subtitles.showsSubtitleEditor);
    EXPECT_FALSE(shown());

    // Opening the typography of a line clears the flag and so closes the sheet.
    subtitles.openSubtitleEditor();
    ASSERT_TRUE(shown());
    subtitles.editSubtitleTypography(cue.id);
    EXPECT_FALSE(shown());
}

} // namespace
} // namespace morvane
