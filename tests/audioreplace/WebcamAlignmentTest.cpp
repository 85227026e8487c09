/*
 * Tests how a camera's recording is aligned with a screencast by sound, from whole runs of
 * analyzeWebcam down to the continuity step, the waveform search and the kept spectra. Whole runs
 * go through AlignmentRun, which gives each its own work folder and puts a spy around the search,
 * so a test can tie searches to progress reports, look for leftover window files and step in
 * midway. The fixtures have known offsets, and expectations are written as camera time minus
 * screencast time. The lower-level tests feed made-up entries or seeded noise and mostly demand
 * equal results from two ways of computing. Signals are mono floats at 4000 samples a second,
 * measured in frames of 80 samples, or 20 ms.
 */
#include "ReplacementSignals.h"
#include "WebcamSignals.h"
#include "audio/AudioReplacementError.h"
#include "audioreplace/AudioReplacementServiceInternal.h"
#include "audioreplace/AudioReplacementSpectra.h"
#include "platform/CancelledError.h"
#include "platform/WorkerTask.h"
#include "support/AwaitTask.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <utime.h>

namespace morvane {
namespace {

using AudioReplacementService::Match;
using AudioReplacementService::Profile;
using AudioReplacementService::WebcamSearch;
using test::waitForTask;
namespace Signals = test::ReplacementSignals;
namespace Cameras = test::WebcamSignals;

// The leading dot makes these files hidden on Unix, so each listing has to ask for QDir::Hidden or
// it would find nothing and the checks for leftovers would pass emptily.
const QString windowPattern = QStringLiteral(".webcam-window-*.f32");

QString ffmpeg() {
    return *ToolLocator::locateMediaTools().ffmpeg;
}

// The fine search without kept transforms.
Match plainSearch(const QString& camera, const QString& window, double duration,
                  const Profile& profile, const CancellationToken& token) {
    // Calls the overload without a store for spectra, which serves as the reference for the
    // default search.
    return AudioReplacementService::waveformMatch(camera, window, duration, profile, token);
}

void touch(const QString& path) {
    // Both the access and the modification time go to one fixed moment in 2001. The bytes and the
    // size stay the same, so only the time can give the change away.
    utimbuf times{1000000000, 1000000000};
    ::utime(QFile::encodeName(path).constData(), &times);
}

struct Report {
    double fraction;
    QString text;
};

// One search as the spy saw it: the window's length, the progress reports made before it and
// the window files in the work folder during it.
struct Searched {
    double seconds;
    // Tells which window a search belongs to: the first report announces reading and the next ones
    // a window each, so a value of 2 means the first window and 3 the second.
    std::size_t reportsBefore;
    QStringList windowFiles;
};

// One alignment run with its own work folder, progress and a spy around the search.
class AlignmentRun {
public:
    std::vector<WebcamMatch>
    operator()(const QString& screencast, double duration, const QString& camera,
               double cameraDuration,
               WebcamSearch search = AudioReplacementService::keepingSpectra()) {
        const QDir folder(cache.path());
        // Notes each search and then hands it on unchanged to `search`, so the run behaves as it
        // would without the spy.
        WebcamSearch spy = [this, folder, search](const QString& c, const QString& window, double d,
                                                  const Profile& p, const CancellationToken& t) {
            {
                // One mutex serves searches and reports, so the number of reports read here is
                // consistent even when the callbacks come from different threads. It is released
                // before the real search, which may take long or run beside others.
                const std::scoped_lock lock(mutex);
                // Window files hold bare 4-byte floats at 4000 a second: 128000 bytes are 8 s.
                searches.push_back({double(QFile(window).size()) / 4 / 4000, reports.size(),
                                    folder.entryList({windowPattern}, QDir::Hidden | QDir::Files)});
                // The hook runs with the mutex held and before the search itself. It gets the
                // count including this search, and must not start anything that waits for another
                // search or report of the same run.
                if (onSearch)
                    onSearch(searches.size());
            }
            return search(c, window, d, p, t);
        };
        // Blocks until the analysis has ended and lets its exception through, which the tests of
        // refusals and cancellation rely on.
        return waitForTask(AudioReplacementService::analyzeWebcam(
            QUrl::fromLocalFile(screencast), 0, duration, QUrl::fromLocalFile(camera), 0,
            cameraDuration, ffmpeg(), cache.path(),
            [this](double fraction, const QString& text) {
                const std::scoped_lock lock(mutex);
                reports.push_back({fraction, text});
                if (onReport)
                    onReport(reports.size(), text);
            },
            token, spy));
    }

