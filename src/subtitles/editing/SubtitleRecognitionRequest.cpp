/*
 * Resolves a request to one file and stream, rendering a soundtrack only when the edit list really
 * changes the source.
 */
#include "subtitles/editing/SubtitleRecognitionRequest.h"

#include "core/MorvaneError.h"
#include "render/BaseTimelineService.h"

namespace morvane {

QCoro::Task<SubtitleRecognitionRequest::AudioInput>
SubtitleRecognitionRequest::audioInput(CancellationTokenPtr token) const {
    if (!timeline || timeline->isIdentity())
        co_return AudioInput{source, audioStreamIndex};
    const std::optional<BaseTimeline> extended = timeline->extendingWithBlack(end);
    if (!extended)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    const QString soundtrack = co_await BaseTimelineService::audioReference(
        source, *extended, static_cast<int>(audioStreamIndex), tools, cacheDirectory, token);
    // A cancellation that arrived while the soundtrack was being made ends in an error here, not
    // in a result.
    token->checkCancellation();
    co_return AudioInput{soundtrack, 0};
}

} // namespace morvane
