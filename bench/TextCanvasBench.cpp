// One pointer move while a text is scaled by its corner on the video runs on the GUI thread and
// must fit well inside a frame. The case: an editor with a 20 s source open (1920 × 1080, and
// 3840 × 2160 for the 4K run) whose live selection holds 20 texts shown at the playhead, one of
// them 200 characters long and selected; the text layer lies over a 960 × 540 preview area
// (offscreen), and the pointer has pressed the selected text's bottom-right corner and moved
// past the drag threshold (the adjustment is open).
//   cornerMove   one mouse-move event on the canvas: the resize session with its measure of
//                the candidate (VideoTextRenderer::baseFrame), `positioned`, the update command
//                (checks of the list of 20, store, status), then the event-loop turn in which
//                the layer builds its 20 items again (a base frame each)
//   baseFrame    the floor: VideoTextRenderer::baseFrame of the same candidate alone
// Every step goes to a new corner position, cycling over 1000 of them, so the candidate's bitmap
// is never in the raster cache (256 entries) on either side. Target: cornerMove at most 8 ms per
// event on one core. Run pinned to one core (taskset -c 0) and to two (taskset -c 0,1).

#include "BenchFfmpeg.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/av/NullAudioOutput.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "text/VideoTextResizeSession.h"
#include "text/editing/VideoTextEditing.h"
#include "text/render/VideoTextRenderer.h"
#include "text/views/VideoTextCanvasInputView.h"
#include "text/views/VideoTextPreviewOverlay.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

using namespace morvane;

namespace {

constexpr int length = 20;
constexpr int textCount = 20;
constexpr int positions = 1000;

bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(180000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

VideoTextOverlay textAt(int index) {
    VideoTextOverlay text;
    text.start = 0;
    text.end = length;
    text.centerX = 0.15 + 0.7 * (index % 5) / 4;
    text.centerY = 0.15 + 0.7 * (index / 5) / 3;
    text.width = 0.18;
    text.style.fontSize = 24;
    text.style.backgroundEnabled = index % 2 == 0;
    text.text = QStringLiteral("Подпись %1").arg(index);
    return text;
}

// 200 characters of Russian prose.
QString longText() {
    QString text = QStringLiteral(
        "Тромбалка двигает этот длинный текст по кадру, пока пользователь тянет угол рамки: "
        "шрифт, поля и ширина блока меняются вместе, а противоположный угол остаётся на месте. ");
    while (text.size() < 200)
        text += text;
    return text.left(200);
}

struct Case {
    explicit Case(const QString& size) {
        source = folder.filePath(QStringLiteral("source.mp4"));
        if (!bench::makeLongGopClip(size, length, source))
            return;
        EditorViewModel::Options options;
        options.components = standardEditorComponents();
        options.recordRecentDocuments = false;
        options.preferences = nullptr;
        options.audioOutput = std::make_unique<av::NullAudioOutput>();
        model = std::make_unique<EditorViewModel>(std::move(options));
        model->openVideo(source);
        if (!waitUntil([&] {
                return !model->loadJob() && !model->isLoadingVideo &&
                       !model->isAnalyzingKeyframes && !model->isBusy();
            }))
            return;
        std::vector<VideoTextOverlay> list;
        for (int i = 0; i < textCount; ++i)
            list.push_back(textAt(i));
        list[7].text = longText();
        list[7].width = 0.3;
        list[7].centerX = 0.5;
        list[7].centerY = 0.5;
        dragged = list[7].id;
        model->storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                                   CowVector<VideoTextOverlay>(std::move(list)));
        model->playback().seek(1);
        VideoTextEditing& texts = model->componentRegistry().get<VideoTextEditing>();
        texts.selectVideoText(dragged);
        layer = std::make_unique<VideoTextPreviewOverlay>(
            *model, texts, model->componentRegistry().get<VerticalReframeEditing>());
        layer->resize(960, 540);
        layer->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const std::vector<VideoTextCanvasItem>& items = layer->canvas().items();
        if (items.size() != std::size_t(textCount))
            return;
        for (const VideoTextCanvasItem& item : items)
            if (item.overlay.id == dragged)
                grip = item.displayCorners()[2];
        send(QEvent::MouseButtonPress, grip);
        send(QEvent::MouseMove, grip + QPointF(3, 3));
        ready = texts.isAdjustingVideoText && layer->canvas().isDragging();
        for (const VideoTextCanvasItem& item : items)
            if (item.overlay.id == dragged)
                start = item;
    }
    ~Case() {
        if (layer)
            send(QEvent::MouseButtonRelease, grip);
        layer.reset();
    }

    void send(QEvent::Type type, QPointF at) {
        QWidget& canvas = layer->canvas();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, canvas.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &event);
    }
    // The pointer's offset from the grip at a step: 1000 places along the diagonal, out and in.
    static QPointF offset(int step) {
        const double along = 4 + 60.0 * (step % positions) / positions;
        return {along, along * 0.5};
    }

