#include "subtitles/views/SubtitlesInspector.h"

#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "speech/GigaAMEnvironment.h"
#include "speech/SpeechRuntime.h"
#include "speech/editing/SpeechRuntimeEditing.h"
#include "subtitles/SubtitleCueFixture.h"
#include "subtitles/SubtitleViewClip.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/editing/SubtitleRecognitionEngine.h"
#include "support/EventLoop.h"
#include "support/Gallery.h"
#include "support/SpeechServicesStandIn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace morvane {
namespace {

using test::waitUntil;

const QString plainNote = QStringLiteral("Выбранная аудиодорожка · только IN–OUT. SRT не меняет "
                                         "качество видео. Повторный анализ заменит текст.");
const QString burnedNote = QStringLiteral(
    "Субтитры в видео требуют точного среза и перекодирования. SRT сохраняется отдельным файлом.");

class SubtitlesInspectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        speech().services = machine.services();
        subtitles().subtitleRecognition.isReady = [this](const std::optional<QString>& runtime) {
            return runtime.has_value() && modelsInstalled;
        };
        model.openVideo(test::subtitleViewClip());
        settle();
        inspector.setFixedWidth(344);
        inspector.setStyleSheet(
            QStringLiteral("morvane--SubtitlesInspector { background: #1e1e1e; }"));
        inspector.setAttribute(Qt::WA_StyledBackground);
    }
    void TearDown() override { QDir(SpeechRuntime::legacyModels()).removeRecursively(); }

    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }, 20000));
    }
    SubtitleEditing& subtitles() { return model.componentRegistry().get<SubtitleEditing>(); }
    SpeechRuntimeEditing& speech() { return model.componentRegistry().get<SpeechRuntimeEditing>(); }

    void installModels() {
        QDir().mkpath(SpeechRuntime::legacyModels());
        for (const QString& name : GigaAMEnvironment::modelFiles) {
            QFile file(SpeechRuntime::legacyModels() + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("model");
        }
        modelsInstalled = true;
    }

    // A Python executable at `python`, with its folders.
    static void makeExecutable(const QString& python) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(python).absolutePath()));
        QFile executable(python);
        ASSERT_TRUE(executable.open(QIODevice::WriteOnly));
        executable.write("#!/bin/sh\n");
        executable.close();
        executable.setPermissions(executable.permissions() | QFileDevice::ExeOwner);
    }
    // The user chooses the runtime folder of `python`, whose check finds `inspection`: with a
    // model the runtime is taken at once; without one the set-up window opens, checks and is
    // closed.
    void choose(const QString& python, const GigaAMInspection& inspection) {
        const QString folder = QDir::cleanPath(QFileInfo(python).absolutePath() + "/..");
        model.dialogs.chooseFolder = [folder](const QString&) -> std::optional<QString> {
            return folder;
        };
        machine.inspections[python] = inspection;
        speech().chooseGigaRuntime();
        ASSERT_TRUE(waitUntil([&] {
            return !speech().isDownloadingSubtitleModel && !speech().isCheckingMachineSetup;
        }));
        speech().dismissMachineSetup();
        ASSERT_EQ(speech().gigaRuntimeURL.get(), python);
    }

    template <class Widget = QWidget> Widget& find(const QString& name) {
        auto* found = inspector.findChild<Widget*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return *found;
    }
    bool shown(const QString& name) { return find(name).isVisibleTo(&inspector); }
    QString text(const QString& name) { return find<QLabel>(name).text(); }
    void refresh() {
        QCoreApplication::processEvents();
        inspector.refresh();
    }
    // Saves the section as it looks now, at the height of what it shows, to the gallery.
    void picture(const QString& name) {
        inspector.show();
        inspector.adjustSize();
        test::saveToGallery(inspector, QStringLiteral("subtitles-inspector-") + name);
    }

    // Runtime folders the user chooses.
    QTemporaryDir runtimes;
    // Declared before the model: its services serve the model's jobs to their end.
    test::SpeechServicesStandIn machine;
    EditorViewModel model{test::editorOptions()};
    SubtitlesInspector inspector{model, subtitles(), speech()};
    bool modelsInstalled = false;
};

} // namespace

