/*
 * Runs the replacement analysis, which places separate recordings on the time line of a reference
 * sound, and checks the records, progress reports, kept signals and errors it gives. Some tests
 * use real ffmpeg on generated recordings with known offsets; others pass scripted matchers, so
 * that the decision rules can be tried with exact scores. Decoded signals are kept in a cache
 * folder, and runs that share the folder reuse them. Tests that change a file work on copies,
 * because the generated fixtures are shared.
 */
#include "ReplacementSignals.h"
#include "audio/AudioReplacementError.h"
#include "audioreplace/AudioReplacementServiceInternal.h"
#include "support/AwaitTask.h"
#include "support/LoggedFFmpeg.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <utime.h>

namespace morvane {
namespace {

using AudioReplacementService::Match;
using AudioReplacementService::Matchers;
using AudioReplacementService::Profile;
using test::waitForTask;
namespace Signals = test::ReplacementSignals;

// One progress call, kept so that the order and the texts can be checked after the run.
struct Report {
    double fraction;
    QString text;
};

// The optional is read unchecked here and in ffmpeg(), so both tools must be installed for these
// tests.
QString ffprobe() {
    return *ToolLocator::locateMediaTools().ffprobe;
}

QString ffmpeg() {
    return *ToolLocator::locateMediaTools().ffmpeg;
}

// A copy of `file` in `folder`, so that a test may touch it.
QString copied(const QString& file, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    EXPECT_TRUE(QFile::copy(file, path));
    return path;
}

// Moves the file's modification time, as an edit would.
void touch(const QString& path) {
    // The time is a fixed one in the past, not the present moment. A first touch therefore changes
    // the file's time, and a second touch of the same file sets the same time again.
    utimbuf times{1000000000, 1000000000};
    ::utime(QFile::encodeName(path).constData(), &times);
}

// Runs an analysis to its end against a 60 s reference and collects its reports. The object keeps
// one cache folder for its whole life, so a second call finds the signals of the first, while the
// reports start afresh with each call.
class AnalysisRun {
public:
    explicit AnalysisRun(QString ffmpegPath = ffmpeg()) : tool(std::move(ffmpegPath)) {}

    AudioReplacementAnalysis operator()(const QString& reference, const std::vector<QUrl>& urls,
                                        Matchers matchers = {}) {
        reports.clear();
        return waitForTask(AudioReplacementService::analyze(
            QUrl::fromLocalFile(reference), 0, 60, urls, tool, ffprobe(), cache.path(),
            [this](double fraction, const QString& text) {
                // The lock covers only the adding of reports. Clearing happens before the task is
                // created and the tests read after it has ended, so neither takes the lock.
                const std::scoped_lock lock(mutex);
                reports.push_back({fraction, text});
            },
            CancellationToken::create(), std::move(matchers)));
    }

