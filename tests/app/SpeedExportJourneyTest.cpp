/*
 * Exports a fragment with a speed effect through the real window and checks the length of the file
 * it writes. The journey test builds the project, passes the output path in an environment
 * variable and names the scene for runJourney to run. The project variable decides which test
 * works: the scene skips itself when it is empty, the journey when it is set, so the child starts
 * no further journey. The file is judged only after runJourney returns.
 */
#include "WindowJourney.h"

#include "app/ExportSuccessBanner.h"
#include "export/editing/ExportEditing.h"
#include "speed/VideoSpeedClock.h"
#include "support/ExportTestSupport.h"
#include "support/ProbeAnswer.h"

#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

const char* projectVariable = "MORVANE_SPEED_EXPORT_PROJECT";
const char* outputVariable = "MORVANE_SPEED_EXPORT_OUTPUT";

// Both the exported project and the expected length are built from this effect, so a change to its
// numbers moves the two together.
VideoSpeedEffect speedUp() {
    VideoSpeedEffect effect;
    effect.start = 1;
    effect.end = 4;
    effect.rate = 2;
    // A plain 2× without ramps would give 1 + 3/2 + 2 = 4.5 s from 6 s; with ramps the test takes
    // the length from VideoSpeedClock instead of that sum.
    effect.rampIn = effect.rampOut = 0.5;
    return effect;
}

// A 2× speed-up over 1–4 s with a stopwatch kept at normal speed and two burned lines.
EditorProject speedProject(const QString& source) {
    VideoDynamicOverlay stopwatch;
    stopwatch.start = 0;
    stopwatch.end = 6;
    VideoSpeedEffect effect = speedUp();
    // The exclusion goes by id, so the stopwatch stored in the records below has to be this same
    // one.
    effect.excludedObjectIDs = {stopwatch.id};
    SubtitleTrack subtitles;
    subtitles.end = 6;
    subtitles.burnIn = true;
    // Each line crosses an edge of the effect: this one runs over its start at 1 s, the second
    // over its end at 4 s.
    SubtitleCue first;
    first.start = 0.5;
    first.end = 2;
    first.text = QStringLiteral("Первая строка");
    SubtitleCue second;
    second.start = 3;
    second.end = 5;
    second.text = QStringLiteral("Вторая строка");
    subtitles.cues = std::vector{first, second};

    EffectRecords records;
    records.speedEffects = {effect};
    records.videoDynamics = {stopwatch};
    records.subtitles = subtitles;
    return test::journeyProject(source, QStringLiteral("Ускорение"), records);
}

// Runs in a child process on the virtual screen: the window opens the project and exports its
// fragment as the export page does; the banner names the file.
TEST(SpeedExportScene, ExportTheFragment) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by SpeedExportJourney on a virtual screen";
    test::JourneyWindow program;
    ASSERT_NO_FATAL_FAILURE(program.show(QSize(1200, 760)));
    ASSERT_NO_FATAL_FAILURE(program.openFirstFragment(path));
    EditorViewModel* model = program.model.get();
    test::runEventsFor(1000);
    test::screenshot(QStringLiteral("speed-export-1-opened"));
    ASSERT_TRUE(model->exporting().canExport())
        << model->exporting().selectionReadinessIssue().value_or(QString()).toStdString()
        << model->exporting().selectionEngineIssue().value_or(QString()).toStdString();
    const QString output = qEnvironmentVariable(outputVariable);
    model->exporting().exportSelection(output);
    ASSERT_TRUE(
        waitUntil([&] { return !model->isExporting && !model->exporting().exportTask(); }, 180000));
    test::runEventsFor(800);
    test::screenshot(QStringLiteral("speed-export-2-exported"));
    // Checked before the banner, so a failed export reports its own message. The message is read
    // only when the assertion fails, which is when an alert exists.
    ASSERT_FALSE(model->alert->has_value()) << model->alert.get()->message.toStdString();
    const auto* banner = program.window.findChild<ExportSuccessBanner*>();
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(ExportSuccessBanner::text(*model).endsWith(QFileInfo(output).fileName()))
        << ExportSuccessBanner::text(*model).toStdString();
}

TEST(SpeedExportJourney, ASpeedUpExportsFromTheExportPageAtItsOutputLength) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("лекция.mp4"));
    ASSERT_TRUE(QFile::copy(test::journeyVideo("speed-export-journey.mp4"), source));
    const QString output = folder.filePath(QStringLiteral("ускорение.mp4"));
    // Set before runJourney because the scene reads it for its export path, and unset afterwards
    // so that later tests in this process do not see it.
    qputenv(outputVariable, output.toUtf8());
    test::runJourney(projectVariable, speedProject(source),
                     QStringLiteral("SpeedExportScene.ExportTheFragment"));
    qunsetenv(outputVariable);
    ASSERT_TRUE(QFileInfo::exists(output));
    const VideoSpeedClock clock(6, {speedUp()});
    EXPECT_NEAR(test::formatDuration(test::probe(output)), clock.outputDuration(), 1.0 / 30 + 0.03);
    // Frames to look at: before the effect, on its plateau (the stopwatch at real seconds, the
    // second line at its source time) and after it.
    for (const double t : {0.8, 2.4, 3.5})
        test::saveFrame(output, t, QStringLiteral("speed-export-at-%1.png").arg(t));
}

} // namespace
} // namespace morvane
