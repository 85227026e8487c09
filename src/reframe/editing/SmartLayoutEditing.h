#pragma once

#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CancellationToken.h"
#include "platform/CowVector.h"
#include "platform/ObservableObject.h"
#include "reframe/SmartLayout.h"
#include "reframe/SmartSceneAnalyzer.h"
#include "reframe/editing/ReframeJob.h"
#include "reframe/editing/SmartTrackingLossInterval.h"
#include "reframe/editing/VerticalTrackingContext.h"
#include "reframe/editing/VerticalTrackingScope.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

class EditorViewModel;
class VerticalTrackingEditing;
class VerticalReframeEditing;
struct VerticalReframe;

// The smart layout's long jobs and its scenes, as a part of the editor model: finding the people on
// the scene's start frame as hero panels and tracking them, and the commands on the scenes of the
// selection's smart layout. One smart-layout job runs at a time (job "smartLayout", flag
// `isPreparingSmartLayout`, which makes the editor busy); it shows progress with
// cancelSmartLayout(), drops a stale result silently, ends a failure in one alert and commits one
// undo step. It also keeps the intervals in which smart panels lost their subject, recomputed on
// every store of the plan. Outcomes that are not errors go to the vertical editing's
// `smartLayoutNotice`. GUI thread only.
class SmartLayoutEditing : public EditorComponent {
public:
    static inline const QString jobSlot = QStringLiteral("smartLayout");
    static inline const QString analysingText =
        QStringLiteral("Анализирую смены сцен и раскладки…");
    static inline const QString analysisFailureTitle =
        QStringLiteral("Не удалось разобрать смены сцен");
    static inline const QString findingText = QStringLiteral("Ищу людей в стартовом кадре…");
    static inline const QString trackingText = QStringLiteral("Отслеживаю героев…");
    static inline const QString findingFailureTitle = QStringLiteral("Не удалось найти героев");
    static inline const QString trackingFailureTitle =
        QStringLiteral("Не удалось отследить героев");
    static inline const QString nobodyNotice =
        QStringLiteral("Люди не найдены. Выберите объект отдельно в нужном блоке.");
    static inline const QString noHeroNotice =
        QStringLiteral("Сначала найдите героев или выберите объект через кнопку отслеживания в "
                       "нужном блоке.");
    static inline const QString startChangedNotice =
        QStringLiteral("Начальный кадр изменился. Выберите объект отдельно в нужном блоке или "
                       "повторите поиск героев.");
    static inline const QString shortSpanNotice =
        QStringLiteral("До следующего ручного ключа нужен участок не короче ¼ секунды.");
    static inline const QString trackedNotice =
        QStringLiteral("Траектории готовы. Ручные ключи и остальные сцены сохранены.");
    static inline const QString splitLimitNotice =
        QStringLiteral("Достигнут лимит данных траекторий. Сократите диапазон перед дальнейшим "
                       "разбиением.");
    static inline const QString clearedNotice =
        QStringLiteral("Раскладка применена на весь диапазон. Пересчитайте траектории для "
                       "нового диапазона перед экспортом.");
    static inline const QString deletedNotice =
        QStringLiteral("Выбранная сцена удалена. Её интервал присоединён к соседней сцене.");
    static inline const QString grownSceneNote =
        QStringLiteral("Сцена расширена после удаления соседней. Проверьте кадрирование.");

    // Divides a stretch into scenes (blocks; called on a worker).
    using AnalyzeScenes = std::function<SmartLayout(const SmartSceneAnalyzer::Request& request,
                                                    const SmartSceneAnalyzer::Progress& onProgress,
                                                    const CancellationTokenPtr& token)>;

    SmartLayoutEditing(EditorContext& context, VerticalReframeEditing& vertical,
                       VerticalTrackingEditing& tracking);

    // A smart-layout job runs.
    Published<bool, SmartLayoutEditing> isPreparingSmartLayout;

    // --- Tracking losses --------------------------------------------------------------------
    // One interval per scene (or per layout without scenes) of the plan, clipped to its montage
    // pieces, sorted by start.
    const std::vector<SmartTrackingLossInterval>& smartLossIntervals() const { return losses; }
    // The panels that lost their subject at the editing time.
    std::set<QUuid> smartTrackingLostIDs() const;
    void refreshSmartTrackingLosses();

