/*
 * Runs an audio extraction from choosing the video to the saved MP3, driving the real view and
 * model through their widgets. Only the file panels and the audio output are replaced, by
 * callbacks that return fixed paths and by a null output. The test waits for the model to stop
 * working after each step that starts work, then gives the widgets a moment to follow. The result
 * is judged from outside, with ffprobe and ffmpeg run as separate processes, so both must be on
 * the search path.
 */
#include "audioextract/views/AudioExtractionView.h"

#include "audioextract/editing/AudioExtractionModel.h"
#include "audioextract/views/AudioExtractionFooter.h"
#include "audioextract/views/AudioExtractionSettingsColumn.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/SegmentedPicker.h"
#include "editor/EditorDialogs.h"
#include "platform/av/NullAudioOutput.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/ToneAnalysis.h"

#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace morvane {
namespace {

// The codec of the file's first stream, as ffprobe reads it.
QString probedCodec(const QString& path) {
    QProcess probe;
    // csv=p=0 prints the bare codec name without its section label, and the trimming below removes
    // the line end. An output with several streams would give one line for each.
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), path});
    EXPECT_TRUE(probe.waitForFinished(60000));
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

// The file's sound as 48 kHz interleaved stereo floats, as a player hears it (an MP3's encoder
// delay and padding left out).
std::vector<float> decoded(const QString& path) {
    QProcess decoder;
    decoder.start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                   QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ac"),
                   QStringLiteral("2"), QStringLiteral("-ar"), QStringLiteral("48000"),
                   QStringLiteral("-")});
    EXPECT_TRUE(decoder.waitForFinished(60000));
    const QByteArray bytes = decoder.readAllStandardOutput();
    // The division drops an incomplete float at the end, and the copy below is limited to the same
    // whole samples. Copying avoids reading floats through a char pointer.
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// The whole window with the real services: a video with two tones is chosen through the
// window's button, its second stream picked, a 2 s range typed, MP3 chosen and saved through
// the window's buttons, the panels answered by the test.
TEST(AudioExtractionWindowRun, SavesTheChosenRangeOfTheSecondStreamAsMp3) {
    QTemporaryDir folder;
    const QString video = test::MediaFixtures::twoAudioStreams();
    const QString output = folder.filePath(QStringLiteral("музыка.mp3"));
    // Both panels are answered before the dialogs are handed to the model; the first gives the
    // video, the second records the proposed name and gives the output path.
    EditorDialogs dialogs = EditorDialogs::closingEverything();
    dialogs.choosePanelFile = [&video](const EditorDialogs::FilePanel&) {
        return std::optional<QString>(video);
    };
    std::optional<QString> proposed;
    dialogs.chooseSavePanelFile = [&](const EditorDialogs::SavePanel& panel) {
        proposed = panel.proposedName;
        return std::optional<QString>(output);
    };
    AudioExtractionModel model(dialogs, [] { return std::make_unique<av::NullAudioOutput>(); });
    {
        // The view refers to the model, so this scope ends the view before the model is closed.
        AudioExtractionView view(model, [] {});
        view.show();
        view.chooseButton().click();
        // The source alone is not enough: the model may still be working on it, and the settings
        // are used right after.
        ASSERT_TRUE(
            test::waitUntil([&] { return model.source->has_value() && !model.isWorking(); }));
        QTest::qWait(30);

        AudioExtractionSettingsColumn& settings = view.settings();
        // Asserted rather than expected, because the second action is indexed next.
        ASSERT_EQ(settings.trackMenu().actions().size(), 2);
        settings.trackMenu().actions()[1]->trigger();
        ASSERT_TRUE(test::waitUntil([&] { return !model.isWorking(); }));
        QTest::qWait(30);
        EXPECT_EQ(settings.trackMenuButton().toolTip(), model.selectedTrack()->title());
        // 0.5 s to 2.5 s gives the 2 s measured at the end; a start off the whole second also
        // shows that fractions are respected.
        settings.startField().accessibilitySetText(QStringLiteral("00:00:00.500"));
        QTest::qWait(30);
        settings.endField().accessibilitySetText(QStringLiteral("00:00:02.500"));
        // Segment 1 is MP3, as the codec of the saved file confirms.
        settings.formatPicker().segment(1).click();
        QTest::qWait(30);
        ASSERT_TRUE(view.footer().exportButton().isEnabled());
        view.footer().exportButton().click();
        ASSERT_TRUE(test::waitUntil([&] { return !model.isExporting.get(); }));
        QTest::qWait(30);
        ASSERT_FALSE(model.error->has_value()) << model.error->value().toStdString();
        // The time in the name is in whole seconds, so the 0.5 s start leaves 00-00-00. The saved
        // text below names the file the panel returned, not this proposal.
        EXPECT_EQ(proposed, QStringLiteral("two-audio-streams_00-00-00.mp3"));
        EXPECT_EQ(view.footer().savedText().toolTip(), QStringLiteral("Сохранено: музыка.mp3"));
    }
    model.close();
    EXPECT_EQ(probedCodec(output), QStringLiteral("mp3"));
    const std::vector<float> sound = decoded(output);
    // The samples are interleaved stereo, so half their number is the frame count. The tolerance
    // of 0.001 s is 48 frames, too narrow for an MP3's encoder delay to slip through.
    EXPECT_NEAR(double(sound.size() / 2) / 48000, 2.0, 0.001);
    // The second stream's 440 Hz tone, not the first one's 1 kHz.
    EXPECT_NEAR(test::dominantFrequency(sound, 48000, 0, std::int64_t(sound.size() / 2)), 440, 2);
}

} // namespace
} // namespace morvane
