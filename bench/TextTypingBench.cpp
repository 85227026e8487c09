// One keystroke typed into the text inspector runs on the GUI thread and must fit well inside
// a frame. The case: an editor with a 60 s 320 × 180 source open whose live selection holds 128
// texts of 40 characters, one of them selected in a shown text inspector (offscreen).
//   keystroke      the whole path of one typed character: VideoTextInspector::acceptTextInput
//                  (the typing session open, the colour-keeping text replacement, the update
//                  command's checks of the list of 128 and its store with the text status
//                  measured again), then the event-loop turn that refreshes the inspector, and
//                  the preview's new text layer snapshot (EffectRendererRegistry::layers)
//   replacingText  the floor: VideoTextColorEditing::replacingText of the same text alone
// Each reports the time of one keystroke, alternately adding and removing one character at the
// end. Target: keystroke at most 8 ms on one core. Run pinned to one core (taskset -c 0) and to
// two (taskset -c 0,1).

#include "BenchEditor.h"
#include "BenchFfmpeg.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "render/EffectRendererRegistry.h"
#include "text/VideoTextColorEditing.h"
#include "text/editing/VideoTextEditing.h"
#include "text/views/VideoTextInspector.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace morvane;

namespace {

constexpr double length = 60;
constexpr int textCount = 128;

bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(120000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

VideoTextOverlay textAt(int index) {
    VideoTextOverlay text;
    text.start = (length - 5) * index / textCount;
    text.end = text.start + 5;
    text.text =
        QStringLiteral("Текст номер %1 с несколькими словами").arg(index, 3, 10, QChar('0'));
    text.style.backgroundEnabled = index % 2 == 0;
    if (index % 3 == 0)
        text = VideoTextColorEditing::applyingTextColor(text, VideoRGBA{1, 0, 0, 1}, 6, 5);
    return text;
}

struct Case {
    Case() {
        source = folder.filePath(QStringLiteral("source.mp4"));
        if (!bench::makeLongGopClip(QStringLiteral("320x180"), static_cast<int>(length), source))
            return;
        model = bench::makeEditor();
        model->openVideo(source);
        if (!waitUntil([&] {
                return !model->loadJob() && !model->isLoadingVideo &&
                       !model->isAnalyzingKeyframes && !model->isBusy();
            }))
            return;
        std::vector<VideoTextOverlay> list;
        for (int i = 0; i < textCount; ++i)
            list.push_back(textAt(i));
        typed = list[textCount / 2].id;
        model->storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                                   CowVector<VideoTextOverlay>(std::move(list)));
        VideoTextEditing& texts = model->componentRegistry().get<VideoTextEditing>();
        texts.selectVideoText(typed);
        inspector = std::make_unique<VideoTextInspector>(*model, texts);
        inspector->resize(340, 1600);
        inspector->show();
        QCoreApplication::processEvents();
        ready = texts.selectedVideoTextID() == typed && inspector->textEditor() != nullptr;
    }

    QTemporaryDir folder;
    QString source;
    std::unique_ptr<EditorViewModel> model;
    std::unique_ptr<VideoTextInspector> inspector;
    QUuid typed;
    bool ready = false;
};

Case& theCase() {
    return bench::EditorCase<Case>::get();
}

Case* readyCase(benchmark::State& state) {
    Case& c = theCase();
    if (c.ready)
        return &c;
    state.SkipWithError("the editor, its source or the texts are not ready");
    return nullptr;
}

VideoTextOverlay typedText(const Case& c) {
    for (const VideoTextOverlay& text :
         c.model->componentRegistry().get<VideoTextEditing>().selectionVideoTexts())
        if (text.id == c.typed)
            return text;
    return {};
}

void keystroke(benchmark::State& state) {
    Case* made = readyCase(state);
    if (!made)
        return;
    Case& c = *made;
    const QString base = typedText(c).text;
    const EffectRendererRegistry& renderers = c.model->playback().effectRenderers();
    std::size_t layers = 0;
    int step = 0;
    for (auto _ : state) {
        ++step;
        c.inspector->acceptTextInput(step % 2 ? base + QLatin1Char('x') : base);
        QCoreApplication::processEvents();
        layers += renderers.layers(*c.model).size();
    }
    c.inspector->endTyping();
    benchmark::DoNotOptimize(layers);
    if (typedText(c).text != (step % 2 ? base + QLatin1Char('x') : base))
        state.SkipWithError("the typed text was not stored");
}
BENCHMARK(keystroke)->Unit(benchmark::kMillisecond);

void replacingText(benchmark::State& state) {
    const Case* c = readyCase(state);
    if (!c)
        return;
    const VideoTextOverlay text = typedText(*c);
    int step = 0;
    for (auto _ : state) {
        ++step;
        VideoTextOverlay replaced = VideoTextColorEditing::replacingText(
            text, step % 2 ? text.text + QLatin1Char('x') : text.text);
        benchmark::DoNotOptimize(replaced);
    }
}
BENCHMARK(replacingText)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::EditorCase<Case>::release();
    return 0;
}
