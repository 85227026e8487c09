#include "subtitles/editing/SubtitleEditing.h"

#include "editor/EditSliceOf.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "speech/editing/SpeechRuntimeEditing.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/SubtitleTranscriber.h"
#include "tracking/TrackingReprojection.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

using SubtitleSlice = EditSliceOf<std::optional<SubtitleTrack>>;

const QString failureTitle = QStringLiteral("Речь не распознана");
const QString cancelledText = QStringLiteral("Распознавание отменено");
const QString mismatchMessage = QStringLiteral("Распознавание вернуло неподходящие таймкоды.");

std::optional<QString> identityOf(const QString& path) {
    try {
        return TrackingReprojection::sourceIdentity(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

SubtitleEditing::SubtitleEditing(EditorContext& editorContext)
    : selectionSubtitles(&editorContext.notifications, Topic::document),
      subtitleTypographyCueID(&editorContext.notifications, Topic::selection),
      subtitleTypographyBlockID(&editorContext.notifications, Topic::selection),
      isTranscribing(&editorContext.notifications, Topic::jobs, false),
      showsSubtitleEditor(&editorContext.notifications, Topic::selection, false),
      context(editorContext) {
    context.activity.add(EditorActivity::Kind::job, QStringLiteral("isTranscribing"),
                         [this] { return isTranscribing.get(); });
    context.activity.add(EditorActivity::Kind::modal, QStringLiteral("showsSubtitleEditor"),
                         [this] { return showsSubtitleEditor.get(); });
    context.commands.add({QStringLiteral("generateSubtitles"),
                          QStringLiteral("Распознать IN–OUT"),
                          {},
                          [this] { return canGenerateSubtitles(); },
                          [this] { generateSubtitles(); }});
    context.commands.add(
        {QStringLiteral("cancelSubtitles"),
         QStringLiteral("Отмена"),
         {},
         [this] { return isTranscribing.get() || speech().isDownloadingSubtitleModel; },
         [this] { cancelSubtitles(); }});
    context.commands.showsSubtitleEditor = [this] { return showsSubtitleEditor.get(); };
}

// ---------------------------------------------------------------------------------------------
// Selection state

void SubtitleEditing::setSelectionSubtitles(std::optional<SubtitleTrack> track) {
    selectionSubtitles = std::move(track);
}

void SubtitleEditing::loadSelection(const EffectRecords& records) {
    setSelectionSubtitles(records.subtitles);
}

void SubtitleEditing::writeSelection(EffectRecords& records) const {
    records.subtitles = selectionSubtitles;
}

void SubtitleEditing::resetSelection() {
    setSelectionSubtitles(std::nullopt);
}

std::shared_ptr<const EditSlice> SubtitleEditing::editSlice() const {
    return std::make_shared<SubtitleSlice>(selectionSubtitles);
}

void SubtitleEditing::restoreEditSlice(const EditSlice& slice) {
    if (const auto* own = dynamic_cast<const SubtitleSlice*>(&slice))
        setSelectionSubtitles(own->value);
}

void SubtitleEditing::clearDocument() {
    subtitleTypographyCueID = std::nullopt;
    subtitleTypographyBlockID = std::nullopt;
    subtitleJobID = QUuid::createUuid();
    context.jobs.cancel(recognitionSlot);
    setSelectionSubtitles(std::nullopt);
    showsSubtitleEditor = false;
    isTranscribing = false;
}

QStringList SubtitleEditing::checkInvariants() const {
    QStringList broken;
    if (selectionSubtitles->has_value() && !selectionSubtitles.get()->isValid())
        broken << QStringLiteral("the selection's subtitle track is valid");
    if (isTranscribing && !context.jobs.isRunning(recognitionSlot))
        broken << QStringLiteral("a recognition job runs while transcribing");
    return broken;
}

// ---------------------------------------------------------------------------------------------
// Recognition

SpeechRuntimeEditing& SubtitleEditing::speech() const {
    return model().component<SpeechRuntimeEditing>();
}

std::optional<QString> SubtitleEditing::speechRuntime() const {
    return speech().gigaRuntimeURL;
}

bool SubtitleEditing::canRegenerateTranscript() const {
    const EditorViewModel& editor = model();
    return editor.sourceURL->has_value() && editor.selectedAudioStreamIndex->has_value() &&
           editor.tools->ffmpeg && subtitleRecognition.isReady(speechRuntime()) &&
           !speech().isDiscoveringGigaAM && editor.outPoint > editor.inPoint && !editor.isWorking();
}

bool SubtitleEditing::canGenerateSubtitles() const {
    return canRegenerateTranscript() && !model().isBusy();
}

void SubtitleEditing::generateSubtitles(bool openTranscript) {
    EditorViewModel& editor = model();
    if (!canGenerateSubtitles())
        return;
    const std::optional<QString> source = editor.sourceURL;
    const std::optional<QString> ffmpeg = editor.tools->ffmpeg;
    const std::optional<int> stream = editor.selectedAudioStreamIndex;
    if (!source || !ffmpeg || !stream)
        return;
    const std::optional<QString> identity = identityOf(*source);
    if (!identity)
        return;

    const Origin origin{
        .job = QUuid::createUuid(),
        .load = editor.loadIdentifier(),
        .source = *source,
        .sourceIdentity = *identity,
        .segment = editor.selectedSegmentID,
        .timeline = editor.baseTimeline,
        .start = editor.inPoint,
        .end = editor.outPoint,
        .audioStreamIndex = *stream,
        .openTranscript = openTranscript,
    };
    SubtitleRecognitionRequest request{
        .source = *source,
        .timeline = editor.baseTimeline,
        .start = editor.inPoint,
        .end = editor.outPoint,
        .audioStreamIndex = *stream,
        .tools = editor.tools,
        .runtime = speechRuntime(),
        .cacheDirectory = editor.videoAudioCacheDirectory(),
    };

    context.jobs.cancel(recognitionSlot);
    subtitleJobID = origin.job;
    editor.transport().pauseTransport(false);
    isTranscribing = true;
    editor.progress = 0.0;
    editor.operationText = QStringLiteral("Распознаю речь…");
    context.jobs.start(recognitionSlot,
                       [this, request = std::move(request), origin](CancellationTokenPtr token) {
                           return runRecognition(request, origin, std::move(token));
                       });
}

void SubtitleEditing::cancelSubtitles() {
    subtitleJobID = QUuid::createUuid();
    context.jobs.cancel(recognitionSlot);
    isTranscribing = false;
    model().operationText = cancelledText;
    speech().cancelSubtitleModel();
}

SubtitleRecognitionEngine::Progress SubtitleEditing::progressReporter(const QUuid& job) {
    // Called on any thread: the value is applied by a call on the model's thread, which is
    // dropped with the model.
    QPointer<ObservableObject> owner(&context.notifications);
    return [this, owner, job](double value) {
        QMetaObject::invokeMethod(
            owner,
            [this, owner, job, value] {
                if (!owner || !isCurrent(job) || !isTranscribing || !std::isfinite(value))
                    return;
                EditorViewModel& editor = model();
                editor.progress = std::max(editor.progress.get(), std::min(value, 1.0));
            },
            Qt::QueuedConnection);
    };
}

bool SubtitleEditing::originHolds(const Origin& origin) const {
    const EditorViewModel& editor = model();
    return isCurrent(origin.job) && editor.loadIdentifier() == origin.load &&
           editor.sourceURL.get() == origin.source &&
           identityOf(origin.source) == origin.sourceIdentity &&
           editor.baseTimeline.get() == origin.timeline &&
           editor.selectedSegmentID.get() == origin.segment && editor.inPoint == origin.start &&
           editor.outPoint == origin.end && editor.selectedAudioStreamIndex->has_value() &&
           *editor.selectedAudioStreamIndex.get() == origin.audioStreamIndex;
}

void SubtitleEditing::commit(SubtitleTrack track, const Origin& origin) {
    EditorViewModel& editor = model();
    const double sourceDuration =
        editor.mediaInfo->has_value() ? editor.mediaInfo.get()->duration : editor.duration();
    track.wordTimingContext = SubtitleWordTimingContext{
        .sourceIdentity = origin.sourceIdentity,
        .clockIdentity = TrackingReprojection::clockIdentity(origin.timeline, sourceDuration),
        .audioStreamIndex = origin.audioStreamIndex,
    };
    if (const std::optional<SubtitleTrack>& previous = selectionSubtitles.get()) {
        track.style = previous->style;
        track.burnIn = previous->burnIn;
    }
    const std::size_t count = track.cues.size();
    editor.recordEdit();
    setSelectionSubtitles(std::move(track));
    editor.syncSelectedSegment();
    editor.progress = 1.0;
    editor.operationText = QStringLiteral("Распознано реплик: ") + QString::number(count);
    if (origin.openTranscript && openTranscriptEditor)
        openTranscriptEditor();
    else
        showsSubtitleEditor = true;
}

QCoro::Task<void> SubtitleEditing::runRecognition(SubtitleRecognitionRequest request, Origin origin,
                                                  CancellationTokenPtr token) {
    // A cancelled job wakes after the model may be gone: it touches nothing then.
    const QPointer<ObservableObject> owner(&context.notifications);
    try {
        QCoro::Task<SubtitleTrack> recognizing =
            subtitleRecognition.recognize(request, progressReporter(origin.job), token);
        SubtitleTrack track = co_await std::move(recognizing);
        token->checkCancellation();
        if (owner && originHolds(origin)) {
            if (!track.isValid() || track.start != origin.start || track.end != origin.end ||
                track.audioStreamIndex != origin.audioStreamIndex)
                throw SubtitleError(mismatchMessage);
            commit(std::move(track), origin);
        }
    } catch (const CancelledError&) {
        if (owner && isCurrent(origin.job))
            model().operationText = cancelledText;
    } catch (const std::exception& error) {
        if (owner && isCurrent(origin.job) && !token->isCancelled())
            model().alert = UserAlert(failureTitle, describeError(error));
    }
    if (owner && isCurrent(origin.job))
        isTranscribing = false;
}

} // namespace morvane