    QStringList windowFilesLeft() const {
        return QDir(cache.path()).entryList({windowPattern}, QDir::Hidden | QDir::Files);
    }

    // A folder per run, deleted with the object, so window files found in it can only come from
    // this run.
    QTemporaryDir cache;
    // Exists before the run starts, so a hook set beforehand can cancel through it.
    CancellationTokenPtr token = CancellationToken::create();
    std::vector<Report> reports;
    std::vector<Searched> searches;
    // Both hooks are optional and have to be set before the call. Their counts start at 1.
    std::function<void(std::size_t)> onSearch;
    std::function<void(std::size_t, const QString&)> onReport;

private:
    // Guards `reports` and `searches` while the analysis runs. Tests read them without it, but
    // only after the call has returned.
    std::mutex mutex;
};

const char* statusName(AudioReplacementMatch status) {
    // The status is used as an index, so this works only while the table lists the values in the
    // order of the enum.
    return EnumNames<AudioReplacementMatch>::values[std::size_t(status)].second;
}

// For reading the log only. The delta stays constant as long as one alignment holds, so a jump in
// it shows where the camera was restarted.
void print(const char* what, const std::vector<WebcamMatch>& stretches) {
    std::printf("%s\n", what);
    for (const WebcamMatch& x : stretches)
        if (x.sourceOffset)
            std::printf("  %8.3f – %8.3f  %-9s camera %8.4f (delta %+8.4f) score %.3f\n", x.start,
                        x.end, statusName(x.status), *x.sourceOffset, *x.sourceOffset - x.start,
                        x.confidence);
        else
            std::printf("  %8.3f – %8.3f  %-9s score %.3f\n", x.start, x.end, statusName(x.status),
                        x.confidence);
}

// The stretches cover 0 to `duration` in order, without gaps or overlaps.
void expectTiled(const std::vector<WebcamMatch>& stretches, double duration) {
    // Guards front() and back() below. A fatal failure leaves just this helper, and the calling
    // test goes on.
    ASSERT_FALSE(stretches.empty());
    EXPECT_DOUBLE_EQ(stretches.front().start, 0);
    EXPECT_NEAR(stretches.back().end, duration, 1e-9);
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        EXPECT_LT(stretches[i].start, stretches[i].end) << i;
        if (i > 0) {
            EXPECT_NEAR(stretches[i].start, stretches[i - 1].end, 1e-9) << i;
        }
    }
}

TEST(WebcamAlignment, DurationsOutsideADayAreRefusedBeforeAnythingIsRead) {
    // NaN compares false with everything, so it would slip through a check written as "refuse if
    // below or above"; 86401 is one second over the limit.
    const double refused[] = {0, -1, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), 86401};
    QTemporaryDir folder;
    // The file does not exist, so getting the message about the duration, and not one about the
    // file, shows that the durations are checked first.
    const QString missing = folder.filePath(QStringLiteral("missing.wav"));
    const auto run = [&](double duration, double cameraDuration) {
        return waitForTask(AudioReplacementService::analyzeWebcam(
            QUrl::fromLocalFile(missing), 0, duration, QUrl::fromLocalFile(missing), 0,
            cameraDuration, ffmpeg(), folder.filePath(QStringLiteral("work")), {},
            CancellationToken::create()));
    };
    for (const double duration : refused)
        for (const bool camera : {false, true}) {
            try {
                // Each bad value is tried once as the screencast's duration and once as the
                // camera's, the other being a valid 60 s.
                run(camera ? 60 : duration, camera ? duration : 60);
                ADD_FAILURE() << duration << " was accepted";
            } catch (const AudioReplacementError& error) {
                EXPECT_EQ(error.errorDescription(),
                          QStringLiteral("Для синхронизации нужны записи длительностью до 24 "
                                         "часов."))
                    << duration;
            }
        }
    // The work folder is not even created for a refused duration.
    EXPECT_FALSE(QDir(folder.filePath(QStringLiteral("work"))).exists());
    // A day is accepted: what stops it then is the missing file.
    try {
        // Exactly 86400 s lies inside the limit. Any standard exception will do here as long as it
        // is not the refusal.
        run(86400, 86400);
        ADD_FAILURE() << "a missing file was analysed";
    } catch (const AudioReplacementError& error) {
        EXPECT_NE(error.errorDescription(),
                  QStringLiteral("Для синхронизации нужны записи длительностью до 24 часов."));
    } catch (const std::exception&) {
    }
}

