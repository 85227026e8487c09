#pragma once

#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "platform/CancellationToken.h"
#include "platform/ObservableObject.h"
#include "subtitles/SubtitleTrack.h"
#include "subtitles/editing/SubtitleRecognitionEngine.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>

namespace morvane {

class EditorViewModel;
class SpeechRuntimeEditing;
class VideoSpeedEditing;
struct VideoTextOverlay;

// The subtitles of the live selection as a part of the editor model: the selection's track, the cue
// and block open in the typography inspector, the editor sheet's flag, and speech recognition of
// IN–OUT into the track. GUI thread only. The track is the live copy of the selected fragment's; it
// is saved with the project, undone and redone with the document, and copied into the selected
// fragment whenever the selection is written back.
//
// Commands (registered as "generateSubtitles" and "cancelSubtitles"; the editor sheet's flag is
// the registry's showsSubtitleEditor):
//   generateSubtitles      recognises IN–OUT as one cancellable job; refused quietly unless
//                          canGenerateSubtitles. The result is stored as one undo step only when
//                          the document, source, main track, fragment, range and stream are
//                          still those it was started for; otherwise it is dropped silently.
//                          On success the subtitle editor sheet opens.
//   cancelSubtitles        stops recognition and the model's preparation
//   setSubtitleTrack       the one way a track is stored: nothing while a job runs or for an equal
//                          track; an invalid track or one past the video's end alerts
//                          "Некорректные субтитры" and stores nothing; otherwise one undo step
//                          (none inside a style gesture) and the selected fragment follows.
//                          Every command below builds its track and ends here; without a track
//                          they do nothing.
//   setSubtitleStyle, setSubtitleBurnIn       replace the style, the burn-in choice
//   begin/endSubtitleStyleDrag                a gesture (a size scrub, a block drag) is one step
//   beginSubtitleTypographyDrag               stops playback, then opens the gesture
//   editSubtitleTypography(cue)               opens the cue's word blocks (made on first use,
//                          one per display word) in the subtitles inspector and selects the
//                          first; closes the editor sheet and other editing; not for sound only
//   editedSubtitleCue      the cue open there, while the inspector shows subtitles
//   updateSubtitleTypography(cue, change), updateSubtitleBlock(block, cue, change),
//   updateSubtitleBlockGeometry(overlay, cue)   change one cue's blocks
//   selectSubtitleBlock(block, seek)          selects a block of the open cue, optionally
//                          moving the playhead into it
//   mergeSubtitleBlocks(blocks, cue)          merges contiguous selected blocks (false: refused)
//   finishSubtitleTypography                  closes the blocks
//   updateSubtitleCue(cue, text, start, end)  a typed edit; false, quietly, for times that do
//                          not read or an invalid result
//   removeSubtitleCue(cue), addSubtitleCue    one line out; one line at the playhead's free space
//   canExportSubtitles, presentSubtitleExport, exportSubtitles(path)   SRT of IN–OUT as a file
//                          of its own: into the default output folder under a free name, else
//                          where the save panel says
class SubtitleEditing : public EditorComponent {
public:
    static inline const QString recognitionSlot = QStringLiteral("subtitles");

    // The speed effects' component is built after this one: `speed` finds it when an SRT file
    // is written, whose times follow the retimed output.
    SubtitleEditing(EditorContext& context, SpeechRuntimeEditing& speech,
                    std::function<const VideoSpeedEditing&()> speed);

    // --- Injected -----------------------------------------------------------------------
    SubtitleRecognitionEngine subtitleRecognition = SubtitleRecognitionEngine::live();
    // Opens the transcript editor after a recognition started for it; set by the transcript
    // feature.
    std::function<void()> openTranscriptEditor;

    // --- Published state ---------------------------------------------------------------
    // The cue whose word blocks the typography inspector shows, and its selected block.
    Published<std::optional<QUuid>, SubtitleEditing> subtitleTypographyCueID;
    Published<std::optional<QUuid>, SubtitleEditing> subtitleTypographyBlockID;
    // A recognition job runs (a job of the editor: the editor works meanwhile).
    Published<bool, SubtitleEditing> isTranscribing;
    // The subtitle editor sheet is shown (a modal window: the editor is busy meanwhile).
    Published<bool, SubtitleEditing> showsSubtitleEditor;

