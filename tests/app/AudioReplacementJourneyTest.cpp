#include "WindowJourney.h"

#include "app/ModelSheet.h"
#include "app/WidgetDialogs.h"
#include "audio/VideoAudioClip.h"
#include "audioreplace/ReplacementSignals.h"
#include "audioreplace/editing/AudioReplacementEditing.h"
#include "audioreplace/views/AudioReplacementCoverageStrip.h"
#include "audioreplace/views/AudioReplacementFileRow.h"
#include "audioreplace/views/AudioReplacementView.h"
#include "document/FeatureTable.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;
namespace Signals = test::ReplacementSignals;

const char* folderVariable = "MORVANE_AUDIO_REPLACEMENT_JOURNEY_FOLDER";

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("audio-replacement-") + name);
}

void click(QWidget& widget) {
    const QPoint centre = widget.mapToGlobal(widget.rect().center());
    xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
}

// Acts once on the next modal file panel, which runs its own event loop.
std::unique_ptr<QTimer> whenPanelShows(std::function<void()> action) {
    auto poll = std::make_unique<QTimer>();
    QTimer* timer = poll.get();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel || !panel->isVisible())
            return;
        timer->stop();
        QTimer::singleShot(700, [action] {
            action();
            // A completion list opened by the typed names takes the first Return.
            QTimer::singleShot(2000, [] {
                if (qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                    xdotool({"key", "Return"});
            });
        });
    });
    timer->start(50);
    return poll;
}

// A 58 s talk whose sound was also recorded apart in three overlapping takes, copied into
// `folder` under plain Latin names (xdotool types no Cyrillic): 0–24 s as it was, 20–44 s quieter,
// 40–60 s as it was (the last runs past the video's end). The talk's sound is pink noise with eight
// spoken Russian sentences.
struct Talk {
    QString video;
    QStringList takes;
};

Talk makeTalk(const QString& folder) {
    // The room is heard all along (pink noise under the sentences), so that every take holds
    // sound from its first second to its last and the three leave no stretch uncovered.
    const QString sound = test::MediaFixtures::make(
        QStringLiteral("replacement-journey-room.wav"),
        {"-i", Signals::videoSound(), "-f", "lavfi", "-i",
         "anoisesrc=color=pink:amplitude=0.2:sample_rate=48000:duration=60:seed=7",
         "-filter_complex", "[0:a][1:a]amix=inputs=2:normalize=0", "-ac", "1", "-c:a",
         "pcm_f32le"});
    Talk talk;
    talk.video = test::MediaFixtures::make(
        QStringLiteral("replacement-journey-room-talk.mp4"),
        {"-f",       "lavfi",   "-i",      "testsrc2=size=320x180:rate=30:duration=58",
         "-i",       sound,     "-map",    "0:v",
         "-map",     "1:a",     "-t",      "58",
         "-c:v",     "libx264", "-preset", "ultrafast",
         "-pix_fmt", "yuv420p", "-g",      "30",
         "-c:a",     "aac",     "-b:a",    "128k"});
    struct Take {
        const char* name;
        int from;
        double seconds;
        const char* filter;
    };
    for (const Take& take :
         {Take{"take 1.wav", 0, 24, "anull"}, Take{"take 2.wav", 20 * 48000, 24, "volume=0.7"},
          Take{"take 3.wav", 40 * 48000, 20, "anull"}}) {
        const QString cut = Signals::cut(sound, QStringLiteral("journey-room-%1").arg(take.from),
                                         take.from, take.seconds, QString::fromLatin1(take.filter));
        const QString copy = folder + u'/' + QString::fromUtf8(take.name);
        QFile::remove(copy);
        QFile::copy(cut, copy);
        talk.takes << copy;
    }
    return talk;
}