// The fractions follow 0.1 + 0.85 · start / duration: the window at 8 s of 20 gives 0.1 + 0.85 ·
// 0.4 = 0.44, the one at 16 s gives 0.78. Reading takes the first tenth, and 1 is reported only at
// the end.
TEST(WebcamAlignment, TwentySecondsAreSearchedInThreeWindowsWithTheirProgress) {
    AlignmentRun run;
    const QString screencast = Signals::screencastSound();
    const auto stretches = run(screencast, 20, Cameras::earlier(), 63);
    print("20 s of the screencast", stretches);
    expectTiled(stretches, 20);

    const std::vector<std::pair<double, QString>> expected{
        {0, QStringLiteral("Читаю звук скринкаста и камеры…")},
        {0.1, QStringLiteral("Сопоставляю 00:00:00.000 из 00:00:20.000")},
        {0.44, QStringLiteral("Сопоставляю 00:00:08.000 из 00:00:20.000")},
        {0.78, QStringLiteral("Сопоставляю 00:00:16.000 из 00:00:20.000")},
        {1, QStringLiteral("Сопоставление завершено")},
    };
    ASSERT_EQ(run.reports.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(run.reports[i].fraction, expected[i].first, 1e-12) << i;
        EXPECT_EQ(run.reports[i].text, expected[i].second) << i;
    }
    // The first search after each window's report is that whole window.
    const double windows[] = {8, 8, 4};
    // Window `w` is announced by report w + 2. A window may be searched again in parts, so only
    // its first search is expected to have the full length; the last window has just the 4 s that
    // remain.
    for (std::size_t w = 0; w < 3; ++w) {
        const auto first =
            std::find_if(run.searches.begin(), run.searches.end(),
                         [w](const Searched& s) { return s.reportsBefore == w + 2; });
        ASSERT_NE(first, run.searches.end()) << w;
        EXPECT_NEAR(first->seconds, windows[w], 1e-9) << w;
    }
    for (const WebcamMatch& x : stretches)
        if (x.status == AudioReplacementMatch::matched) {
            // This camera started 3 s before the screencast, so its time is always ahead by that
            // much, here to a millisecond.
            EXPECT_NEAR(*x.sourceOffset - x.start, 3, 0.001);
        }
    EXPECT_TRUE(run.windowFilesLeft().empty());
}

TEST(WebcamAlignment, AWindowWithoutSoundIsSilentAndWritesNoFile) {
    AlignmentRun run;
    const auto stretches = run(Cameras::silentMiddle(), 24, Cameras::silentMiddleCamera(), 24);
    print("a screencast silent from 8 to 16 s, its camera loud there", stretches);
    expectTiled(stretches, 24);
    // The silence may reach beyond the window on either side, so the test looks for one stretch
    // that contains 8 to 16 s and does not ask for exact borders.
    const auto silent = std::find_if(stretches.begin(), stretches.end(), [](const WebcamMatch& x) {
        return x.start <= 8 && x.end >= 16;
    });
    ASSERT_NE(silent, stretches.end());
    EXPECT_EQ(silent->status, AudioReplacementMatch::silent);
    EXPECT_FALSE(silent->sourceOffset);
    // Reports: reading, then the windows at 0, 8 and 16 s; the window at 8 s searched nothing.
    ASSERT_FALSE(run.searches.empty());
    // A search after exactly three reports would belong to the window at 8 s.
    for (const Searched& s : run.searches) {
        EXPECT_NE(s.reportsBefore, 3u);
    }
    EXPECT_TRUE(run.windowFilesLeft().empty());
}