    // --- Heroes -----------------------------------------------------------------------------
    // People on the start frame of the scene at the editing time become its hero panels, left
    // to right, after its webcam panels (six panels at most).
    void findSmartSubjects();
    // Tracks every hero panel from the scene's start up to its next manual key.
    void trackSmartSubjects();
    void cancelSmartLayout();

    // --- The smart-layout job, which the panel crop session runs too ---------------------------
    // Supersedes the job: a new id, the flag, the progress and its text.
    QUuid beginSmartJob(const QString& text);
    // Runs the job's work in the slot.
    void startSmartJob(JobRegistry::Body body);
    bool isCurrentSmartJob(const QUuid& id) const { return job.names(id); }
    // The job's end: the flag goes down while the id still names it.
    void endSmartJob(const QUuid& id);

    // --- Scenes -----------------------------------------------------------------------------
    // Analyses IN–OUT into proposed scenes and replaces the plan by a two-halves plan over
    // IN–OUT whose smart layout holds them.
    void analyzeSmartScenes();
    // The scene analysis the job runs (none: the program's analyser, observing the video with
    // OpenCV and tracking heroes with the person service).
    void setSceneAnalysis(AnalyzeScenes analysis);
    // Opens the 9:16 section on the scene and moves the playhead to its start (kept in IN–OUT);
    // with `expectedStart` only a scene starting there (within 1 µs) matches.
    void selectSmartScene(const QUuid& id, std::optional<double> expectedStart = std::nullopt);
    void confirmSmartScene(const QUuid& id);
    void splitSmartSceneAtCursor();
    // One layout, the one in force at the editing time, for the whole range.
    void clearSmartScenes();
    // The scene being edited goes; its neighbour takes over its interval.
    void deleteSelectedSmartScene();

    // --- EditorComponent ------------------------------------------------------------------
    void clearDocument() override;

private:
    struct HeroJob {
        std::size_t index;
        SmartPanel panel;
        double start;
        double end;
    };

    EditorViewModel& model() const { return context.document; }
    VerticalReframeEditing& vertical() const { return verticalEditing; }
    void collectLosses(const VerticalReframe& plan, double start, double end);
    void alertIfCurrent(const QUuid& id, const QString& title, const std::exception& error);
    // Stores the scope's plan with `layout` as its smart layout, as one undo step; throws when
    // it cannot be written back into the selection's plan.
    void storeSmartLayout(const VerticalTrackingScope& scope, const VerticalTrackingContext& taken,
                          SmartLayout layout);
    // The selection's smart layout, when its plan has one.
    std::optional<SmartLayout> selectionSmartLayout() const;
    // Stores the selection plan's two halves with `layout` as their smart layout.
    void setSelectionSmartLayout(const SmartLayout& layout);

    // What an analysis must still find when it ends, or its result is dropped.
    struct AnalysisOrigin;
    // The analyser of the program, over the person service (GUI thread).
    AnalyzeScenes defaultSceneAnalysis() const;
    QCoro::Task<void> runAnalysis(QUuid id, AnalysisOrigin origin,
                                  SmartSceneAnalyzer::Request request, CancellationTokenPtr token);
    QCoro::Task<void> runFinding(QUuid id, VerticalTrackingScope scope,
                                 VerticalTrackingContext taken, SmartLayout layout, double start,
                                 CancellationTokenPtr token);
    QCoro::Task<void> runTracking(QUuid id, VerticalTrackingScope scope,
                                  VerticalTrackingContext taken, SmartLayout layout,
                                  SmartLayout inForce, std::vector<HeroJob> heroes, double start,
                                  CancellationTokenPtr token);

    EditorContext& context;
    VerticalReframeEditing& verticalEditing;
    VerticalTrackingEditing& trackingEditing;
    ReframeJob job;
    std::vector<SmartTrackingLossInterval> losses;
    AnalyzeScenes sceneAnalysis;
};

} // namespace morvane