TEST_F(SubtitlesInspectorTest, TheRuntimeRowFollowsTheRuntimeAndItsModels) {
    // No runtime, no track.
    refresh();
    EXPECT_TRUE(shown(QStringLiteral("runtimePreparation")));
    EXPECT_FALSE(shown(QStringLiteral("runtimeReady")));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("prepareSpeech")).text(),
              QStringLiteral("Скачать модель распознавания речи…"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("chooseRuntime")).text(),
              QStringLiteral("Локальная среда…"));
    auto& recognise = find<QPushButton>(QStringLiteral("recognise"));
    EXPECT_EQ(recognise.text(), QStringLiteral("Распознать IN–OUT"));
    EXPECT_FALSE(recognise.isEnabled());
    // Why it cannot be pressed, in its tooltip and on the line below it.
    const QString unprepared =
        QStringLiteral("Распознавание речи ещё не подготовлено: скачайте модель кнопкой «Скачать "
                       "модель распознавания речи…» или выберите среду, которая уже есть на "
                       "компьютере, кнопкой «Локальная среда…».");
    EXPECT_EQ(recognise.toolTip(), unprepared);
    EXPECT_TRUE(shown(QStringLiteral("recogniseBlocker")));
    EXPECT_EQ(text(QStringLiteral("recogniseBlocker")), unprepared);
    EXPECT_FALSE(shown(QStringLiteral("trackBlock")));
    EXPECT_EQ(text(QStringLiteral("bottomNote")), plainNote);
    picture(QStringLiteral("no-runtime"));

    // A runtime is chosen but the model files are missing.
    const QString chosen = runtimes.filePath(QStringLiteral("speech/bin/python3"));
    makeExecutable(chosen);
    choose(chosen, GigaAMInspection{.python = chosen});
    refresh();
    EXPECT_TRUE(shown(QStringLiteral("runtimePreparation")));
    EXPECT_FALSE(shown(QStringLiteral("runtimeReady")));

    // Ready.
    installModels();
    refresh();
    EXPECT_FALSE(shown(QStringLiteral("runtimePreparation")));
    EXPECT_TRUE(shown(QStringLiteral("runtimeReady")));
    EXPECT_TRUE(recognise.isEnabled());
    EXPECT_EQ(recognise.toolTip(), QString());
    EXPECT_FALSE(shown(QStringLiteral("recogniseBlocker")));
    picture(QStringLiteral("ready"));
}