    QTemporaryDir cache;
    std::vector<Report> reports;

private:
    QString tool;
    std::mutex mutex;
};

TEST(AudioReplacementAnalyze, AnEmptyListStillReadsTheReferenceAndReportsStartAndEnd) {
    AnalysisRun run;
    const AudioReplacementAnalysis analysis = run(Signals::videoSound(), {});
    EXPECT_TRUE(analysis.files.empty());
    EXPECT_EQ(analysis.duration, 60);
    // Just the opening and the closing report, with no step for a recording between them.
    ASSERT_EQ(run.reports.size(), 2u);
    EXPECT_EQ(run.reports[0].fraction, 0);
    EXPECT_EQ(run.reports[0].text, QStringLiteral("Анализирую исходный звук…"));
    EXPECT_EQ(run.reports[1].fraction, 1);
    EXPECT_EQ(run.reports[1].text, QStringLiteral("Сопоставление завершено"));
    // The reference is decoded although there is nothing to compare it with, and its signal stays
    // in the cache.
    EXPECT_EQ(QDir(run.cache.path()).entryList({QStringLiteral("*.f32")}).size(), 1);
}

// Four distinct recordings, one given twice: each is analysed once, in order, with its own
// outcome, and a second analysis into the same folder decodes nothing.
TEST(AudioReplacementAnalyze, EveryRecordingGetsItsOutcomeAndTheSignalsAreKept) {
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString video = Signals::videoSound();
    // Cut from 5 s into the reference, 20 s long and quieter, so the expected position is 5 and
    // the match cannot rest on equal loudness.
    const QString lapel = copied(Signals::cut(video, QStringLiteral("analyze-lapel"), 5 * 48000, 20,
                                              QStringLiteral("volume=0.7")),
                                 dir, QStringLiteral("петличка.wav"));
    const QString early = Signals::earlyRecording();
    const QString silent = test::MediaFixtures::make(
        QStringLiteral("replacement-analyze-silent.wav"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("anullsrc=r=48000:cl=mono"), QStringLiteral("-t"), QStringLiteral("4")});
    // A picture without any sound stream: it fails with a message of its own, whereas the silent
    // recording above does have a stream.
    const QString mute =
        test::MediaFixtures::make(QStringLiteral("replacement-analyze-picture.mp4"),
                                  {QStringLiteral("-f"), QStringLiteral("lavfi"),
                                   QStringLiteral("-i"), QStringLiteral("color=c=blue:s=64x64:d=1"),
                                   QStringLiteral("-c:v"), QStringLiteral("mpeg4")});
    // The same file as the first recording, spelled with a detour through a folder x that was
    // never created. It is recognised once the path is cleaned, which leaves four records for five
    // URLs.
    const QString twice = QDir::cleanPath(folder.path()) + QStringLiteral("/./x/../петличка.wav");
    const std::vector<QUrl> urls{QUrl::fromLocalFile(lapel), QUrl::fromLocalFile(mute),
                                 QUrl::fromLocalFile(twice), QUrl::fromLocalFile(silent),
                                 QUrl::fromLocalFile(early)};

    // Stands in for ffmpeg and logs its runs, so the decodes can be counted.
    test::LoggedFFmpeg logged;
    AnalysisRun run(logged.path());
    const AudioReplacementAnalysis analysis = run(video, urls);

    ASSERT_EQ(analysis.files.size(), 4u);
    // The recordings share the stretch from 0.1 to 0.95: each of the four reports 0.1 + 0.85 * i /
    // 4 when its turn begins, so the second gives 0.3125. The leading 0 is the reference and the 1
    // is the end.
    const std::vector<double> fractions{0, 0.1, 0.3125, 0.525, 0.7375, 1};
    ASSERT_EQ(run.reports.size(), fractions.size());
    for (std::size_t i = 0; i < fractions.size(); ++i)
        EXPECT_DOUBLE_EQ(run.reports[i].fraction, fractions[i]) << i;
    EXPECT_EQ(run.reports[1].text, QStringLiteral("Сопоставляю 1 из 4: петличка.wav"));
    EXPECT_EQ(run.reports[2].text,
              QStringLiteral("Сопоставляю 2 из 4: ") + QFileInfo(mute).fileName());
    EXPECT_TRUE(run.reports[4].text.startsWith(QStringLiteral("Сопоставляю 4 из 4: ")));

    const AudioReplacementFile& placed = analysis.files[0];
    EXPECT_EQ(placed.url, QUrl::fromLocalFile(lapel));
    EXPECT_EQ(placed.status, AudioReplacementMatch::matched);
    ASSERT_TRUE(placed.alignedStart);
    // The tolerance of 2 ms is 96 samples at 48 kHz.
    EXPECT_NEAR(*placed.alignedStart, 5, 0.002);
    EXPECT_NEAR(placed.sourceDuration, 20, 0.01);
    EXPECT_FALSE(placed.activeRanges.empty());
    EXPECT_FALSE(placed.sourceIdentity.isEmpty());

    EXPECT_EQ(analysis.files[1].status, AudioReplacementMatch::failed);
    EXPECT_EQ(analysis.files[1].issue,
              QStringLiteral("В файле не найдена аудиодорожка с доступной длительностью."));

    const AudioReplacementFile& quiet = analysis.files[2];
    EXPECT_EQ(quiet.status, AudioReplacementMatch::silent);
    EXPECT_EQ(quiet.issue, QStringLiteral("Различимый звук в записи не найден."));
    // A silent recording has no position at all, unlike an unmatched one, which still carries its
    // best guess.
    EXPECT_FALSE(quiet.alignedStart);
    EXPECT_EQ(quiet.confidence, 0);
    EXPECT_TRUE(quiet.activeRanges.empty());

    EXPECT_EQ(analysis.files[3].status, AudioReplacementMatch::matched);
    ASSERT_TRUE(analysis.files[3].alignedStart);
    // Negative because this recording began 3 s before the reference.
    EXPECT_NEAR(*analysis.files[3].alignedStart, -3, 0.002);

    // The reference and three recordings with sound were decoded, each once.
    EXPECT_EQ(logged.runs().size(), 4u);
    // The reference, the lapel recording, the silent one and the early one. The picture has no
    // sound to decode and leaves nothing behind.
    EXPECT_EQ(QDir(run.cache.path()).entryList(QDir::Files).size(), 4);

    const std::size_t before = logged.runs().size();
    // Same cache folder and same files, so the run count must not move. The empty callback shows
    // that reports are optional.
    const auto second = waitForTask(AudioReplacementService::analyze(
        QUrl::fromLocalFile(video), 0, 60, urls, logged.path(), ffprobe(), run.cache.path(), {},
        CancellationToken::create()));
    EXPECT_EQ(logged.runs().size(), before);
    ASSERT_EQ(second.files.size(), analysis.files.size());
    for (std::size_t i = 0; i < second.files.size(); ++i) {
        AudioReplacementFile same = second.files[i];
        // The id is taken over from the first analysis so that the comparison covers the remaining
        // fields.
        same.id = analysis.files[i].id;
        EXPECT_EQ(same, analysis.files[i]) << i;
    }
}

// A take of a second microphone that was started before the camera and stopped after it is
// placed on the camera's 10 s.
TEST(AudioReplacementAnalyze, ATakeThatRanBeforeAndAfterTheCameraIsMatched) {
    QTemporaryDir cache;
    const AudioReplacementAnalysis analysis = waitForTask(AudioReplacementService::analyze(
        QUrl::fromLocalFile(Signals::cameraClip()), 0, 10,
        {QUrl::fromLocalFile(Signals::secondMicrophone(10, 20))}, ffmpeg(), ffprobe(), cache.path(),
        {}, CancellationToken::create()));
    ASSERT_EQ(analysis.files.size(), 1u);
    const AudioReplacementFile& take = analysis.files[0];
    EXPECT_EQ(take.status, AudioReplacementMatch::matched);
    EXPECT_EQ(take.issue, std::nullopt);
    ASSERT_TRUE(take.alignedStart);
    // The take began 4 s before the camera, so most of its start lies outside the 10 s and only
    // the common part can be compared.
    EXPECT_NEAR(*take.alignedStart, -4, 0.002);
    EXPECT_GE(take.confidence, Match::coarseMinimumScore);
}

TEST(AudioReplacementAnalyze, AReferenceOrLengthThatCannotBeAnalysedEndsTheAnalysis) {
    AnalysisRun run;
    // The limit is 24 hours, 86400 s, and the last value is half a second above it. NaN is listed
    // because each ordering comparison with it is false, so a plain range check can let it
    // through.
    for (const double duration : {0.0, -1.0, double(INFINITY), double(NAN), 86400.5})
        try {
            waitForTask(AudioReplacementService::analyze(
                QUrl::fromLocalFile(Signals::videoSound()), 0, duration, {}, ffmpeg(), ffprobe(),
                run.cache.path(), {}, CancellationToken::create()));
            // Reached only when nothing was thrown. It records the failure and goes on, so the
            // remaining lengths are still tried.
            ADD_FAILURE() << duration << " was accepted";
        } catch (const AudioReplacementError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Для автосинхронизации нужно видео "
                                                      "длительностью до 24 часов с исходным "
                                                      "звуком."));
        }
    const QString silent = test::MediaFixtures::make(
        QStringLiteral("replacement-analyze-silent.wav"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("anullsrc=r=48000:cl=mono"), QStringLiteral("-t"), QStringLiteral("4")});
    // Unlike a silent recording, which gets a record, a silent reference ends the whole analysis,
    // even with no recordings to place.
    try {
        run(silent, {});
        ADD_FAILURE() << "a silent reference was accepted";
    } catch (const AudioReplacementError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("В исходном видео нет различимого звука. "
                                                  "Автоматически определить позиции записей "
                                                  "нельзя."));
    }
}