TEST(WebcamAlignment, SilenceBeforeAWindowsFirstSoundIsItsOwnStretchFromAQuarterSecond) {
    struct Case {
        double pauseStart;
        bool leadExpected;
    };
    // The sound comes back at 8.36 s, or at 8.26 s.
    for (const Case c : {Case{7.5, true}, Case{7.4, false}}) {
        // The sound returns nominally 0.36 s or 0.26 s after the window's start. The second case
        // still expects no lead of its own, which is why the test asks the profile where it hears
        // the sound and does not trust the nominal time.
        const QString screencast = Cameras::pausedAtEight(c.pauseStart);
        AlignmentRun run;
        const auto stretches = run(screencast, 16, Cameras::pausedAtEightCamera(c.pauseStart), 22);
        print(qPrintable(QStringLiteral("a pause from %1 s").arg(c.pauseStart)), stretches);
        // Where the profile hears the window's first sound.
        const Profile profile = AudioReplacementService::profile(Signals::analysis(screencast), 16,
                                                                 *CancellationToken::create());
        // The first range ending after 8 s. The check below that it starts no earlier than 8 s
        // makes sure the pause really covers the window's start.
        const auto range = std::find_if(profile.activeRanges.begin(), profile.activeRanges.end(),
                                        [](const AudioReplacementRange& r) { return r.end > 8; });
        ASSERT_NE(range, profile.activeRanges.end());
        const double first = range->start - 8;
        ASSERT_GE(first, 0);
        // Checks the fixture, not the alignment: if the profile ever heard the sound on the other
        // side of the quarter second, the case would test the wrong branch.
        EXPECT_EQ(first > 0.25, c.leadExpected) << "the fixture's first sound is at " << first;
        // The stretch under 8 s, where the camera restarted.
        const auto at8 = std::find_if(stretches.begin(), stretches.end(),
                                      [](const WebcamMatch& x) { return x.end > 8; });
        ASSERT_NE(at8, stretches.end());
        if (c.leadExpected) {
            EXPECT_EQ(at8->status, AudioReplacementMatch::silent);
            // The silent lead ends where the sound begins, and the match takes over from there.
            // The camera is 2 s ahead after its restart, so with a first sound at 8 + f the match
            // starts at 10 + f in the camera.
            EXPECT_NEAR(at8->end, 8 + first, 1e-9);
            ASSERT_NE(at8 + 1, stretches.end());
            EXPECT_EQ(at8[1].status, AudioReplacementMatch::matched);
            EXPECT_NEAR(*at8[1].sourceOffset, 10 + first, 0.001);
        } else {
            // A shorter silence is left in the match, which then starts right at the window's
            // border with the camera at 10 s.
            EXPECT_EQ(at8->start, 8);
            EXPECT_EQ(at8->status, AudioReplacementMatch::matched);
            EXPECT_NEAR(*at8->sourceOffset, 10, 0.001);
        }
    }
}