    QTemporaryDir folder;
    QString source;
    std::unique_ptr<EditorViewModel> model;
    std::unique_ptr<VideoTextPreviewOverlay> layer;
    QUuid dragged;
    QPointF grip;
    VideoTextCanvasItem start;
    bool ready = false;
};

// Made on first use, released before the application ends.
std::map<QString, std::unique_ptr<Case>> cases;

Case& theCase(const QString& size) {
    std::unique_ptr<Case>& c = cases[size];
    if (!c)
        c = std::make_unique<Case>(size);
    return *c;
}

QString sizeOf(const benchmark::State& state) {
    return state.range(0) == 4 ? QStringLiteral("3840x2160") : QStringLiteral("1920x1080");
}

void cornerMove(benchmark::State& state) {
    Case& c = theCase(sizeOf(state));
    if (!c.ready) {
        state.SkipWithError("the editor, its source or the drag is not ready");
        return;
    }
    const VideoTextEditing& texts = c.model->componentRegistry().get<VideoTextEditing>();
    const double before = c.start.overlay.style.fontSize;
    int step = 0;
    for (auto _ : state) {
        c.send(QEvent::MouseMove, c.grip + Case::offset(++step));
        QCoreApplication::processEvents();
    }
    const std::optional<VideoTextOverlay> now = texts.selectedVideoText();
    if (!now || now->style.fontSize == before)
        state.SkipWithError("the drag did not scale the text");
}
BENCHMARK(cornerMove)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void baseFrame(benchmark::State& state) {
    Case& c = theCase(sizeOf(state));
    if (!c.ready) {
        state.SkipWithError("the editor, its source or the drag is not ready");
        return;
    }
    const VideoTextCanvasItem& item = c.start;
    VideoTextResizeSession session;
    session.overlay = item.overlay;
    session.corner = VideoTextResizeCorner::bottomRight;
    session.frame = item.frame;
    session.canvas = item.pixels;
    session.time = item.time;
    // The candidates of the same steps, made beforehand: only their measuring is timed.
    std::vector<VideoTextOverlay> candidates;
    for (int step = 1; step <= positions; ++step) {
        const QPointF by = Case::offset(step) * (item.pixels.width() / item.canvas.width());
        candidates.push_back(
            session.resized(by, [](const VideoTextOverlay&) { return QSizeF(1, 1); }));
    }
    // Made at the same font sizes as the drag's: a different phase, so the cache holds none.
    int step = positions / 2;
    for (auto _ : state) {
        const VideoTextOverlay& candidate = candidates[std::size_t(++step % positions)];
        benchmark::DoNotOptimize(VideoTextRenderer::baseFrame(
            candidate, int(item.pixels.width()), int(item.pixels.height()), item.time));
    }
}
BENCHMARK(baseFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cases.clear();
    return 0;
}
