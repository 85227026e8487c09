/*
 * Checks how a window of an edited track becomes a waveform of peak and rms bins, and when that is
 * refused, with the located ffmpeg and generated media. The analysis tests build a context from
 * source, file identity, timeline, audio stream and window, pass it to the service with the tools
 * and a token, and wait for the task; the last test reads sound files it has written itself. Where
 * a failure or its moment matters, a script in front of ffmpeg touches the source, exits or
 * sleeps. The analysis tests also look for leftover work folders, on success, failure and
 * cancellation alike.
 */
#include "transcript/editing/TranscriptWaveformService.h"

#include "core/MorvaneError.h"
#include "platform/CancellationToken.h"
#include "platform/CancelledError.h"
#include "platform/PcmFile.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/TimelineMediaSupport.h"
#include "timeline/BaseTimelineEdit.h"
#include "timeline/TimelineFixtures.h"
#include "tools/SourceIdentity.h"
#include "tools/ToolLocator.h"
#include "transcript/TranscriptMontageError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

using test::waitForTask;

// 45 s of a small picture with a 1 kHz sine at amplitude 0.5 as 16-bit PCM in Matroska (no
// lossy coding, so the levels are exact).
QString toneSource() {
    return test::MediaFixtures::make(QStringLiteral("transcript-wave-tone.mkv"),
                                     {"-f", "lavfi", "-i", "color=c=gray:s=64x64:r=5:d=45", "-f",
                                      "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*1000*t):s=48000:d=45",
                                      "-c:v", "libx264", "-g", "50", "-c:a", "pcm_s16le",
                                      "-shortest"});
}

// The source with 10…11 s cut out: 44 s on the edited track.
BaseTimeline editedTimeline() {
    // Everything after the cut sits 1 s earlier than in the source: 10.5 s here is 11.5 s there.
    // Windows in the tests are given in this edited time, so the last valid end is 44.
    return BaseTimeline::identity(45).removing(10, 11)->after;
}

class TranscriptWaveformAnalysis : public ::testing::Test {
protected:
    // The default stream 1 is the sound, as toneSource names the picture input first. The identity
    // is taken from the file at this call, so a later change to the file leaves the context stale.
    TranscriptWaveformContext context(const QString& source, BaseTimelineRange window,
                                      int stream = 1) const {
        return {source, TrackingReprojection::sourceIdentity(source), editedTimeline(), stream,
                window};
    }