// The searches are scripted: their outcomes decide the record.
struct Forced {
    const char* name;
    // The values are the position in seconds, the score, the margin over the runner-up and the
    // score needed.
    Match coarse;
    // Empty means that the fine search must not be called at all.
    std::optional<Match> fine;
    AudioReplacementMatch status;
    // Position and score of whichever search was kept, also when the status is not matched.
    double start;
    double confidence;
};

TEST(AudioReplacementAnalyze, TheCoarseResultIsRefinedOnlyWhenWeakAndReplacedOnlyByAGoodOne) {
    // A coarse result stands alone when its score reaches its threshold and its margin is at least
    // 0.055. In the first case 0.5 passes 0.4, but the margin of 0.03 is too small; the fine score
    // of 0.71 misses 0.72, so the coarse 7 s and 0.5 are kept as ambiguous. In the second, 0.3
    // misses 0.4 and a fine score of exactly 0.72 is enough, so 9 s replaces 7. The third has
    // exactly the margin needed and no fine search. The last fails both ways and reports the
    // coarse values as unmatched.
    const Forced cases[] = {
        {"ambiguous coarse, weak fine",
         {7.0, 0.5, 0.03, 0.4},
         Match{{9.0}, 0.71, 0.2, 0.72},
         AudioReplacementMatch::ambiguous,
         7,
         0.5},
        {"fine exactly at its threshold",
         {7.0, 0.3, 0.2, 0.4},
         Match{{9.0}, 0.72, 0.1, 0.72},
         AudioReplacementMatch::matched,
         9,
         0.72},
        {"margin exactly unambiguous",
         {7.0, 0.5, 0.055, 0.4},
         std::nullopt,
         AudioReplacementMatch::matched,
         7,
         0.5},
        {"weak both ways",
         {7.0, 0.3, 0.2, 0.4},
         Match{{9.0}, 0.5, 0.2, 0.72},
         AudioReplacementMatch::unmatched,
         7,
         0.3},
    };
    const QString video = Signals::videoSound();
    const QString recording = Signals::cut(video, QStringLiteral("analyze-forced"), 48000 * 7, 10,
                                           QStringLiteral("anull"));
    // Shared by the cases, so the reference and the recording are decoded for the first case and
    // reused afterwards.
    AnalysisRun run;
    for (const Forced& c : cases) {
        int fineCalls = 0;
        Matchers matchers;
        // Capturing by reference is sound because run() waits for the task before the case goes
        // out of scope.
        matchers.coarse = [&c](const Profile&, const Profile&, const CancellationToken&) {
            return c.coarse;
        };
        matchers.fine = [&c, &fineCalls](const QString&, const QString&, double, const Profile&,
                                         const CancellationToken&) {
            ++fineCalls;
            // Reads the optional unchecked: only cases with a fine outcome may get here, and the
            // count below checks that.
            return *c.fine;
        };
        const auto analysis = run(video, {QUrl::fromLocalFile(recording)}, matchers);
        const AudioReplacementFile& file = analysis.files.at(0);
        EXPECT_EQ(file.status, c.status) << c.name;
        EXPECT_EQ(file.alignedStart, std::optional<double>(c.start)) << c.name;
        EXPECT_EQ(file.confidence, c.confidence) << c.name;
        // One call where a fine result is given, none otherwise.
        EXPECT_EQ(fineCalls, c.fine ? 1 : 0) << c.name;
    }
}

