/*
 * Checks how the editor opens a sound replacement, takes its stitched file as an audio clip and
 * looks after that file on disk. The fixture runs a real EditorViewModel, while the replacement
 * model's reference, analysis and stitch jobs wait until the test answers them, in that order.
 * Opening records the document's state in a context; a commit is accepted only while the document
 * still agrees with that context and the file fits the video. An accepted commit adds the clip and
 * mutes the original sound in one undo step. The last test follows stitched files through saving,
 * closing and quitting, where saved projects decide which files remain.
 */
#include "audioreplace/editing/AudioReplacementEditing.h"

#include "audio/AudioReplacementService.h"
#include "audio/VideoAudioClip.h"
#include "audioreplace/editing/ReplacementScript.h"
#include "document/FeatureTable.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorComponentRegistry.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/BaseTimelineEdit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace morvane {
namespace {

using Kind = TimelineSelection::Kind;

// The editor with its standard components on a copy of the standard 3 s video (1 kHz tone), the
// replacement model's services scripted.
class AudioReplacementEditingTest : public ::testing::Test {
protected:
    // The video is copied because one test appends to it, which must not touch the shared fixture.
    // The discard question is answered here, so a test can close or replace a project with unsaved
    // changes without a dialog.
    AudioReplacementEditingTest() {
        source = folder.filePath(QStringLiteral("talk.mp4"));
        QFile::copy(test::MediaFixtures::standard(), source);
        editor = std::make_unique<EditorViewModel>(test::editorOptions());
        editor->dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        script.install(replacement());
    }
    // Waiting jobs are settled while the editor and its replacement model still exist to receive
    // the answers. A test may already have done both steps itself; resetting an empty pointer does
    // nothing.
    ~AudioReplacementEditingTest() override {
        script.settleAll();
        editor.reset();
    }