// Calls the continuity step alone with hand-written stretches, so no search can blur the result.
// Only the two profiles are computed from real signals.
TEST(WebcamAlignment, ContinuityJoinsOneAlignmentThroughAgreeingQuietAndStaysInsideTheCamera) {
    using Status = AudioReplacementMatch;
    const QString screencast = Signals::analysis(Cameras::silentMiddle());
    const QString loudThere = Signals::analysis(Cameras::silentMiddleCamera());
    const QString minute = Signals::analysis(Signals::screencastSound());
    const QString middle = Signals::analysis(Cameras::middle());
    const auto token = CancellationToken::create();
    struct Case {
        const char* what;
        QString screencast;
        double duration;
        QString camera;
        double cameraDuration;
        std::vector<WebcamMatch> entries;
        std::vector<WebcamMatch> expected;
    };
    // Both matches have the camera at the screencast's own time, a delta of 0, so they can belong
    // to one alignment.
    const std::vector<WebcamMatch> aroundSilence{{0, 7.7, 0.0, 0.9, Status::matched},
                                                 {7.7, 16.3, std::nullopt, 0, Status::silent},
                                                 {16.3, 24, 16.3, 0.8, Status::matched}};
    // The second match starts at 16.35 s of the camera for 16.3 s of the screencast. Its delta of
    // 0.05 s is enough to keep the two apart even though both recordings are silent between them.
    const std::vector<WebcamMatch> twoAlignments{{0, 7.7, 0.0, 0.9, Status::matched},
                                                 {7.7, 16.3, std::nullopt, 0, Status::silent},
                                                 {16.3, 24, 16.35, 0.8, Status::matched}};
    // The joined stretch takes the lower confidence, 0.8 of 0.9 and 0.8. In the last case the
    // match of 13 to 16 s grows over the unmatched time on both sides and stops where the camera's
    // 28 s begin and end.
    const Case cases[] = {
        {"one alignment around a silence the camera shares",
         screencast,
         24,
         screencast,
         24,
         aroundSilence,
         {{0, 24, 0.0, 0.8, Status::matched}}},
        {"the camera loud where the screencast is silent", screencast, 24, loudThere, 24,
         aroundSilence, aroundSilence},
        {"two alignments 50 ms apart", screencast, 24, screencast, 24, twoAlignments,
         twoAlignments},
        // Camera time = screencast time − 12: the camera covers 12 to 40 s.
        {"the camera of 12–40 s placed at 13–16 s",
         minute,
         60,
         middle,
         28,
         {{0, 13, std::nullopt, 0, Status::unmatched},
          {13, 16, 1.0, 0.9, Status::matched},
          {16, 60, std::nullopt, 0, Status::unmatched}},
         {{0, 12, std::nullopt, 0, Status::unmatched},
          {12, 40, 0.0, 0.9, Status::matched},
          {40, 60, std::nullopt, 0, Status::unmatched}}},
    };
    for (const Case& c : cases) {
        const Profile screencastProfile =
            AudioReplacementService::profile(c.screencast, c.duration, *token);
        const Profile cameraProfile =
            AudioReplacementService::profile(c.camera, c.cameraDuration, *token);
        const auto result = AudioReplacementService::webcamContinuity(
            c.entries, c.screencast, c.camera, screencastProfile, cameraProfile, c.duration,
            c.cameraDuration, *token);
        print(c.what, result);
        // Has to be fatal, as the loop below indexes both lists by the result's size.
        ASSERT_EQ(result.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < result.size(); ++i) {
            EXPECT_NEAR(result[i].start, c.expected[i].start, 1e-9) << c.what << i;
            EXPECT_NEAR(result[i].end, c.expected[i].end, 1e-9) << c.what << i;
            EXPECT_EQ(result[i].status, c.expected[i].status) << c.what << i;
            EXPECT_EQ(result[i].sourceOffset.has_value(), c.expected[i].sourceOffset.has_value());
            if (result[i].sourceOffset && c.expected[i].sourceOffset) {
                EXPECT_NEAR(*result[i].sourceOffset, *c.expected[i].sourceOffset, 1e-9) << c.what;
            }
            EXPECT_DOUBLE_EQ(result[i].confidence, c.expected[i].confidence) << c.what << i;
        }
    }
}

TEST(WebcamAlignment, RejectedWindowsAreSplitToThreeQuartersOfASecondAndTheirFilesRemoved) {
    struct Case {
        double score;
        AudioReplacementMatch status;
    };
    const QString screencast = Signals::screencastSound();
    for (const Case c : {Case{0.6, AudioReplacementMatch::ambiguous},
                         Case{0.5, AudioReplacementMatch::unmatched}}) {
        AlignmentRun run;
        std::vector<QString> windows;
        // The spy lets go of its own mutex before it calls the search, so this one needs another
        // lock for `windows`.
        std::mutex seen;
        // Just before the camera's start: never accepted.
        const WebcamSearch scripted = [&](const QString&, const QString& window, double,
                                          const Profile&, const CancellationToken&) {
            const std::scoped_lock lock(seen);
            windows.push_back(window);
            // The same offset and score come back for any window, whole or split, so each rejected
            // piece can be checked against the same numbers. Only the score decides between the
            // two statuses: 0.6 is ambiguous and 0.5 unmatched.
            return Match{-0.002, c.score, 0.3, Match::fineMinimumScore};
        };
        const auto stretches = run(screencast, 8, screencast, 60, scripted);
        expectTiled(stretches, 8);
        std::printf("score %.1f: %zu searches for one window of 8 s, %zu stretches\n", c.score,
                    run.searches.size(), stretches.size());
        // Silent pieces are skipped because they never reach the search and carry no score.
        for (const WebcamMatch& x : stretches) {
            if (x.status == AudioReplacementMatch::silent)
                continue;
            EXPECT_EQ(x.status, c.status);
            EXPECT_LE(x.end - x.start, 0.75);
            EXPECT_EQ(x.sourceOffset, std::optional(-0.002));
            EXPECT_DOUBLE_EQ(x.confidence, c.score);
            // Cut at frame borders.
            EXPECT_NEAR(x.start * 50, std::round(x.start * 50), 1e-9);
        }
        // Pieces of at most 0.75 s need at least 11 searches to cover 8 s of sound; the lower
        // bound leaves room for silent parts.
        EXPECT_GT(run.searches.size(), 8u);
        // The paths were kept during the run because the files have to be gone after it, also
        // those of the split windows.
        for (const QString& window : windows)
            EXPECT_FALSE(QFile::exists(window)) << window.toStdString();
        EXPECT_TRUE(run.windowFilesLeft().empty());
    }
}