TEST(AudioReplacementAnalyze, AFileChangedMeanwhileIsNoticed) {
    QTemporaryDir folder;
    const QDir dir(folder.path());
    // The copy may be touched; the shared fixture it comes from may not.
    const QString video = copied(Signals::videoSound(), dir, QStringLiteral("видео.wav"));
    const QString first = copied(Signals::cut(video, QStringLiteral("analyze-changed"), 48000 * 7,
                                              10, QStringLiteral("anull")),
                                 dir, QStringLiteral("первая.wav"));
    const QString second = copied(first, dir, QStringLiteral("вторая.wav"));
    AnalysisRun run;

    // The first recording is edited while it is placed: its record fails, with its position.
    Matchers matchers;
    // Touching the file inside the search puts the change after its signal was read and before its
    // record is finished, the moment at which the change has to be noticed.
    matchers.coarse = [first](const Profile&, const Profile&, const CancellationToken&) {
        touch(first);
        // Score 0.9 against 0.4 with a margin of 0.3 is clear enough that the real fine search,
        // left in place here, is not needed.
        return Match{{7.0}, 0.9, 0.3, 0.4};
    };
    auto analysis = run(video, {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}, matchers);
    ASSERT_EQ(analysis.files.size(), 2u);
    EXPECT_EQ(analysis.files[0].status, AudioReplacementMatch::failed);
    EXPECT_EQ(analysis.files[0].issue,
              QStringLiteral("Файл изменился во время анализа. Повторите анализ."));
    // The position found before the change is kept in the failed record.
    EXPECT_EQ(analysis.files[0].alignedStart, std::optional<double>(7.0));
    // Touching the first recording again leaves the second one's record alone.
    EXPECT_EQ(analysis.files[1].status, AudioReplacementMatch::matched);

    // The reference is edited: every recording is analysed, then the analysis fails.
    int calls = 0;
    // The first recording already has its moved time when this run starts and is not touched
    // again, so only the reference changes meanwhile.
    matchers.coarse = [&calls, video](const Profile&, const Profile&, const CancellationToken&) {
        ++calls;
        touch(video);
        return Match{{7.0}, 0.9, 0.3, 0.4};
    };
    try {
        run(video, {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}, matchers);
        ADD_FAILURE() << "a changed reference was accepted";
    } catch (const AudioReplacementError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Исходный звук изменился во время анализа. Повторите анализ."));
    }
    // Both recordings were searched although the reference changed during the first search: it is
    // checked after the last recording, not between them.
    EXPECT_EQ(calls, 2);
    // The last report is still that of the second recording; the closing one never came.
    EXPECT_EQ(run.reports.back().text, QStringLiteral("Сопоставляю 2 из 2: вторая.wav"));
}