    // Looked up in the editor's registry on each call, so neither this nor replacement() may be
    // used once `editor` has been reset.
    AudioReplacementEditing& window() {
        return editor->componentRegistry().get<AudioReplacementEditing>();
    }
    AudioReplacementModel& replacement() { return window().audioReplacement(); }
    std::vector<VideoAudioClip> clips() const {
        return editor->selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
    }
    // Writes the clips straight into the selection, replacing the list there and bypassing the
    // commit and its checks. The clips share one 1 s file but have separate ids, which is enough
    // to reach the limit on their number.
    void storeClips(std::size_t count) {
        const QString file = stitched(QStringLiteral("take.wav"), 1.0);
        std::vector<VideoAudioClip> list;
        for (std::size_t index = 0; index < count; ++index) {
            VideoAudioClip clip;
            clip.id = QUuid::createUuid();
            clip.name = QStringLiteral("Дубль");
            clip.sourcePath = file;
            clip.sourceDuration = 1.0;
            clip.end = 1.0;
            list.push_back(clip);
        }
        editor->storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                                    CowVector<VideoAudioClip>(std::move(list)));
    }
    // A WAV of `seconds` in the test's folder.
    QString stitched(const QString& name, double seconds) const {
        // The length is rounded to whole frames at 48 kHz, so 3.0 s gives 144000 frames and the
        // file is at most half a frame, about 0.01 ms, off the length asked for.
        const QString path = folder.filePath(name);
        test::writeWav(path, std::llround(seconds * 48'000));
        return path;
    }
    // Offers a file to the editor with the context the model holds now, without any analysis or
    // stitch. A replacement must be open, as the optional context is dereferenced unchecked.
    bool commit(const QString& path) {
        return window().commitAudioReplacement(path, *replacement().context.get());
    }
    // Stitches one recording over the open video through the window, as the user does; the
    // file the editor took (in the data folder's ImportedAudio).
    QString stitchThroughTheWindow() {
        // A project with added sound prepares its preview first.
        EXPECT_TRUE(test::waitUntil([&] { return !editor->isBusy(); }));
        // The script keeps its calls for the whole test, so the count before a step is the index
        // of the call that step makes. The second stitch of a test, for example, is answered at
        // index 1, not 0.
        const double duration = editor->duration();
        const std::size_t references = script.references.count();
        const std::size_t analysed = script.analyses.count();
        const std::size_t stitches = script.stitches.count();
        window().presentAudioReplacement();
        EXPECT_TRUE(window().showsAudioReplacement.get());
        replacement().addFiles(
            {QUrl::fromLocalFile(stitched(QStringLiteral("take.wav"), duration))});
        // Opening the window starts a new replacement, which needs its own reference sound. The
        // analysis is requested only after that reference is built, so the two answers cannot
        // change places.
        EXPECT_EQ(script.references.count(), references + 1);
        script.buildReference(references);
        script.analyses.succeed(
            analysed, test::matchedAnalysis(replacement().inputURLs.get(), duration, duration));
        replacement().apply(false);
        const QString output = script.lastStitch().output.toLocalFile();
        // The stitch gets exactly the video's length in frames; another length could be refused by
        // the model or by the editor, and the window would stay open.
        script.stitch(stitches, std::llround(duration * 48'000));
        EXPECT_TRUE(QFileInfo::exists(output));
        EXPECT_FALSE(window().showsAudioReplacement.get()) << "the editor took the file";
        // The editor may still be working after it took the file. Callers go on to save, undo or
        // close, so the helper returns only when it is idle.
        EXPECT_TRUE(test::waitUntil([&] { return !editor->isWorking(); }));
        return output;
    }
    // Saves the project to `path` (a new file when `asNew`).
    void saveAs(const QString& path) {
        // The path is captured by value because the dialog callback stays in the editor after this
        // function returns. The assertions below leave only this helper when they fail; the
        // calling test goes on.
        editor->dialogs.chooseSaveFile = [path](const QString&, const QString&) {
            return std::optional<QString>(path);
        };
        editor->saveProject(true);
        ASSERT_EQ(editor->projectURL.get(), path);
        ASSERT_FALSE(editor->isProjectDirty.get());
    }
    void expectSound() const { EXPECT_EQ(editor->checkInvariants(), QStringList()); }

    // Members are destroyed in reverse order, so the folder is deleted last, after the editor and
    // script that use files in it.
    QTemporaryDir folder;
    QString source;
    test::ReplacementScript script;
    std::unique_ptr<EditorViewModel> editor;
};

// Follows the command from disabled to open and back. The same command pointer is kept throughout,
// and isEnabled is asked again after each change, so it must reflect the editor's state at that
// moment.
TEST_F(AudioReplacementEditingTest, TheCommandOpensTheModelForTheSelectionAsItIsNow) {
    const EditorCommand* command = editor->commands().find(u"audioReplacement");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->title, QStringLiteral("Заменить звук видео…"));
    EXPECT_FALSE(command->isEnabled()) << "without a video";

    ASSERT_TRUE(test::openAndLoad(*editor, source));
    EXPECT_TRUE(command->isEnabled());
    editor->commands().run(u"audioReplacement");
    EXPECT_TRUE(window().showsAudioReplacement.get());
    EXPECT_TRUE(editor->isBusy());
    EXPECT_FALSE(command->isEnabled()) << "disabled while the editor is busy";

    ASSERT_TRUE(replacement().context->has_value());
    // This refers to the context inside the model, which is emptied when the window closes, so it
    // is read only while the window is open.
    const AudioReplacementContext& opened = *replacement().context.get();
    EXPECT_EQ(opened.sourceURL, QUrl::fromLocalFile(source));
    EXPECT_EQ(opened.timeline, *editor->baseTimeline.get());
    EXPECT_EQ(opened.audioStreamIndex, *editor->selectedAudioStreamIndex.get());
    EXPECT_EQ(opened.duration, editor->duration());
    EXPECT_EQ(opened.sourceIdentity,
              AudioReplacementService::identity(QUrl::fromLocalFile(source)));
    EXPECT_EQ(opened.segmentID, editor->selectedSegmentID.get());
    EXPECT_EQ(replacement().status.get(), AudioReplacementModel::initialStatus);

    // A close request closes the window in place of the editor, never while the model works.
    replacement().addFiles({QUrl::fromLocalFile(stitched(QStringLiteral("take.wav"), 3.0))});
    // No one has answered the reference request, so the model stays at work and the close request
    // has to be refused.
    ASSERT_TRUE(replacement().isAnalyzing.get());
    EXPECT_FALSE(editor->requestClose());
    EXPECT_TRUE(window().showsAudioReplacement.get());
    // requestClose returns false both before and after this cancel, since the editor itself stays
    // open each time. Only the window's state tells a refused request from one that closed the
    // window.
    replacement().cancel();
    EXPECT_FALSE(editor->requestClose());
    EXPECT_FALSE(window().showsAudioReplacement.get());
    EXPECT_FALSE(replacement().context->has_value()) << "hiding closes the replacement";
    EXPECT_FALSE(editor->isBusy());
}

// Covers both refusals and the edge of the second: with 128 clips the window does not open, while
// 127 leave room for exactly one, so the commit brings the list to 128.
TEST_F(AudioReplacementEditingTest, NoStreamOrNoRoomForAnotherClipAlertsInsteadOfOpening) {
    ASSERT_TRUE(test::openAndLoad(*editor, test::MediaFixtures::noAudio()));
    window().presentAudioReplacement();
    EXPECT_FALSE(window().showsAudioReplacement.get());
    ASSERT_TRUE(editor->alert->has_value());
    EXPECT_EQ(editor->alert.get()->title, QStringLiteral("Нет звука для синхронизации"));
    EXPECT_EQ(editor->alert.get()->message,
              QStringLiteral("В основном видео нет выбранной аудиодорожки. Автоматическая "
                             "синхронизация требует общего звука в видео и новых записях."));
    // Dismissed so that the alert checked next can only come from the full clip list.
    editor->dismissAlert(editor->alert.get()->id);

    ASSERT_TRUE(test::openAndLoad(*editor, source));
    storeClips(128);
    window().presentAudioReplacement();
    EXPECT_FALSE(window().showsAudioReplacement.get());
    ASSERT_TRUE(editor->alert->has_value());
    EXPECT_EQ(editor->alert.get()->title, QStringLiteral("Нет места для новой дорожки"));
    EXPECT_EQ(editor->alert.get()->message,
              QStringLiteral("Удалите одну из добавленных аудиодорожек перед заменой звука."));
    EXPECT_FALSE(replacement().context->has_value());

    storeClips(127);
    window().presentAudioReplacement();
    ASSERT_TRUE(window().showsAudioReplacement.get());
    EXPECT_TRUE(commit(stitched(QStringLiteral("stitched.wav"), editor->duration())));
    EXPECT_EQ(clips().size(), 128u);
    expectSound();
}

// Plays the user's whole path and then checks every part of the result: the clip's values, the
// muted original, the selection, the closed window and the file on disk.
TEST_F(AudioReplacementEditingTest, AStitchThroughTheWindowIsOneClipOverTheMutedVideoAndOneUndo) {
    ASSERT_TRUE(test::openAndLoad(*editor, source));
    const double duration = editor->duration();
    // Taken after loading, so the comparison below counts only what the commit adds.
    const std::size_t undoSteps = editor->undoCount();
    window().presentAudioReplacement();
    replacement().addFiles({QUrl::fromLocalFile(stitched(QStringLiteral("take.wav"), duration))});
    script.buildReference(0);
    script.analyses.succeed(
        0, test::matchedAnalysis(replacement().inputURLs.get(), duration, duration));
    ASSERT_TRUE(replacement().canApply());
    replacement().apply(false);
    const QString output = script.lastStitch().output.toLocalFile();
    EXPECT_EQ(QFileInfo(output).absolutePath(),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  QStringLiteral("/Morvane/ImportedAudio"));
    script.stitch(0, std::llround(duration * 48'000));

    ASSERT_EQ(clips().size(), 1u);
    const VideoAudioClip clip = clips().front();
    EXPECT_EQ(clip.name, QStringLiteral("Сшитый звук"));
    EXPECT_EQ(clip.sourcePath, output);
    EXPECT_EQ(clip.trackID, std::nullopt);
    EXPECT_EQ(clip.sourceStreamIndex, 0);
    // The file's own length is a whole number of frames and may differ slightly from the video's,
    // hence the 0.1 ms tolerance, just under 5 frames at 48 kHz. The clip's end below is compared
    // exactly, because it must be the video's duration and not the file's.
    EXPECT_NEAR(clip.sourceDuration, duration, 1e-4);
    EXPECT_EQ(clip.sourceOffset, 0.0);
    EXPECT_EQ(clip.start, 0.0);
    EXPECT_EQ(clip.end, duration);
    EXPECT_EQ(clip.gain, 1.0);
    EXPECT_TRUE(clip.enabled);
    EXPECT_EQ(clip.ducking, VideoAudioDucking{});
    EXPECT_TRUE(editor->selectionOriginalAudioMuted.get());
    EXPECT_EQ(editor->selectedTimelineID(Kind::audio), clip.id);
    EXPECT_EQ(editor->activeInspectorKey.get(), InspectorSection::audio);
    EXPECT_FALSE(window().showsAudioReplacement.get());
    EXPECT_FALSE(replacement().context->has_value());
    EXPECT_TRUE(QFileInfo::exists(output));
    EXPECT_TRUE(editor->isProjectDirty.get());
    // Adding the clip and muting the video are one step. The undo below therefore has to take back
    // both, and the redo has to restore both.
    EXPECT_EQ(editor->undoCount(), undoSteps + 1);
    expectSound();

    ASSERT_TRUE(test::waitUntil([&] { return !editor->isWorking(); }));
    editor->undo();
    EXPECT_TRUE(clips().empty());
    EXPECT_FALSE(editor->selectionOriginalAudioMuted.get());
    EXPECT_TRUE(QFileInfo::exists(output)) << "the file outlives the clip";
    expectSound();
    ASSERT_TRUE(test::waitUntil([&] { return !editor->isWorking(); }));
    editor->redo();
    EXPECT_EQ(clips().size(), 1u);
    EXPECT_TRUE(editor->selectionOriginalAudioMuted.get());
    expectSound();
}

// Opens one replacement and tries to commit to it under six differences, one at a time. A refusal
// must leave no trace: no clip, no muting, no undo step, and the window still open.
TEST_F(AudioReplacementEditingTest, ACommitForADocumentThatChangedAddsNothing) {
    ASSERT_TRUE(test::openAndLoad(*editor, source));
    // The fragment gives the context a segment id, so that clearing the selection in the first
    // case makes a difference.
    editor->addSegment();
    const std::optional<QUuid> fragment = editor->selectedSegmentID.get();
    ASSERT_TRUE(fragment);
    window().presentAudioReplacement();
    ASSERT_TRUE(window().showsAudioReplacement.get());
    const double duration = editor->duration();
    // This file fits the video, so where a case uses it, only the changed document can be the
    // reason for the refusal.
    const QString whole = stitched(QStringLiteral("stitched.wav"), duration);
    const std::size_t undoSteps = editor->undoCount();
    const BaseTimeline timeline = *editor->baseTimeline.get();
    const int stream = *editor->selectedAudioStreamIndex.get();

    // `make` creates the difference and `undo` takes it back, so that the next case differs from
    // the context in one point only. The short file lacks 72 frames: the commit is stricter than
    // the model, whose own check lets 96 pass. Rewriting the source cannot be taken back, so that
    // case must stay last.
    const struct {
        const char* change;
        std::function<void()> make;
        std::function<void()> undo;
        QString file;
    } cases[] = {
        {"no fragment selected", [&] { editor->storeSelectedSegmentID(std::nullopt); },
         [&] { editor->storeSelectedSegmentID(fragment); }, whole},
        {"another stream", [&] { editor->storeSelectedAudioStreamIndex(stream + 1); },
         [&] { editor->storeSelectedAudioStreamIndex(stream); }, whole},
        {"an edited main track",
         [&] { editor->storeBaseTimeline(timeline.splitting(1.0, 0.1)->after); },
         [&] { editor->storeBaseTimeline(timeline); }, whole},
        {"a file 1.5 ms short", [] {}, [] {},
         stitched(QStringLiteral("short.wav"), duration - 0.0015)},
        {"a file that is no sound", [] {}, [] {}, source},
        {"the source rewritten in place",
         [&] {
             // The local QFile is closed when the lambda ends, which puts the added bytes on disk
             // before the commit looks at the source.
             QFile file(source);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("changed");
         },
         [] {}, whole},
    };
    for (const auto& c : cases) {
        c.make();
        EXPECT_FALSE(commit(c.file)) << c.change;
        EXPECT_TRUE(clips().empty()) << c.change;
        EXPECT_FALSE(editor->selectionOriginalAudioMuted.get()) << c.change;
        EXPECT_EQ(editor->undoCount(), undoSteps) << c.change;
        // The window must stay open for the next case too, since commit() reads the context from
        // the replacement that is still open.
        EXPECT_TRUE(window().showsAudioReplacement.get()) << c.change;
        c.undo();
    }
    expectSound();
}

// A stitched file lives as long as a project saved in its session names it: closing the video,
// opening another or ending the editor removes the session's other stitched files, and never a
// file that a saved project names, also after the session.
TEST_F(AudioReplacementEditingTest, ClosingASessionRemovesOnlyTheStitchesNoSavedProjectNames) {
    // Never saved: gone when the video closes.
    ASSERT_TRUE(test::openAndLoad(*editor, source));
    // Closing discards the unsaved project through the answer set in the constructor, so no
    // project file names this stitch.
    const QString unsaved = stitchThroughTheWindow();
    editor->closeVideo();
    ASSERT_FALSE(editor->sourceURL->has_value());
    EXPECT_FALSE(QFileInfo::exists(unsaved)) << "a never saved stitch is removed at close";

    // Saved, then a second stitch left unsaved: opening another video keeps the saved one only.
    ASSERT_TRUE(test::openAndLoad(*editor, source));
    const QString kept = stitchThroughTheWindow();
    const QString project = folder.filePath(QStringLiteral("talk.morvane"));
    saveAs(project);
    // This stitch is added after the save, so the project on disk knows only `kept` although the
    // open document holds both.
    const QString later = stitchThroughTheWindow();
    ASSERT_TRUE(test::openAndLoad(*editor, test::MediaFixtures::standard()));
    EXPECT_TRUE(QFileInfo::exists(kept)) << "the saved project names it";
    EXPECT_FALSE(QFileInfo::exists(later));
    // The next session never touches it: it did not make it.
    editor->closeVideo();
    EXPECT_TRUE(QFileInfo::exists(kept));

    // Opened again, the project plays its stitch; a new stitch taken off again before the
    // project is saved once more is no longer named by it and goes at close.
    ASSERT_TRUE(test::openAndLoad(*editor, project));
    ASSERT_EQ(clips().size(), 1u);
    EXPECT_EQ(clips().front().sourcePath, kept);
    // The project is saved with both clips, then saved again after the undo removed the newer one.
    // What counts is the project file's latest content, not that it once named the stitch.
    const QString dropped = stitchThroughTheWindow();
    editor->saveProject(false);
    ASSERT_FALSE(editor->isProjectDirty.get());
    editor->undo();
    ASSERT_EQ(clips().size(), 1u);
    editor->saveProject(false);
    ASSERT_FALSE(editor->isProjectDirty.get());
    editor->closeVideo();
    EXPECT_FALSE(QFileInfo::exists(dropped)) << "the project saved last no longer names it";
    EXPECT_TRUE(QFileInfo::exists(kept));

    // Another project file of the session still names it: it stays, also when the editor ends.
    ASSERT_TRUE(test::openAndLoad(*editor, source));
    const QString named = stitchThroughTheWindow();
    saveAs(folder.filePath(QStringLiteral("first.morvane")));
    // The undo removes the clip before the second save, so only first.morvane names the stitch.
    // The session has to remember every project file it saved, not just the current one.
    editor->undo();
    saveAs(folder.filePath(QStringLiteral("second.morvane")));
    const QString unsavedAtQuit = stitchThroughTheWindow();
    // The same order as in the destructor: jobs are settled while the model can still take their
    // answers, and then the editor ends. From here on only files can be checked, as window() and
    // clips() need the editor.
    script.settleAll();
    editor.reset();
    EXPECT_TRUE(QFileInfo::exists(named)) << "first.morvane names it";
    EXPECT_FALSE(QFileInfo::exists(unsavedAtQuit)) << "ending the editor ends the session";
    EXPECT_TRUE(QFileInfo::exists(kept));
}

} // namespace
} // namespace morvane
