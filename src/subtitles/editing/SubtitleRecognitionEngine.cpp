/*
 * Connects the recognition entry to the speech runtime: the request is first resolved to a file
 * and stream, then the transcriber reads the range from it. A missing runtime or ffmpeg ends the
 * task before any sound is prepared.
 */
#include "subtitles/editing/SubtitleRecognitionEngine.h"
#include "speech/SpeechRuntime.h"

#include "core/MorvaneError.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/SubtitleTranscriber.h"

namespace morvane {

namespace {

const QString noRuntimeMessage = QStringLiteral("Сначала скачайте модель распознавания речи.");
const QString ffmpegName = QStringLiteral("ffmpeg");

QCoro::Task<SubtitleTrack> recognizeLive(SubtitleRecognitionRequest request,
                                         SubtitleRecognitionEngine::Progress onProgress,
                                         CancellationTokenPtr token) {
    if (!request.runtime)
        throw SubtitleError(noRuntimeMessage);
    if (!request.tools.ffmpeg)
        throw MorvaneError::missingTool(ffmpegName);
    // The request is held by value in this coroutine's frame, because audioInput keeps using it
    // through its this pointer while suspended.
    QCoro::Task<SubtitleRecognitionRequest::AudioInput> reading = request.audioInput(token);
    const SubtitleRecognitionRequest::AudioInput input = co_await std::move(reading);
    QCoro::Task<SubtitleTrack> transcribing = SubtitleTranscriber::transcribe(
        input.path, *request.tools.ffmpeg, *request.runtime, request.start, request.end,
        input.streamIndex, std::move(onProgress), token);
    SubtitleTrack track = co_await std::move(transcribing);
    // For an edited track the transcriber was given stream 0 of the soundtrack, so the source's
    // own index, say 2, is put back here.
    track.audioStreamIndex = request.audioStreamIndex;
    co_return track;
}

} // namespace

SubtitleRecognitionEngine SubtitleRecognitionEngine::live() {
    return {
        .isReady =
            [](const std::optional<QString>& runtime) {
                return runtime && SpeechRuntime::runtimeReady(*runtime) &&
                       SpeechRuntime::modelsReady();
            },
        .recognize = recognizeLive,
    };
}

} // namespace morvane