// How each camera fixture was cut: camera time = screencast time + delta on [from, to].
struct Placement {
    double from;
    double to;
    // Camera time minus screencast time. With {5, 25, -5} and {30, 55, -10} the camera's first 20
    // s show 5 to 25 s and its other 25 s show 30 to 55 s, 45 s in all, while 25 to 30 s were not
    // recorded.
    double delta;
};

struct CameraCase {
    const char* what;
    QString camera;
    double cameraDuration;
    std::vector<Placement> placements;
    // Matched stretches cover at least this many seconds.
    double leastMatched;
};

TEST(WebcamAlignment, CameraFilesAreAlignedWhereTheyWereCut) {
    const QString screencast = Signals::screencastSound();
    const CameraCase cases[] = {
        {"camera covering 12–40 s", Cameras::middle(), 28, {{12, 40, -12}}, 20},
        {"camera started 3 s before", Cameras::earlier(), 63, {{0, 60, 3}}, 50},
        {"camera restarted", Cameras::restarted(), 45, {{5, 25, -5}, {30, 55, -10}}, 35},
    };
    for (const CameraCase& c : cases) {
        AlignmentRun run;
        const auto stretches = run(screencast, 60, c.camera, c.cameraDuration);
        print(c.what, stretches);
        expectTiled(stretches, 60);
        double matched = 0;
        for (const WebcamMatch& x : stretches) {
            if (x.status != AudioReplacementMatch::matched)
                continue;
            ASSERT_TRUE(x.sourceOffset) << c.what;
            const double delta = *x.sourceOffset - x.start;
            // The half second only picks the placement that is meant. The deltas of the restarted
            // camera are 5 s apart, so no more than one can fit, and the millisecond is checked
            // after that.
            const auto placed =
                std::find_if(c.placements.begin(), c.placements.end(),
                             [&](const Placement& p) { return std::abs(p.delta - delta) < 0.5; });
            ASSERT_NE(placed, c.placements.end()) << c.what << " at " << x.start;
            EXPECT_NEAR(delta, placed->delta, 0.001) << c.what << " at " << x.start;
            // One frame of 20 ms is allowed at each border, since stretches are cut at frames.
            EXPECT_GE(x.start, placed->from - 0.02) << c.what;
            EXPECT_LE(x.end, placed->to + 0.02) << c.what;
            // Never before the camera's start or past its end.
            EXPECT_GE(*x.sourceOffset, 0) << c.what;
            EXPECT_LE(*x.sourceOffset + (x.end - x.start), c.cameraDuration + 1e-9) << c.what;
            matched += x.end - x.start;
        }
        // Without this a run that matched nothing would pass, as the checks above look at matched
        // stretches only.
        EXPECT_GE(matched, c.leastMatched) << c.what;
        EXPECT_TRUE(run.windowFilesLeft().empty());
    }
}

TEST(WebcamAlignment, KeptCameraSpectraGiveTheSameStretches) {
    const QString screencast = Signals::screencastSound();
    AlignmentRun kept;
    AlignmentRun plain;
    const auto withKept = kept(screencast, 60, Cameras::restarted(), 45);
    // The first run uses the default search, which keeps the camera's transforms between windows,
    // and this one computes them anew each time.
    const auto without = plain(screencast, 60, Cameras::restarted(), 45, plainSearch);
    // Compared without a tolerance: keeping spectra may save work but must not move an offset or a
    // score. The equal number of searches shows that the windows were also split alike.
    EXPECT_EQ(withKept, without);
    EXPECT_EQ(kept.searches.size(), plain.searches.size());
}

// The root mean square of each 80-sample frame.
std::vector<float> frameRms(std::span<const float> samples) {
    std::vector<float> rms;
    for (std::size_t from = 0; from < samples.size(); from += 80) {
        // The last frame may be shorter and is then divided by its own length. 4000 samples give
        // 50 full frames.
        const auto frame = samples.subspan(from, std::min<std::size_t>(80, samples.size() - from));
        double squares = 0;
        for (const float x : frame)
            squares += double(x) * x;
        rms.push_back(float(std::sqrt(squares / double(frame.size()))));
    }
    return rms;
}

