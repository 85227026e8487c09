#include "waveform/views/PrimaryTimelineWaveformStrip.h"

#include "controls/EditorTheme.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "waveform/editing/PrimaryWaveformEditing.h"

#include <QWidget>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;
using test::waitUntil;

namespace {

// 8 s of video with a 1 kHz tone only from 2.0 to 2.3 s and from 5.0 to 5.3 s.
QString bursts() {
    return test::MediaFixtures::make(
        QStringLiteral("waveform-bursts.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x240:rate=30:duration=8"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("aevalsrc=if(between(t\\,2\\,2.3)+between(t\\,5\\,5.3)\\,"
                        "0.8*sin(2*PI*1000*t)\\,0):s=48000:d=8"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
         QStringLiteral("-f"), QStringLiteral("mov")});
}

// Ten minutes of a small picture with a 1 kHz burst of 10 ms at 300.0 s: shorter than a bin of
// the overview (18.3 ms), so that only a detail shows it at full strength.
QString tenMinutesWithAClick() {
    return test::MediaFixtures::make(
        QStringLiteral("waveform-click-300s.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=gray:size=64x48:rate=5:duration=600"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("aevalsrc=if(between(t\\,300\\,300.01)\\,0.8*sin(2*PI*1000*t)\\,0):"
                        "s=48000:d=600"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
         QStringLiteral("-c:a"), QStringLiteral("flac")});
}

// The columns of the image whose middle row holds the accent colour at full strength.
std::vector<int> loudColumns(const QImage& image) {
    std::vector<int> loud;
    const QColor accent = EditorTheme::accent();
    const int row = image.height() / 2 - image.height() / 4;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, row);
        if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                std::abs(c.blue() - accent.blue()) <
            60)
            loud.push_back(x);
    }
    return loud;
}

struct Editor {
    std::unique_ptr<EditorViewModel> model =
        std::make_unique<EditorViewModel>(test::editorOptions());

    bool open(const QString& path) {
        model->dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        model->openVideo(path);
        return waitUntil(
            [&] { return !model->loadJob() && !model->isLoadingVideo && !model->isBusy(); });
    }
    PrimaryWaveformEditing& waveform() {
        return model->componentRegistry().get<PrimaryWaveformEditing>();
    }
};

} // namespace

TEST(PrimaryTimelineWaveformStrip, DrawsTheSoundOfTheMainTrackWhereItPlays) {
    Editor editor;
    ASSERT_TRUE(editor.open(bursts()));
    const double duration = editor.model->duration();
    ASSERT_NEAR(duration, 8, 0.05);
    auto& state = editor.waveform().primaryTimelineWaveform();

    PrimaryTimelineWaveformStrip strip(*editor.model, editor.waveform());
    strip.resize(800, 69);
    strip.show();
    EXPECT_TRUE(state.isLoading || state.waveform->has_value());
    ASSERT_TRUE(waitUntil([&] { return !state.isLoading && state.waveform->has_value(); }));
    EXPECT_TRUE(strip.statusText().isEmpty());

    const QImage image = strip.grab().toImage();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery");
    ASSERT_TRUE(QDir().mkpath(folder));
    image.save(folder + QStringLiteral("/waveform-strip-bursts.png"));
    const std::vector<int> loud = loudColumns(image);
    ASSERT_FALSE(loud.empty());
    // Two runs of loud columns, starting at W × 2 / D and W × 5 / D.
    std::vector<int> starts{loud.front()};
    for (std::size_t i = 1; i < loud.size(); ++i)
        if (loud[i] > loud[i - 1] + 1)
            starts.push_back(loud[i]);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[0], 800 * 2 / duration, 2);
    EXPECT_NEAR(starts[1], 800 * 5 / duration, 2);
    EXPECT_NEAR(loud.back(), 800 * 5.3 / duration, 2);

    // An equal request does not build the overview again; hiding the strip cancels its job.
    editor.model->storeSelectionOriginalAudioMuted(true);
    ASSERT_TRUE(waitUntil(
        [&] { return state.notice.get() == PrimaryTimelineWaveformModel::silentNotice; }));
    EXPECT_EQ(strip.statusText(), PrimaryTimelineWaveformModel::silentNotice);
    EXPECT_TRUE(loudColumns(strip.grab().toImage()).empty());
    strip.hide();
    EXPECT_FALSE(state.isLoading);
}

TEST(PrimaryTimelineWaveformStrip, ShowsLoadingOnlyWithoutAnOverview) {
    Editor editor;
    ASSERT_TRUE(editor.open(test::MediaFixtures::standard()));
    auto& state = editor.waveform().primaryTimelineWaveform();
    PrimaryTimelineWaveformStrip strip(*editor.model, editor.waveform());
    strip.resize(300, 69);
    strip.show();
    if (state.isLoading) {
        EXPECT_EQ(strip.statusText(), PrimaryTimelineWaveformStrip::loadingText);
    }
    ASSERT_TRUE(waitUntil([&] { return !state.isLoading; }));
    ASSERT_TRUE(state.waveform->has_value());
    // Loading again with the overview still there shows no text. Preparing the same request
    // again passes through loading with the overview kept; each announcement of the model sees
    // that state before the value it announces is stored.
    const auto request = editor.waveform().primaryWaveformRequest();
    QStringList textsWhileReloading;
    QObject observer;
    QObject::connect(&state, &ObservableObject::objectWillChange, &observer, [&] {
        if (state.isLoading && state.overview(request))
            textsWhileReloading << strip.statusText();
    });
    editor.waveform().prepareOverview(request);
    ASSERT_TRUE(waitUntil([&] { return !textsWhileReloading.isEmpty() && !state.isLoading; }));
    for (const QString& text : textsWhileReloading)
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
}