// Runs in a child process on the virtual screen: the program opens the talk; the file section's
// "Заменить звук видео…" opens the sheet; "Выбрать аудиофайлы…" takes the three takes typed into
// the real open panel; all three are matched and cover the whole video; "Сшить и добавить" puts
// "Сшитый звук" on the timeline with the video's own sound off.
TEST(AudioReplacementScene, ThreeTakesReplaceTheSoundOfATalk) {
    const QString folder = qEnvironmentVariable(folderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by AudioReplacementJourney on a virtual screen";
    const Talk talk = makeTalk(folder);
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1280, 860)));
    EditorViewModel& model = *journey.model;
    MainWindow& window = journey.window;
    model.dialogs = WidgetDialogs::make([&window] { return static_cast<QWidget*>(&window); },
                                        [] { return std::optional<QString>(); });
    model.openVideo(talk.video);
    ASSERT_TRUE(waitUntil([&] { return journey.settled(); }));
    ASSERT_TRUE(model.mediaInfo->has_value());
    test::runEventsFor(800);

    auto* open = window.findChild<QWidget*>(QStringLiteral("audioReplacement.open"));
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isVisible());
    click(*open);
    ModelSheet& sheet = window.audioReplacementSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet.dialog() != nullptr; }));
    auto* view = qobject_cast<AudioReplacementView*>(sheet.dialog());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    test::runEventsFor(800);
    EXPECT_TRUE(view->videoLine().isVisible());
    EXPECT_EQ(view->addButton().text(), QStringLiteral("Выбрать аудиофайлы…"));
    screenshot(QStringLiteral("1-opened"));

    AudioReplacementModel& replacement =
        model.componentRegistry().get<AudioReplacementEditing>().audioReplacement();
    QString typed;
    for (const QString& take : talk.takes)
        typed += u'"' + take + QStringLiteral("\" ");
    const auto choosing = whenPanelShows([typed] {
        xdotool({"type", "--delay", "15", typed.trimmed()});
        xdotool({"key", "Return"});
    });
    click(view->addButton());
    ASSERT_TRUE(waitUntil([&] { return replacement.inputURLs->size() == 3; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return replacement.isAnalyzing.get(); }, 5000) ||
                replacement.analysis->has_value());
    test::runEventsFor(300);
    screenshot(QStringLiteral("2-analysing"));
    ASSERT_TRUE(waitUntil([&] { return !replacement.isWorking(); }, 600000));
    ASSERT_TRUE(replacement.analysis->has_value())
        << replacement.error->value_or(QString()).toStdString();
    test::runEventsFor(800);

    const AudioReplacementAnalysis& analysis = *replacement.analysis.get();
    ASSERT_EQ(analysis.files.size(), 3u);
    const double starts[] = {0, 20, 40};
    for (std::size_t i = 0; i < 3; ++i) {
        const AudioReplacementFile& file = analysis.files[i];
        EXPECT_EQ(file.status, AudioReplacementMatch::matched) << i;
        ASSERT_TRUE(file.alignedStart.has_value()) << i;
        EXPECT_NEAR(*file.alignedStart, starts[i], 0.05) << i;
        EXPECT_EQ(view->rows().at(i)->symbolName(), QStringLiteral("checkmark.circle.fill"));
    }
    EXPECT_TRUE(analysis.plan().gaps.empty());
    EXPECT_EQ(view->coverageFigure().text(), QStringLiteral("100 %"));
    EXPECT_EQ(view->countLabel().text(), QStringLiteral("Файлов: 3"));
    EXPECT_FALSE(view->gapSection().isVisible());
    ASSERT_EQ(view->applyButton().text(), QStringLiteral("Сшить и добавить"));
    ASSERT_TRUE(view->applyButton().isEnabled());
    screenshot(QStringLiteral("3-review"));

    click(view->applyButton());
    ASSERT_TRUE(waitUntil([&] { return sheet.dialog() == nullptr; }, 600000))
        << replacement.error->value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return journey.settled(); }));
    const std::vector<VideoAudioClip> clips =
        model.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].name, QStringLiteral("Сшитый звук"));
    EXPECT_NEAR(clips[0].end - clips[0].start, model.duration(), 1e-6);
    EXPECT_TRUE(model.selectionOriginalAudioMuted.get());
    test::runEventsFor(1500);
    screenshot(QStringLiteral("4-timeline"));
}

TEST(AudioReplacementJourney, ThreeTakesReplaceTheSoundOfATalk) {
    if (!qEnvironmentVariable(folderVariable).isEmpty())
        GTEST_SKIP();
    for (const char* tool : {"Xvfb", "xdotool", "import", "espeak-ng", "sox"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << "Xvfb, xdotool, ImageMagick, espeak-ng and sox are installed by "
                            "scripts/setup";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto [exitCode, output] = test::runOnVirtualScreen(
        folderVariable, folder.path(),
        QStringLiteral("AudioReplacementScene.ThreeTakesReplaceTheSoundOfATalk"));
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace morvane