TEST(WebcamAlignment, KeptSpectraServeWindowsOfEveryLengthAsTheSearchWithoutThem) {
    // 250 s of noise over five blocks, each block louder than the one before, so that the
    // variances under one block's lags fit no other; the windows are cut from it at 1 to 3 s
    // and searched in turn with one kept value, short ones between full-length ones.
    std::mt19937 generator(7);
    std::normal_distribution<float> normal;
    std::vector<float> reference(1000000);
    // The division is between integers, so the exponent is the block's number, 0 to 4, and the
    // level rises in steps of three from 0.01 to 0.81. Variances taken from a neighbouring block
    // would be off by a factor of nine.
    for (std::size_t i = 0; i < reference.size(); ++i)
        reference[i] = normal(generator) * 0.01f * std::pow(3.0f, float(i / 232001));
    struct Cut {
        std::size_t from;
        std::size_t count;
    };
    // The starts fall into blocks 1, 4, 3, 0, 2, 0 and 4, so every block holds a true match at
    // least once and two of them are met again after others were used.
    const Cut cuts[] = {{300000, 12000}, {950000, 6000}, {720000, 6000}, {100000, 12000},
                        {480000, 6000},  {20000, 4000},  {990000, 4000}};
    // One lane takes every block in turn; then as many as the pool has.
    QThreadPool* pool = &workerThreads();
    // The pool is shared with the code under test, so its size is noted here and put back at the
    // end.
    const int threads = pool->maxThreadCount();
    for (const int lanes : {1, threads}) {
        pool->setMaxThreadCount(lanes);
        // One store for all the cuts, so later windows find blocks left there by earlier ones of
        // another length.
        AudioReplacementSpectra kept;
        for (const Cut& cut : cuts) {
            const auto candidate = std::span<const float>(reference).subspan(cut.from, cut.count);
            const std::vector<float> rms = frameRms(candidate);
            const auto token = CancellationToken::create();
            const Match plain =
                AudioReplacementService::waveformMatch(reference, candidate, rms, *token);
            ASSERT_TRUE(plain.offset) << cut.from;
            // The true offset is the place of the cut: sample 300000 is 75 s. This makes sure both
            // searches do not merely agree on a wrong answer.
            EXPECT_NEAR(*plain.offset, double(cut.from) / 4000, 1e-9) << cut.from;
            EXPECT_EQ(
                AudioReplacementService::waveformMatch(reference, candidate, rms, *token, &kept),
                plain)
                << lanes << " lanes, the window from " << cut.from;
        }
    }
    pool->setMaxThreadCount(threads);
}

TEST(WebcamAlignment, AKeptBlocksSumsMeasureTheLagsOfAnyWindowAsTheChainOfSums) {
    // Blocks of whole and partial stretches, more and fewer than eight of them, the lags up to
    // the block's end or fewer, windows of full and split lengths: the same values to the bit.
    std::mt19937 generator(11);
    std::normal_distribution<float> normal;
    struct Case {
        long samples;
        long window;
        long lags;
    };
    // Most lags are samples - window + 1, the number of places where the window fits: 240000 -
    // 8000 + 1 = 232001. The fourth case asks for fewer than its 238401. In the last one 961 lags
    // make three whole stretches of 256 and a part.
    const Case cases[] = {{240000, 8000, 232001}, {239970, 8000, 231971}, {239970, 4321, 235650},
                          {240000, 1600, 232001}, {5000, 1600, 3401},     {2560, 1600, 961}};
    constexpr long stretch = 256;
    for (const Case& c : cases) {
        std::vector<float> samples(std::size_t(c.samples));
        // The level swings between 1 and about 11 every 977 samples, which does not divide evenly
        // into stretches, so a sum taken from a wrong place gives a different value.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = normal(generator) * (1.0f + float(i % 977) / 97);
        AudioReplacementSpectra::Lags chain;
        // The reference: sums taken directly from the samples for this one window length.
        chain.measure(samples, c.window, c.lags, stretch);
        AudioReplacementSpectra::Prefixes prefixes;
        // The other way stores sums that do not depend on the window, expands them, and measures
        // the lags from these. That is what lets one kept block serve windows of different
        // lengths.
        prefixes.measure(samples, stretch);
        std::vector<double> sums;
        std::vector<double> squares;
        prefixes.expand(samples, sums, squares);
        AudioReplacementSpectra::Lags fromSums;
        fromSums.measure(sums, squares, c.window, c.lags, stretch);
        EXPECT_TRUE(fromSums.fit(c.window, c.lags)) << c.samples << " " << c.window;
        // Exact equality on floats is intended, because the kept search is expected to return the
        // very same match as the plain one.
        EXPECT_EQ(fromSums.roughVariances, chain.roughVariances) << c.samples << " " << c.window;
        // Fatal, since the loop indexes both lists by the length of one.
        ASSERT_EQ(fromSums.stretchStarts.size(), chain.stretchStarts.size());
        for (std::size_t i = 0; i < chain.stretchStarts.size(); ++i) {
            const auto& a = fromSums.stretchStarts[i];
            const auto& b = chain.stretchStarts[i];
            EXPECT_TRUE(a.headSum == b.headSum && a.headSquares == b.headSquares &&
                        a.tailSum == b.tailSum && a.tailSquares == b.tailSquares)
                << c.samples << " " << c.window << ", stretch " << i;
        }
    }
}

