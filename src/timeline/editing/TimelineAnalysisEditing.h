#pragma once

#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "platform/CancellationToken.h"
#include "platform/ObservableObject.h"
#include "render/BaseTimelineAnalysisProof.h"
#include "timeline/BaseTimeline.h"
#include "tools/MediaTools.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace morvane {

class EditorViewModel;

// The analysis copy of an edited main track as a part of the editor model
// (`editor.timelineAnalysis()`): the one flattened movie of the montage that frame analyses read
// while the track is edited, with the proof of the input files it was made from. A frame-reading
// command first calls prepareTimelineAnalysisThen(); while the track is the untouched source or
// the stored copy still fits, the command goes on at once and reads trackingVideoURL(); otherwise
// one job (slot "timelineAnalysis", flag `isPreparingTimelineAnalysis`, which makes the editor
// busy) writes the copy and runs the command again when it is stored. The copy, its plan and its
// proof are set and cleared together. GUI thread only.
class TimelineAnalysisEditing : public EditorComponent {
public:
    static inline const QString jobSlot = QStringLiteral("timelineAnalysis");
    static inline const QString preparingText =
        QStringLiteral("Готовлю кадры монтажа для анализа…");
    static inline const QString failureTitle =
        QStringLiteral("Не удалось подготовить анализ монтажа");

    explicit TimelineAnalysisEditing(EditorContext& context);

    Published<bool, TimelineAnalysisEditing> isPreparingTimelineAnalysis;

    // False: the command goes on now (the editor is busy and the command's own guard refuses,
    // the track is missing or untouched, no player file, or the stored copy fits). True: the
    // command stops; either a preparation started and `then` runs once the copy is stored, or
    // the input files could not be identified and an alert shows.
    bool prepareTimelineAnalysisThen(std::function<void()> then);
    // Supersedes the running preparation; the operation text and progress stay as they are.
    void cancelTimelineAnalysis();
    // Drops the stored copy when the track's media or an input file changed since it was made
    // (the file stays in the work folder).
    void invalidateChangedTimelineAnalysisSources();
    // A span was renamed: a copy made for `before` now stands for `after` too.
    void spanRenamed(const BaseTimeline& before, const BaseTimeline& after);

    // The file frame analyses read: the player's file for a missing or untouched track, the
    // stored copy while it shows the track's media, otherwise none.
    std::optional<QString> trackingVideoURL() const;

    const std::optional<QString>& timelineAnalysisURL() const { return url; }
    const std::optional<BaseTimeline>& timelineAnalysisPlan() const { return plan; }
    const std::optional<BaseTimelineAnalysisProof>& timelineAnalysisProof() const { return proof; }

    // --- EditorComponent ------------------------------------------------------------------
    void clearDocument() override;
    QStringList checkInvariants() const override;

private:
    // What a preparation works on, copied when it starts.
    struct Preparation {
        QUuid job;
        QString source;
        BaseTimeline timeline;
        BaseTimelineAnalysisProof proof;
        MediaTools tools;
        QString directory;
        std::function<void()> then;
    };

    EditorViewModel& model() const { return context.document; }
    bool isValidFor(const BaseTimeline& timeline, const BaseTimelineAnalysisProof& captured) const;
    void clearCopy();
    QCoro::Task<void> run(Preparation preparation, CancellationTokenPtr token);
    // Stores the finished copy when the document still wants it; false when it was dropped.
    bool store(const Preparation& preparation, const QString& copy);
    void alert(const QString& message);

    EditorContext& context;
    QUuid job = QUuid::createUuid();
    std::optional<QString> url;
    std::optional<BaseTimeline> plan;
    std::optional<BaseTimelineAnalysisProof> proof;
};

} // namespace morvane
