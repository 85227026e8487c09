#include "PlaybackTestModel.h"

#include "playback/TransportControlsView.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/MediaFixtures.h"
#include "waveform/editing/PrimaryWaveformEditing.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// The camera button among the preview tools: enabled while a frame can be saved, it writes the
// picture under the playhead as a JPEG beside the source.
TEST(TransportBar, TheCameraButtonSavesTheFrameUnderThePlayhead) {
    EditorViewModel model(test::playbackOptions(std::make_shared<test::SnippetCapture>()));
    TransportControlsView bar(model, model.componentRegistry().get<PrimaryWaveformEditing>());
    QToolButton* camera = bar.saveFrameButton();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(bar.button(QStringLiteral("camera")), camera);
    EXPECT_EQ(camera->toolTip(), QStringLiteral("Сохранить текущий кадр в JPEG · Ctrl+Shift J"));
    EXPECT_EQ(camera->accessibleName(), QStringLiteral("Сохранить кадр в JPEG"));
    EXPECT_EQ(camera->size(), QSize(22, 32));
    // The first of the preview tools: after the marks, before full screen.
    bar.resize(900, 36);
    bar.layout()->activate();
    EXPECT_GT(camera->x(), bar.outButton()->geometry().right());
    EXPECT_LT(camera->geometry().right(), bar.fullScreenButton()->x());
    EXPECT_FALSE(camera->isEnabled());

    QTemporaryDir folder;
    const QString source = folder.filePath("interview.mp4");
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), source));
    ASSERT_TRUE(test::openAndSettle(model, source));
    EXPECT_TRUE(camera->isEnabled());
    model.storeSavingFrame(true);
    EXPECT_TRUE(waitUntil([&] { return !camera->isEnabled(); }, 10000));
    model.storeSavingFrame(false);
    EXPECT_TRUE(waitUntil([&] { return camera->isEnabled(); }, 10000));

    model.playback().scrub(1.0);
    ASSERT_TRUE(test::settled(model));
    camera->click();
    QStringList frames;
    ASSERT_TRUE(waitUntil([&] {
        frames = QDir(folder.path()).entryList({"interview_frame_*.jpg"}, QDir::Files);
        return !frames.isEmpty() && !model.isSavingFrame;
    }));
    EXPECT_EQ(frames, QStringList{"interview_frame_00-00-01.000.jpg"});
    EXPECT_EQ(QImage(folder.filePath(frames.value(0))).size(), QSize(320, 240));
}

// The last button of the transport group flips the main strip between pictures and the waveform;
// its symbol, colour, help and accessibility value say what the strip shows.
TEST(TransportBar, TheMainTrackToggleSwitchesPicturesAndWaveform) {
    EditorViewModel model(test::playbackOptions(std::make_shared<test::SnippetCapture>()));
    TransportControlsView bar(model, model.componentRegistry().get<PrimaryWaveformEditing>());
    QToolButton* toggle = bar.waveformButton();
    auto& waveform = model.componentRegistry().get<PrimaryWaveformEditing>();
    EXPECT_EQ(bar.button(QStringLiteral("waveform")), toggle);
    EXPECT_EQ(toggle->size(), QSize(22, 32));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Показать аудиоволну основной дорожки"));
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Кадры или аудиоволна основной дорожки"));
    EXPECT_EQ(toggle->accessibleDescription(), QStringLiteral("Кадры"));
    // Right after the loop toggle.
    QLayout* group = toggle->parentWidget()->layout();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->indexOf(toggle), group->indexOf(bar.loopButton()) + 1);

    toggle->click();
    EXPECT_TRUE(waveform.showsPrimaryWaveform);
    EXPECT_TRUE(waitUntil([&] { return bar.button(QStringLiteral("film")) == toggle; }, 5000));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Показать кадры на основной дорожке"));
    EXPECT_EQ(toggle->accessibleDescription(), QStringLiteral("Аудиоволна"));
    toggle->click();
    EXPECT_FALSE(waveform.showsPrimaryWaveform);
    EXPECT_TRUE(waitUntil([&] { return bar.button(QStringLiteral("waveform")) == toggle; }, 5000));
}

} // namespace
} // namespace morvane