TEST(WebcamAlignment, KeptSpectraDropTheLeastRecentlyUsedBeyondTheBudget) {
    constexpr std::size_t length = 16;
    // Room for two blocks: a transform and two variances per value each.
    AudioReplacementSpectra spectra(2 * length * (sizeof(std::complex<float>) + 2 * sizeof(float)));
    int made = 0;
    // Runs only when a block has to be made, so the counter tells a kept block from a new one.
    const auto fill = [&made](FourierBuffer& values) {
        ++made;
        values[0] = float(made);
    };
    // Block start and whether it has to be made again.
    const std::pair<long, bool> calls[] = {{0, true},  {1, true}, {0, false}, {2, true},
                                           {0, false}, {1, true}, {2, true}};
    for (const auto& [start, remade] : calls) {
        const int before = made;
        const auto block = spectra.block(start, length, fill);
        EXPECT_EQ(made != before, remade) << start;
        EXPECT_EQ(block->spectrum.size(), length);
        EXPECT_LE(spectra.size(), 2u);
    }
}

TEST(WebcamAlignment, AChangedFileOrACancellationEndsTheAnalysisWithoutWindowFiles) {
    QTemporaryDir copies;
    const QString screencast = copies.filePath(QStringLiteral("screencast.wav"));
    const QString camera = copies.filePath(QStringLiteral("camera.wav"));
    // The test changes file times, so it works on copies and leaves the shared fixtures as they
    // are.
    ASSERT_TRUE(QFile::copy(Signals::screencastSound(), screencast));
    ASSERT_TRUE(QFile::copy(Cameras::earlier(), camera));
    for (const QString& touched : {screencast, camera}) {
        AlignmentRun run;
        // The third report announces the window at 8 s, so the change comes after the first window
        // has been dealt with, in the middle of the analysis.
        run.onReport = [&](std::size_t count, const QString&) {
            if (count == 3)
                touch(touched);
        };
        try {
            run(screencast, 20, camera, 63);
            ADD_FAILURE() << "a touched file was not noticed";
        } catch (const AudioReplacementError& error) {
            EXPECT_EQ(
                error.errorDescription(),
                QStringLiteral("Запись изменилась во время анализа. Повторите синхронизацию."));
        }
        EXPECT_TRUE(run.windowFilesLeft().empty());
    }
    // Cancelled between two windows, and during a search.
    for (const bool duringSearch : {false, true}) {
        AlignmentRun run;
        run.onReport = [&](std::size_t count, const QString&) {
            if (!duringSearch && count == 3)
                run.token->cancel();
        };
        run.onSearch = [&](std::size_t count) {
            if (duringSearch && count == 2)
                run.token->cancel();
        };
        EXPECT_THROW(run(screencast, 60, camera, 63), CancelledError) << duringSearch;
        EXPECT_TRUE(run.windowFilesLeft().empty()) << duringSearch;
        if (duringSearch) {
            // No further search may start once the token is cancelled, so the one during which it
            // happened is the last.
            EXPECT_EQ(run.searches.size(), 2u);
        }
        // In both rounds only the first window may have been searched. A value of 3 would mean
        // that the second was still begun after the cancellation.
        for (const Searched& s : run.searches)
            EXPECT_LT(s.reportsBefore, 3u) << duringSearch;
    }
}

} // namespace
} // namespace morvane
