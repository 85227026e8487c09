/*
 * Builds an AudioExtractionModel whose outside world is scripted: panels answer from fixture
 * members, and the service functions are replaced by calls that wait until a test succeeds or
 * fails them by number. The constructor installs the hooks, the load helpers bring the model to a
 * loaded state, and the destructor takes everything down in a fixed order. A test sets the answers
 * first, then calls the model, then inspects or settles the recorded call.
 */
#include "AudioExtractionModelFixture.h"

#include "core/MorvaneError.h"
#include "platform/av/NullAudioOutput.h"
#include "support/EventLoop.h"
#include "tools/SourceIdentity.h"

#include <QFile>

namespace morvane::test {

namespace {

// Adapts the scripted call, which answers with an int, to the void task the model expects; the int
// is dropped, while a failure still passes through co_await. Being a function with by-value
// parameters, the coroutine keeps both in its own frame and does not depend on a lambda's captures
// while suspended.
QCoro::Task<void> extractThrough(std::function<QCoro::Task<int>(ExtractCall)> enter,
                                 ExtractCall call) {
    QCoro::Task<int> waiting = enter(std::move(call));
    co_await std::move(waiting);
}

AudioTrack track(int id, int ordinal, const QString& codec, bool isDefault) {
    AudioTrack made;
    made.id = id;
    made.ordinal = ordinal;
    made.codec = codec;
    made.isDefault = isDefault;
    return made;
}

} // namespace

AudioExtractionModelFixture::AudioExtractionModelFixture() {
    // Reads the answer at the time of the call, so a test can change it between two panels; an
    // empty optional is a cancelled panel.
    dialogs.choosePanelFile = [this](const EditorDialogs::FilePanel& panel) {
        openPanels.push_back(panel);
        return openAnswer;
    };
    dialogs.chooseSavePanelFile = [this](const EditorDialogs::SavePanel& panel) {
        savePanels.push_back(panel);
        return saveAnswer;
    };
    model = std::make_unique<AudioExtractionModel>(
        dialogs, [] { return std::make_unique<av::NullAudioOutput>(); });
    model->inspectSource = [enter = probes.entry()](QUrl video, QString, CancellationTokenPtr) {
        return enter(std::move(video));
    };
    // Records all arguments but the tool's path: tests need the callback to report progress and
    // the token to see a cancellation.
    model->extractAudio = [enter = extractions.entry()](
                              AudioExtractionRequest request, QString, QUrl output,
                              std::function<void(double)> onProgress, CancellationTokenPtr token) {
        return extractThrough(enter, {std::move(request), std::move(output), std::move(onProgress),
                                      std::move(token)});
    };
    // Only the stream number is recorded, since that is what the tests compare.
    model->analyzeWaveform = [enter = analyses.entry()](AudioExtractionSource, int stream,
                                                        CancellationTokenPtr) {
        return enter(stream);
    };
    model->buildPreviewComposition = [enter = previews.entry()](QString, int stream) {
        return enter(stream);
    };
    // Returns the current member, so a test can take a tool away after the model was built.
    model->locateTools = [this] { return tools; };
    model->revealFile = [this](const QString& path) { revealed.push_back(path); };
}

AudioExtractionModelFixture::~AudioExtractionModelFixture() {
    // The model goes before the calls are settled, so late answers meet no live model. The event
    // loop then runs briefly while the fixture's members still exist, for work that the settling
    // left behind.
    model.reset();
    probes.settleAll();
    extractions.settleAll();
    analyses.settleAll();
    previews.settleAll();
    runEventsFor(20);
}

QString AudioExtractionModelFixture::videoFile(const QString& name) {
    const QString path = folder.filePath(name);
    QFile file(path);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("video");
    return path;
}

// The identity is taken from the path, so callers create the file with videoFile first. A frame
// duration of 0.04 s is the 25 fps. Track ids count all streams of the file, with the picture as
// 0, while ordinals count the audio alone: id 2 has ordinal 1.
AudioExtractionSource AudioExtractionModelFixture::sourceOf(const QString& path, double duration,
                                                            bool defaultSecond) const {
    MediaInfo info;
    info.duration = duration;
    info.width = 160;
    info.height = 120;
    info.frameDuration = 0.04;
    info.videoStreamIndex = 0;
    info.audioTracks = {track(1, 0, QStringLiteral("aac"), false),
                        track(2, 1, QStringLiteral("mp3"), defaultSecond)};
    return {QUrl::fromLocalFile(path), info, TrackingReprojection::sourceIdentity(path), {}};
}

void AudioExtractionModelFixture::loadAnswered(const QString& path,
                                               const AudioExtractionSource& video) {
    // Taken before the load, so the helper also works for later loads: after one load the count is
    // 1 and the new probe is number 1.
    const std::size_t call = probes.count();
    model->load(path);
    ASSERT_EQ(probes.count(), call + 1);
    probes.succeed(call, video);
    failPreview();
}

void AudioExtractionModelFixture::failPreview() {
    // With no preview yet, count() - 1 would wrap around to a huge index. The assertion leaves
    // only this helper; the test itself goes on.
    ASSERT_GT(previews.count(), 0u);
    previews.fail(previews.count() - 1,
                  std::make_exception_ptr(MorvaneError(MorvaneError::Case::noAudioTrack)));
}

void AudioExtractionModelFixture::loadTalk() {
    // Leaves stream 2 chosen, the range at 0 to 10 s and the preview failed, which is where many
    // tests start.
    const QString path = videoFile(QStringLiteral("talk.mov"));
    loadAnswered(path, sourceOf(path));
}

} // namespace morvane::test