TEST_F(SubtitlesInspectorTest, PlayingNeverAsksTheDiskWhetherSpeechIsReady) {
    // A real runtime and model files, and the real checks, each call counted.
    const QString python = SpeechRuntime::legacyRuntime();
    const QString runtime = QFileInfo(python).absolutePath() + QStringLiteral("/..");
    const auto removeRuntime = qScopeGuard([&] { QDir(runtime).removeRecursively(); });
    makeExecutable(python);
    QFile marker(runtime + QStringLiteral("/.morvane-ready"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    installModels();
    int checks = 0;
    const SubtitleRecognitionEngine live = SubtitleRecognitionEngine::live();
    subtitles().subtitleRecognition.isReady = [&](const std::optional<QString>& chosen) {
        ++checks;
        return live.isReady(chosen);
    };
    inspector.modelsReady = [&] {
        ++checks;
        return SpeechRuntime::modelsReady();
    };
    model.updateOut(30, false);
    choose(python, GigaAMInspection{.python = python, .models = SpeechRuntime::legacyModels()});
    inspector.show();
    settle();
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown(QStringLiteral("runtimeReady")));
    ASSERT_TRUE(find<QPushButton>(QStringLiteral("recognise")).isEnabled());

    // Five seconds of playback with the section shown, then two with it hidden.
    const struct {
        bool visible;
        double seconds;
    } runs[] = {{true, 5}, {false, 2}};
    // A background job starting or ending (the waveform, the thumbnails, the key frames) or a
    // change of the document rightly refreshes the section: on a loaded machine one may fall
    // into a run, which then says nothing of the playhead's ticks and is run again.
    QObject watcher;
    bool disturbed = false;
    std::array<bool, 3> jobs{};
    const auto jobState = [&] {
        return std::array<bool, 3>{model.isBusy(), model.isWorking(),
                                   speech().isDiscoveringGigaAM.get()};
    };
    model.subscribe({Topic::document, Topic::selection}, &watcher, [&] { disturbed = true; });
    model.subscribe({Topic::jobs}, &watcher, [&] { disturbed = disturbed || jobState() != jobs; });
    for (const auto& run : runs) {
        SCOPED_TRACE(run.visible ? "shown" : "hidden");
        inspector.setVisible(run.visible);
        QCoreApplication::processEvents();
        bool measured = false;
        for (int attempt = 0; attempt < 3 && !measured; ++attempt) {
            ASSERT_TRUE(waitUntil([&] { return !model.isBusy() && !model.isWorking(); }, 20000));
            const double start = model.currentTime;
            checks = 0;
            jobs = jobState();
            disturbed = false;
            model.playback().togglePlaybackFromCursor();
            ASSERT_TRUE(model.playback().isTransportRunning());
            test::runEventsFor(int(run.seconds * 1000));
            model.transport().pauseTransport();
            // Playback ran for most of the run (its start may lag on a loaded machine).
            EXPECT_GT(model.currentTime - start, run.seconds / 2) << "the playhead moved on";
            measured = !disturbed;
            if (measured)
                EXPECT_EQ(checks, 0);
            else
                model.transport().scrub(0);
        }
        EXPECT_TRUE(measured) << "every run met a job or a change of the document";
    }

    // Showing the section again asks once more, as does choosing another runtime.
    inspector.show();
    EXPECT_GT(checks, 0);
    EXPECT_TRUE(shown(QStringLiteral("runtimeReady")));
    // The model files go without a word to the section; the runtime chosen next finds none.
    ASSERT_TRUE(QDir(SpeechRuntime::legacyModels()).removeRecursively());
    const QString another = runtimes.filePath(QStringLiteral("another/bin/python3"));
    makeExecutable(another);
    checks = 0;
    choose(another, GigaAMInspection{.python = another});
    QCoreApplication::processEvents();
    EXPECT_GT(checks, 0);
    EXPECT_FALSE(shown(QStringLiteral("runtimeReady")));
    EXPECT_TRUE(shown(QStringLiteral("runtimePreparation")));
}

TEST_F(SubtitlesInspectorTest, ATrackShowsItsCountChoicesAndWarnings) {
    SubtitleTrack track;
    track.start = 10;
    track.end = 20;
    track.audioStreamIndex = model.selectedAudioStreamIndex->value_or(-1);
    track.cues =
        CowVector<SubtitleCue>({test::subtitleCue(10.5, 11.5, QStringLiteral("первая реплика")),
                                test::subtitleCue(12, 13, QStringLiteral("вторая")),
                                test::subtitleCue(19, 20, QStringLiteral("последняя"))});
    model.updateIn(6, false);
    model.updateOut(19.9995, false);
    model.updateIn(10.0005, false);
    ASSERT_DOUBLE_EQ(model.inPoint, 10.0005);
    settle();
    subtitles().setSubtitleTrack(track);
    ASSERT_TRUE(subtitles().selectionSubtitles().has_value());
    model.transport().seek(12.5);
    settle();
    refresh();

    EXPECT_TRUE(shown(QStringLiteral("trackBlock")));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("recognise")).text(),
              QStringLiteral("Распознать заново"));
    EXPECT_EQ(text(QStringLiteral("cueCount")), QStringLiteral("Реплик: 3"));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("saveSrt")).isEnabled());
    EXPECT_FALSE(shown(QStringLiteral("rangeWarning")));
    EXPECT_FALSE(shown(QStringLiteral("streamWarning")));
    EXPECT_FALSE(shown(QStringLiteral("wordTimingNote")));
    // The typography button follows the cue under the playhead.
    EXPECT_TRUE(shown(QStringLiteral("subtitleTypography.open")));
    EXPECT_TRUE(shown(QStringLiteral("transcript.open")));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("subtitleTypography.open")).isEnabled());
    EXPECT_EQ(find<QPushButton>(QStringLiteral("subtitleTypography.open")).text(),
              QStringLiteral("Оформить реплику"));
    EXPECT_EQ(text(QStringLiteral("bottomNote")), plainNote);
    picture(QStringLiteral("track"));

    // Burn-in through the check box: one step, and the bottom note changes.
    auto& burnIn = find<QCheckBox>(QStringLiteral("burnIn"));
    EXPECT_FALSE(burnIn.isChecked());
    burnIn.click();
    refresh();
    EXPECT_TRUE(subtitles().selectionSubtitles()->burnIn);
    EXPECT_TRUE(burnIn.isChecked());
    EXPECT_EQ(text(QStringLiteral("bottomNote")), burnedNote);

    // The range warning, with a millisecond's tolerance on each side.
    const struct {
        double in, out;
        bool warned;
    } ranges[] = {{10.0005, 19.9995, false}, {9.998, 19.9995, true}, {10.0005, 20.002, true}};
    for (const auto& range : ranges) {
        model.updateIn(range.in, false);
        model.updateOut(range.out, false);
        refresh();
        EXPECT_EQ(shown(QStringLiteral("rangeWarning")), range.warned)
            << range.in << "…" << range.out;
    }
    picture(QStringLiteral("range-warning"));

    // A line that ends at IN keeps nothing inside IN–OUT and is not counted.
    model.updateIn(11.5, false);
    refresh();
    EXPECT_EQ(text(QStringLiteral("cueCount")), QStringLiteral("Реплик: 2"));

    // The style controls of the track; the word timing only in word mode.
    for (const char* control :
         {"subtitleDisplayMode", "subtitleAppearance", "subtitleSize", "subtitlePosition"})
        EXPECT_TRUE(shown(QString::fromUtf8(control))) << control;
    EXPECT_FALSE(shown(QStringLiteral("subtitleWordTiming")));

    // Word mode (picked in the section) with lines that have no word times: the grey note.
    auto* modes = find(QStringLiteral("subtitleDisplayMode")).findChild<QComboBox*>();
    ASSERT_NE(modes, nullptr);
    QTest::keyClick(modes, Qt::Key_Down);
    refresh();
    EXPECT_EQ(subtitles().selectionSubtitles()->style.displayMode, SubtitleDisplayMode::word);
    EXPECT_TRUE(shown(QStringLiteral("subtitleWordTiming")));
    EXPECT_TRUE(shown(QStringLiteral("wordTimingNote")));

    // No audio stream chosen: the stream warning.
    model.storeSelectedAudioStreamIndex(std::nullopt);
    refresh();
    EXPECT_TRUE(shown(QStringLiteral("streamWarning")));
    picture(QStringLiteral("warnings"));
}

