#include "subtitles/editing/SubtitleRecognitionRequest.h"

#include "core/MorvaneError.h"
#include "subtitles/SubtitleError.h"

namespace morvane {

namespace {

const QString editedTrackMessage = QStringLiteral(
    "Распознавание речи смонтированной основной дорожки пока недоступно: выберите диапазон "
    "исходного видео без правок.");

} // namespace

QCoro::Task<SubtitleRecognitionRequest::AudioInput>
SubtitleRecognitionRequest::audioInput(CancellationTokenPtr token) const {
    if (!timeline || timeline->isIdentity())
        co_return AudioInput{source, audioStreamIndex};
    const std::optional<BaseTimeline> extended = timeline->extendingWithBlack(end);
    if (!extended)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    token->checkCancellation();
    // The soundtrack of an edited main track is not made by this build yet.
    throw SubtitleError(editedTrackMessage);
}

} // namespace morvane