    // The real ffmpeg behind a bash script that first runs `prelude`.
    QString wrappedFFmpeg(const QByteArray& prelude) const {
        // One fixed name, truncated at each call: a second wrapper replaces the first, so a run
        // that uses the earlier script must have ended before the next is made.
        const QString path = scripts.filePath(QStringLiteral("ffmpeg"));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // With exec, ffmpeg takes the place of the shell, so its exit code and any signal are its
        // own. A prelude that exits never gets this far.
        script.write("#!/bin/bash\n" + prelude + "\nexec '" +
                     QFile::encodeName(*ToolLocator::locateMediaTools().ffmpeg) + "' \"$@\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    // Swaps only the ffmpeg path; the other located tools stay as they are.
    MediaTools tools(std::optional<QString> ffmpeg = std::nullopt) const {
        MediaTools found = ToolLocator::locateMediaTools();
        if (ffmpeg)
            found.ffmpeg = ffmpeg;
        return found;
    }

    // A window over a picture put into the edited track: its sound is rendered from
    // intermediates that ffmpeg makes, so a wrapped ffmpeg acts during the rendering.
    TranscriptWaveformContext withPicture(const QString& source) const {
        const BaseTimelineSource picture{test::squarePicture(), BaseTimelineSource::maximumDuration,
                                         true};
        // The picture takes 10…11 s of the track and pushes the rest of the source back by 1 s.
        // The window 9.5…10.5 s therefore holds half a second of the tone and half a second of the
        // picture.
        const BaseTimeline timeline =
            test::timeline(45, {test::sourceSpan(1, 0, 10), test::mediaSpan(2, 0, 1, picture),
                                test::sourceSpan(3, 10, 45)});
        return {source, TrackingReprojection::sourceIdentity(source), timeline, 1, {9.5, 10.5}};
    }

    QStringList workFolders() const {
        return temporary.entries(TranscriptWaveformService::workFolderPrefix);
    }

    // The fixture is built anew for each test, so a folder counted here belongs to the running
    // test.
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir scripts;
};

TEST_F(TranscriptWaveformAnalysis, AWindowAcrossACutIsBinnedByTheMillisecond) {
    // On the edited track the window lasts 2.5 s: 2.5 × 48000 = 120000 frames in 2500 bins of 48
    // frames, or 1 ms. The joint at 10 s is 1 s into the window, hence bin 1000.
    const TranscriptWaveformContext request = context(toneSource(), {9, 11.5});
    const VideoAudioWaveform waveform = waitForTask(
        TranscriptWaveformService::analyze(request, tools(), CancellationToken::create()));
    EXPECT_TRUE(waveform.isValid());
    EXPECT_EQ(waveform.cacheKey, request.cacheKey());
    EXPECT_EQ(waveform.frameCount, 120000);
    EXPECT_EQ(waveform.sampleRate, 48000);
    EXPECT_DOUBLE_EQ(waveform.duration, 2.5);
    ASSERT_EQ(waveform.bins.size(), 2500u);
    // The joint of the two pieces (10 s, bin 1000) may hold a few samples of silence.
    for (std::size_t i = 0; i < waveform.bins.size(); ++i) {
        // A 1 ms bin holds one full period of the 1 kHz tone, so its peak is the amplitude 0.5 and
        // its rms 0.5 / √2 ≈ 0.354. Missing samples at the joint lower the rms but hardly the
        // peak, so only the rms check skips bins 999 and 1000.
        ASSERT_NEAR(waveform.bins[i].peak, 0.5, 0.01) << "bin " << i;
        if (i < 999 || i > 1000) {
            ASSERT_NEAR(waveform.bins[i].rms, 0.354, 0.01) << "bin " << i;
        }
    }
    EXPECT_TRUE(workFolders().isEmpty());

    // A window of 40 s reaches the limit on bins, while the frame count still covers the whole
    // sound.
    const VideoAudioWaveform longest = waitForTask(TranscriptWaveformService::analyze(
        context(toneSource(), {1, 41}), tools(), CancellationToken::create()));
    EXPECT_EQ(longest.bins.size(), std::size_t(VideoAudioWaveform::maximumBins));
    EXPECT_EQ(longest.frameCount, 40 * 48000);
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST_F(TranscriptWaveformAnalysis, RequestsThatDoNotFitAreRefusedBeforeRendering) {
    const QString source = toneSource();
    const QString changed = TranscriptWaveformService::sourceChanged;
    const QString invalidRange = MorvaneError(MorvaneError::Case::invalidRange).errorDescription();
    BaseTimeline broken = editedTimeline();
    broken.sourceDuration = -1;
    struct Case {
        const char* what;
        TranscriptWaveformContext request;
        QString message;
    };
    // What contradicts the source or its timeline gives the "source changed" text; a window that
    // is empty or runs past the track gives the invalid range text. The track ends at 44 s, so
    // 44.01 is 10 ms too far.
    const Case cases[] = {
        {"a negative stream", context(source, {1, 2}, -1), changed},
        {"an invalid timeline",
         {source, TrackingReprojection::sourceIdentity(source), broken, 1, {1, 2}},
         changed},
        {"another file's identity",
         {source, QString(64, QLatin1Char('0')), editedTimeline(), 1, {1, 2}},
         changed},
        {"a window past the edited track", context(source, {43, 44.01}), invalidRange},
        {"an empty window", context(source, {2, 2}), invalidRange},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the text of an earlier refusal cannot satisfy a later one.
        QString message;
        try {
            waitForTask(TranscriptWaveformService::analyze(c.request, tools(),
                                                           CancellationToken::create()));
        } catch (const DescribedError& error) {
            message = error.errorDescription();
        }
        EXPECT_EQ(message, c.message) << c.what;
    }
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST_F(TranscriptWaveformAnalysis, ASourceTouchedWhileRenderingIsRefusedAfterwards) {
    QTemporaryDir media;
    const QString source = media.filePath(QStringLiteral("исходник.mkv"));
    // A copy, because touching the shared tone would change the file under the other tests.
    ASSERT_TRUE(QFile::copy(toneSource(), source));
    const TranscriptWaveformContext request = withPicture(source);
    // Only the file's time changes, to a fixed past date, so the difference does not depend on how
    // fast the test runs. The request already holds the earlier identity, and the real ffmpeg
    // still runs after the touch, so rendering itself can succeed.
    const QString ffmpeg =
        wrappedFFmpeg("touch -d '2001-02-03 04:05:06' '" + QFile::encodeName(source) + "'");
    try {
        waitForTask(TranscriptWaveformService::analyze(request, tools(ffmpeg),
                                                       CancellationToken::create()));
        ADD_FAILURE() << "a touched source was accepted";
    } catch (const TranscriptMontageError& error) {
        EXPECT_EQ(error.message(), TranscriptWaveformService::sourceChanged);
    }
    EXPECT_TRUE(workFolders().isEmpty());

    // The next request, made against the touched file, is refused at once.
    EXPECT_THROW(waitForTask(TranscriptWaveformService::analyze(request, tools(),
                                                                CancellationToken::create())),
                 TranscriptMontageError);
}

TEST_F(TranscriptWaveformAnalysis, TheWorkFolderGoesWhenRenderingFailsOrIsCancelled) {
    const TranscriptWaveformContext request = withPicture(toneSource());
    // The script ends before it reaches ffmpeg, so the rendering sees a tool that failed with code
    // 3.
    EXPECT_THROW(waitForTask(TranscriptWaveformService::analyze(
                     request, tools(wrappedFFmpeg("exit 3")), CancellationToken::create())),
                 MorvaneError);
    EXPECT_TRUE(workFolders().isEmpty());

    const CancellationTokenPtr token = CancellationToken::create();
    QCoro::Task<VideoAudioWaveform> analysis =
        TranscriptWaveformService::analyze(request, tools(wrappedFFmpeg("sleep 20")), token);
    // The folder shows that work has begun; cancelling earlier could end the task before there was
    // anything to remove. The 20 s sleep keeps the rendering unfinished until then.
    ASSERT_TRUE(test::waitUntil([&] { return workFolders().size() == 1; }));
    token->cancel();
    EXPECT_THROW(waitForTask(std::move(analysis)), CancelledError);
    EXPECT_TRUE(workFolders().isEmpty());
}

// Hand-written sound files, read as the service reads a rendered window of 1 s.
TEST_F(TranscriptWaveformAnalysis, ARenderedFileMustMatchTheWindow) {
    const TranscriptWaveformContext request = context(toneSource(), {2, 3});
    struct Case {
        const char* what;
        int rate;
        std::int64_t frames;
        std::optional<std::size_t> bins; // none: refused as no audio track
    };
    // At 48 kHz, 72 frames are 1.5 ms and 144 are 3 ms, so the accepted difference ends somewhere
    // between the two. The extra 72 frames add no bin. At 500 Hz a second has fewer frames than
    // milliseconds, so the bins fall to 500.
    const Case cases[] = {
        {"exactly the window", 48000, 48000, 1000},
        {"1.5 ms long", 48000, 48072, 1000},
        {"3 ms long", 48000, 48144, std::nullopt},
        {"3 ms short", 48000, 47856, std::nullopt},
        {"no frames", 48000, 0, std::nullopt},
        {"a rate below 1 kHz: one bin a frame", 500, 500, 500},
    };
    QTemporaryDir files;
    for (const Case& c : cases) {
        // The description doubles as the file name, so it must differ between cases and hold no
        // slash.
        const QString path = files.filePath(QString::fromUtf8(c.what) + QStringLiteral(".caf"));
        {
            // The inner scope ends the writer before the file is read. Two channels need two
            // samples a frame.
            PcmFile file = PcmFile::createFloatCaf(path, c.rate, 2);
            const std::vector<float> samples(std::size_t(c.frames) * 2, 0.25f);
            file.write(samples.data(), c.frames);
            file.close();
        }
        try {
            const VideoAudioWaveform waveform =
                TranscriptWaveformService::read(path, request, CancellationToken::create());
            // Stops here for a case that should have been refused, before the empty optional is
            // dereferenced below.
            ASSERT_TRUE(c.bins) << c.what << ": accepted";
            EXPECT_EQ(waveform.bins.size(), *c.bins) << c.what;
            // A constant 0.25 has the same peak and rms, and its square is exact in binary, so the
            // bins can be compared without a tolerance.
            EXPECT_EQ(waveform.bins.front(), (VideoAudioWaveform::Bin{0.25f, 0.25f})) << c.what;
        } catch (const MorvaneError& error) {
            EXPECT_FALSE(c.bins) << c.what << ": refused";
            EXPECT_EQ(error.errorCase(), MorvaneError::Case::noAudioTrack) << c.what;
        }
    }
}

} // namespace
} // namespace morvane