TEST_F(SubtitlesInspectorTest, SoundOnlyTheSheetAndRemovalWithUndo) {
    SubtitleTrack track;
    track.start = 0;
    track.end = 29;
    track.burnIn = true;
    track.audioStreamIndex = model.selectedAudioStreamIndex->value_or(-1);
    track.cues = CowVector<SubtitleCue>({test::subtitleCue(1, 3, QStringLiteral("раз")),
                                         test::subtitleCue(4, 6, QStringLiteral("два"))});
    model.updateOut(30, false);
    subtitles().setSubtitleTrack(track);
    model.transport().seek(2);
    settle();

    // Sound only: no typography, no burn-in, and the plain note although burn-in is on.
    model.setSelectionAudioOnly(true);
    refresh();
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("subtitleTypography.open")).isEnabled());
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("burnIn")).isEnabled());
    EXPECT_EQ(text(QStringLiteral("bottomNote")), plainNote);
    picture(QStringLiteral("sound-only"));
    model.setSelectionAudioOnly(false);

    // The editor sheet open: everything disabled.
    subtitles().openSubtitleEditor();
    refresh();
    EXPECT_FALSE(inspector.isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("removeSubtitles")).isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("editSubtitles")).isEnabled());
    picture(QStringLiteral("sheet-open"));
    subtitles().closeSubtitleEditor();
    refresh();
    EXPECT_TRUE(inspector.isEnabled());

    // "Править субтитры…" opens the sheet; "xmark" removes the track at once, undo brings it
    // back.
    find<QPushButton>(QStringLiteral("editSubtitles")).click();
    EXPECT_TRUE(subtitles().showsSubtitleEditor);
    subtitles().closeSubtitleEditor();
    refresh();
    find<QPushButton>(QStringLiteral("removeSubtitles")).click();
    refresh();
    EXPECT_FALSE(subtitles().selectionSubtitles().has_value());
    EXPECT_FALSE(shown(QStringLiteral("trackBlock")));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("recognise")).text(),
              QStringLiteral("Распознать IN–OUT"));
    model.undo();
    settle();
    refresh();
    EXPECT_EQ(subtitles().selectionSubtitles(), track);
    EXPECT_TRUE(shown(QStringLiteral("trackBlock")));
    EXPECT_EQ(model.checkInvariants(), QStringList());
}

} // namespace morvane