TEST(PrimaryTimelineWaveformStrip, ColumnsSplitTheDurationEvenly) {
    const VideoAudioWaveform overview{QStringLiteral("k"),
                                      4,
                                      48000,
                                      192000,
                                      {{0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}, {0.4f, 0.4f}}};
    // Eight columns over 4 s: columns 4 and 5 lie in the third second.
    const auto bins = PrimaryTimelineWaveformStrip::columns(overview, 4, 8, 4, 2);
    ASSERT_EQ(bins.size(), 2u);
    EXPECT_FLOAT_EQ(bins[0].peak, 0.3f);
    EXPECT_FLOAT_EQ(bins[1].peak, 0.3f);
    EXPECT_EQ(PrimaryTimelineWaveformStrip::columns(std::nullopt, 4, 8, 0, 3),
              std::vector<VideoAudioWaveform::Bin>(3));
    EXPECT_EQ(PrimaryTimelineWaveformStrip::columns(overview, 4, 10000, 0, 5000).size(), 4096u);
}

TEST(PrimaryTimelineWaveformStrip, DetailWindowFollowsTheVisiblePartInDeviceColumns) {
    using Window = TimelineWaveformDetail::Window;
    const auto window = PrimaryTimelineWaveformStrip::detailWindow;
    // 3 s of an hour shown on 3,000 points: at scale 2 at most 4,096 columns of 35 frames
    // (32 a bin, not 16 as 6,000 columns would give); at scale 0.5 1,500 columns of 96.
    const double wide = 3000 * 3600 / 3.0;
    EXPECT_EQ(window(3600, wide, 0, 3000, 2)->framesPerBin, 32);
    EXPECT_EQ(window(3600, wide, 0, 3000, 0.5)->framesPerBin, 64);
    // 0.2 points at scale 2 are one column.
    EXPECT_EQ(window(3600, 100000, 0, 0.2, 2)->framesPerBin, 256);
    // A visible part past the end of the content ends at the duration.
    const auto last = window(3600, wide, wide - 1000, 3000, 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->end, std::int64_t(3600) * 48000);
    // Without a request (duration 0) or a width there is none.
    EXPECT_EQ(window(0, 800, 0, 800, 1), std::nullopt);
    EXPECT_EQ(window(3600, 0, 0, 800, 1), std::nullopt);
    EXPECT_EQ(window(8, 800, 0, 800, 1), std::optional<Window>());
}

TEST(PrimaryTimelineWaveformStrip, ZoomedInItDrawsTheDetailOfTheVisibleWindow) {
    Editor editor;
    ASSERT_TRUE(editor.open(tenMinutesWithAClick()));
    const double duration = editor.model->duration();
    ASSERT_NEAR(duration, 600, 0.1);
    auto& state = editor.waveform().primaryTimelineWaveform();

    // A screen of 800 points shows 298…302 s of a strip as wide as 150 screens.
    QWidget screen;
    screen.resize(800, 69);
    auto* strip = new PrimaryTimelineWaveformStrip(*editor.model, editor.waveform(), &screen);
    const double width = 800.0 * duration / 4;
    strip->setGeometry(-int(std::lround(width * 298 / duration)), 0, int(width), 69);
    screen.show();
    const auto request = editor.waveform().primaryWaveformRequest();
    ASSERT_TRUE(waitUntil([&] {
        return state.overview(request).has_value() && state.visibleDetail(request) != nullptr;
    }));
    const TimelineWaveformDetail* detail = state.visibleDetail(request);
    EXPECT_LE(detail->window.start, 298 * 48000);
    EXPECT_GE(detail->window.end, 302 * 48000);

    QImage image = screen.grab().toImage();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery");
    ASSERT_TRUE(QDir().mkpath(folder));
    image.save(folder + QStringLiteral("/waveform-strip-detail.png"));
    // The 10 ms click fills two columns of 5 ms at x = 800 × 2 / 4.
    const std::vector<int> loud = loudColumns(image);
    ASSERT_FALSE(loud.empty());
    EXPECT_NEAR(loud.front(), 400, 1);
    EXPECT_NEAR(loud.back(), 401, 1);

    // Scrolled by a second the click moves with it (the overview alone is too coarse to show
    // it at full strength).
    strip->move(strip->x() - 200, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitUntil([&] {
        return !editor.model->jobRegistry().isRunning(PrimaryWaveformEditing::detailJobSlot);
    }));
    ASSERT_TRUE(state.visibleDetail(request));
    const std::vector<int> moved = loudColumns(screen.grab().toImage());
    ASSERT_FALSE(moved.empty());
    EXPECT_NEAR(moved.front(), 200, 1);
}