    // --- Commands -----------------------------------------------------------------------
    // A source with a chosen audio stream, ffmpeg and a ready speech runtime, no runtime
    // look-up, OUT after IN and no job running.
    bool canRegenerateTranscript() const;
    bool canGenerateSubtitles() const;
    // Why canGenerateSubtitles is false, as a Russian sentence for the user; none when it is
    // true.
    std::optional<QString> subtitleGenerationBlocker() const;
    // With `openTranscript` a successful recognition opens the transcript editor instead of the
    // subtitle editor sheet.
    void generateSubtitles(bool openTranscript = false);
    void cancelSubtitles();

    void setSubtitleTrack(std::optional<SubtitleTrack> track);
    // Shows or closes the subtitle editor sheet.
    void openSubtitleEditor();
    void closeSubtitleEditor();
    // The subtitle track of the live selection.
    const std::optional<SubtitleTrack>& selectionSubtitles() const;
    // Stores the live selection's track as it is: no check, no undo step.
    void setSelectionSubtitles(std::optional<SubtitleTrack> track);
    void setSubtitleStyle(const SubtitleStyle& style);
    void setSubtitleBurnIn(bool value);
    void beginSubtitleStyleDrag();
    void endSubtitleStyleDrag();
    void beginSubtitleTypographyDrag();
    bool draggingSubtitleStyle() const { return isDraggingSubtitleStyle; }

    void editSubtitleTypography(const QUuid& cue);
    std::optional<SubtitleCue> editedSubtitleCue() const;
    using TypographyChange =
        std::function<std::optional<SubtitleTypography>(const std::optional<SubtitleTypography>&)>;
    void updateSubtitleTypography(const QUuid& cue, const TypographyChange& change);
    void selectSubtitleBlock(const QUuid& block, bool seek);
    bool mergeSubtitleBlocks(const QSet<QUuid>& blocks, const QUuid& cue);
    void updateSubtitleBlock(const QUuid& block, const QUuid& cue,
                             const std::function<void(SubtitleBlock&)>& change);
    void updateSubtitleBlockGeometry(const VideoTextOverlay& overlay, const QUuid& cue);
    void finishSubtitleTypography();

    bool updateSubtitleCue(const QUuid& cue, const QString& text, const QString& start,
                           const QString& end);
    void removeSubtitleCue(const QUuid& cue);
    void addSubtitleCue();

    bool canExportSubtitles() const;
    void presentSubtitleExport();
    QString selectionExportStem() const;
    void exportSubtitles(const QString& destination);

    // --- The model's hooks --------------------------------------------------------------
    void clearDocument() override;
    QStringList checkInvariants() const override;

private:
    void keepTypographyBlock();
    // Why canRegenerateTranscript is false; none when it is true.
    std::optional<QString> regenerationBlocker() const;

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

    SpeechRuntimeEditing& speech() const { return speechEditing; }
    // The speech runtime recognition runs with: the one the speech set-up chose.
    std::optional<QString> speechRuntime() const;
    bool isCurrent(const QUuid& job) const { return subtitleJobID == job; }
    bool originHolds(const Origin& origin) const;
    void commit(SubtitleTrack track, const Origin& origin);
    SubtitleRecognitionEngine::Progress progressReporter(const QUuid& job);

    QCoro::Task<void> runRecognition(SubtitleRecognitionRequest request, Origin origin,
                                     CancellationTokenPtr token);

    EditorContext& context;
    SpeechRuntimeEditing& speechEditing;
    std::function<const VideoSpeedEditing&()> speedEditing;
    // A style or typography gesture is open: recordEdit records nothing meanwhile.
    bool isDraggingSubtitleStyle = false;
    // The current recognition job; a job whose identity no longer matches is stale and changes
    // nothing.
    QUuid subtitleJobID = QUuid::createUuid();
};

} // namespace morvane
