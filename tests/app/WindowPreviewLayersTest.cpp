#include "ShellTestSupport.h"

#include "app/MainWindow.h"
#include "playback/NativePlayerView.h"
#include "playback/PreviewArea.h"
#include "reframe/views/VerticalPreviewOverlay.h"
#include "subtitles/SubtitleCueFixture.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/views/SubtitleCanvasView.h"
#include "subtitles/views/SubtitlePreviewOverlay.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// The layers the window lays over the preview's picture, in stacking order (the last on top).
std::vector<QWidget*> layersOf(NativePlayerView& view) {
    std::vector<QWidget*> layers;
    for (QObject* child : view.children())
        if (qobject_cast<VerticalPreviewOverlay*>(child) ||
            qobject_cast<SubtitlePreviewOverlay*>(child))
            layers.push_back(static_cast<QWidget*>(child));
    return layers;
}

// The window gives the preview its features' layers: the 9:16 frame and, over it, the subtitle
// line under the playhead, on the surface the window starts with and again on the one a loaded
// video brings, kept up to date as the playhead moves.
TEST(WindowPreviewLayersTest, TheSubtitleLineLiesOverThe916LayerOnEverySurface) {
    std::unique_ptr<EditorViewModel> model = test::makeModel();
    MainWindow window{*model, {[] {}, [] {}, [] {}}};
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* preview = window.findChild<PreviewArea*>();
    ASSERT_NE(preview, nullptr);
    QPointer<NativePlayerView> first = preview->playerView();
    ASSERT_NE(first, nullptr);
    const std::vector<QWidget*> before = layersOf(*first);
    ASSERT_EQ(before.size(), 2U);
    EXPECT_TRUE(qobject_cast<VerticalPreviewOverlay*>(before[0]));
    EXPECT_TRUE(qobject_cast<SubtitlePreviewOverlay*>(before[1]));

    ASSERT_TRUE(test::openAndLoad(*model, test::MediaFixtures::standard()));
    ASSERT_TRUE(waitUntil([&] { return first.isNull() && preview->playerView(); }));
    NativePlayerView& view = *preview->playerView();
    const std::vector<QWidget*> layers = layersOf(view);
    ASSERT_EQ(layers.size(), 2U);
    EXPECT_TRUE(qobject_cast<VerticalPreviewOverlay*>(layers[0]));
    auto* subtitles = qobject_cast<SubtitlePreviewOverlay*>(layers[1]);
    ASSERT_NE(subtitles, nullptr);

    SubtitleTrack track;
    track.start = 0;
    track.end = model->mediaInfo.get()->duration;
    track.cues = CowVector<SubtitleCue>({test::subtitleCue(1, 2, QStringLiteral("Строка"))});
    model->componentRegistry().get<SubtitleEditing>().setSelectionSubtitles(track);
    model->storeCurrentTime(1.5);
    EXPECT_TRUE(waitUntil([&] {
        return subtitles->canvas().isVisibleTo(subtitles) && !subtitles->canvas().image().isNull();
    }));
    model->storeCurrentTime(2.5);
    EXPECT_TRUE(waitUntil([&] { return !subtitles->canvas().isVisibleTo(subtitles); }));
}

} // namespace
} // namespace morvane
