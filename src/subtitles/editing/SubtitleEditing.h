#pragma once

#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "platform/CancellationToken.h"
#include "platform/ObservableObject.h"
#include "subtitles/SubtitleTrack.h"
#include "subtitles/editing/SubtitleRecognitionEngine.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>

namespace morvane {

class EditorViewModel;
class SpeechRuntimeEditing;

// The subtitles of the live selection as a part of the editor model
// (`editor.component<SubtitleEditing>()`): the selection's track, the cue and block open in the
// typography inspector, the editor sheet's flag, and speech recognition of IN–OUT into the track.
// GUI thread only. The track is the live copy of the selected fragment's; it is saved with the
// project, undone and redone with the document, and copied into the selected fragment whenever
// the selection is written back.
//
// Commands (registered as "generateSubtitles" and "cancelSubtitles"; the editor sheet's flag is
// the registry's showsSubtitleEditor):
//   generateSubtitles      recognises IN–OUT as one cancellable job; refused quietly unless
//                          canGenerateSubtitles. The result is stored as one undo step only when
//                          the document, source, main track, fragment, range and stream are
//                          still those it was started for; otherwise it is dropped silently.
//                          On success the subtitle editor sheet opens.
//   cancelSubtitles        stops recognition and the model's preparation
class SubtitleEditing : public EditorComponent {
public:
    static inline const QString recognitionSlot = QStringLiteral("subtitles");

    explicit SubtitleEditing(EditorContext& context);

    // --- Injected -----------------------------------------------------------------------
    SubtitleRecognitionEngine subtitleRecognition = SubtitleRecognitionEngine::live();
    // Opens the transcript editor after a recognition started for it; set by the transcript
    // feature.
    std::function<void()> openTranscriptEditor;

    // --- Published state ---------------------------------------------------------------
    // The subtitle track of the live selection.
    Published<std::optional<SubtitleTrack>> selectionSubtitles;
    // The cue whose word blocks the typography inspector shows, and its selected block.
    Published<std::optional<QUuid>> subtitleTypographyCueID;
    Published<std::optional<QUuid>> subtitleTypographyBlockID;
    // A recognition job runs (a job of the editor: the editor works meanwhile).
    Published<bool> isTranscribing;
    // The subtitle editor sheet is shown (a modal window: the editor is busy meanwhile).
    Published<bool> showsSubtitleEditor;

    // --- Commands -----------------------------------------------------------------------
    // A source with a chosen audio stream, ffmpeg and a ready speech runtime, no runtime
    // look-up, OUT after IN and no job running.
    bool canRegenerateTranscript() const;
    bool canGenerateSubtitles() const;
    // With `openTranscript` a successful recognition opens the transcript editor instead of the
    // subtitle editor sheet.
    void generateSubtitles(bool openTranscript = false);
    void cancelSubtitles();

    // --- The model's hooks --------------------------------------------------------------
    void clearDocument() override;
    std::shared_ptr<const EditSlice> editSlice() const override;
    void restoreEditSlice(const EditSlice& slice) override;
    QStringList checkInvariants() const override;
    void loadSelection(const EffectRecords& records) override;
    void writeSelection(EffectRecords& records) const override;
    void resetSelection() override;

private:
    // What a recognition job was started for; its result is kept only while all of it holds.
    struct Origin {
        QUuid job;
        QUuid load;
        QString source;
        QString sourceIdentity;
        std::optional<QUuid> segment;
        std::optional<BaseTimeline> timeline;
        double start = 0;
        double end = 0;
        std::int64_t audioStreamIndex = 0;
        bool openTranscript = false;
    };

    EditorViewModel& model() { return context.document; }
    const EditorViewModel& model() const { return context.document; }

    void setSelectionSubtitles(std::optional<SubtitleTrack> track);
    SpeechRuntimeEditing& speech() const;
    // The speech runtime recognition runs with: the one the speech set-up chose.
    std::optional<QString> speechRuntime() const;
    bool isCurrent(const QUuid& job) const { return subtitleJobID == job; }
    bool originHolds(const Origin& origin) const;
    void commit(SubtitleTrack track, const Origin& origin);
    SubtitleRecognitionEngine::Progress progressReporter(const QUuid& job);

    QCoro::Task<void> runRecognition(SubtitleRecognitionRequest request, Origin origin,
                                     CancellationTokenPtr token);

    EditorContext& context;
    // The current recognition job; a job whose identity no longer matches is stale and changes
    // nothing.
    QUuid subtitleJobID = QUuid::createUuid();
};

} // namespace morvane