TEST(AudioReplacementAnalyze, ACancellationDuringASearchEndsTheAnalysisWithoutAResult) {
    const QString video = Signals::videoSound();
    const QString recording = Signals::cut(video, QStringLiteral("analyze-forced"), 48000 * 7, 10,
                                           QStringLiteral("anull"));
    QTemporaryDir cache;
    const CancellationTokenPtr token = CancellationToken::create();
    int calls = 0;
    Matchers matchers;
    // Cancels from within the search and still returns a good match. The analysis must throw all
    // the same and must not go on to search the second recording.
    matchers.coarse = [&calls, token](const Profile&, const Profile&, const CancellationToken&) {
        ++calls;
        token->cancel();
        return Match{{7.0}, 0.9, 0.3, 0.4};
    };
    EXPECT_THROW(waitForTask(AudioReplacementService::analyze(
                     QUrl::fromLocalFile(video), 0, 60,
                     {QUrl::fromLocalFile(recording), QUrl::fromLocalFile(recording + "x")},
                     ffmpeg(), ffprobe(), cache.path(), {}, token, matchers)),
                 CancelledError);
    EXPECT_EQ(calls, 1);
}

TEST(AudioReplacementAnalyze, TwoDecodesOfOneFileAtOnceBothSucceed) {
    QTemporaryDir cache;
    const QString video = Signals::videoSound();
    const auto decode = [&] {
        return AudioReplacementService::decodeAnalysis(video, 0, ffmpeg(), cache.path(),
                                                       CancellationToken::create());
    };
    // Both tasks are created before either is waited for, so the two decodes overlap while writing
    // the same signal into one folder.
    QCoro::Task<QString> a = decode();
    QCoro::Task<QString> b = decode();
    const QString first = waitForTask(std::move(a));
    const QString second = waitForTask(std::move(b));
    EXPECT_EQ(first, second);
    // 60 s at 16000 bytes a second, which is 4000 four-byte floats for each second.
    EXPECT_EQ(QFileInfo(first).size(), 60 * 16000);
    // Only the signal is left: the temporary files went.
    EXPECT_EQ(QDir(cache.path()).entryList(QDir::Files), QStringList{QFileInfo(first).fileName()});
    // A name of 64 characters followed by .f32.
    EXPECT_EQ(QFileInfo(first).fileName().size(), 64 + 4);
}

} // namespace
} // namespace morvane
