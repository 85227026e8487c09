#pragma once

#include "core/SubjectBox.h"
#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "platform/CancellationToken.h"
#include "platform/ObservableObject.h"
#include "reframe/SmartPanel.h"
#include "reframe/editing/ReframeJob.h"
#include "reframe/editing/TrackingRequest.h"
#include "reframe/editing/VerticalTrackingScope.h"
#include "reframe/render/PersonTrackingService.h"
#include "reframe/render/TrackingSetup.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace morvane {

class EditorViewModel;
class VerticalReframeEditing;

// Choosing a subject on a frame and tracking it into the selection's 9:16 plan, as a part of the
// editor model: track the scope at the editing
// time from its start, repair the path from the cursor up to the next manual boundary, or set
// one manual key at the cursor, for the plan's own crop or for one smart panel. Each request
// reads the frame at its start from the analysis file, shows the people found on it in the
// subject chooser (`showsTrackingSetup`), and on confirmation tracks the chosen box (job
// "tracking", flag `isTrackingPerson`) or keys its centre, committing one undo step. Both jobs
// show progress with cancelPersonTracking(), drop a stale result silently and end a failure in
// one alert. GUI thread only.
class VerticalTrackingEditing : public EditorComponent {
public:
    static inline const QString preparationSlot = QStringLiteral("trackingSetup");
    static inline const QString trackingSlot = QStringLiteral("tracking");
    static inline const QString preparationFailureTitle =
        QStringLiteral("Не удалось подготовить отслеживание");
    static inline const QString trackingFailureTitle = QStringLiteral("Отслеживание не выполнено");
    static inline const QString manualKeyFailureTitle =
        QStringLiteral("Не удалось сохранить ручной ключ");
    static inline const QString preparingText = QStringLiteral("Открываю кадр выбора объекта…");
    static inline const QString trackingText = QStringLiteral("Отслеживаю объект…");
    static inline const QString repairingText = QStringLiteral("Продолжаю путь от текущего кадра…");
    // The shortest stretch worth tracking, in seconds.
    static constexpr double minimumTrackingSpan = 0.25;

    VerticalTrackingEditing(EditorContext& context, VerticalReframeEditing& vertical);

    // --- Published state --------------------------------------------------------------------
    // The frame and the person boxes the chooser shows.
    Published<std::optional<TrackingSetup>, VerticalTrackingEditing> trackingSetup;
    // The chooser is shown (a modal entry of the editor).
    Published<bool, VerticalTrackingEditing> showsTrackingSetup;
    // The chooser's frame is being read (a job).
    Published<bool, VerticalTrackingEditing> isPreparingTracking;
    // The person tracker runs (a job).
    Published<bool, VerticalTrackingEditing> isTrackingPerson;

    // --- Enable rules -------------------------------------------------------------------------
    bool canConfigureTracking() const;
    bool canContinueTracking() const;
    bool canCorrectVerticalTracking() const;
    // A smart panel (never a webcam panel) can be tracked from the playhead.
    bool canTrackSmartPanel(const QUuid& id) const;

    // --- The pending request ------------------------------------------------------------------
    const std::optional<TrackingRequest>& trackingRequest() const { return request; }
    bool isContinuingTracking() const;
    bool isManualTrackingCorrection() const;
    QString trackingSetupTitle() const;
    // Seconds the pending request analyses (IN–OUT without one).
    double trackingAnalysisDuration() const;

    // --- Commands -------------------------------------------------------------------------------
    // Tracking of the scope from its start, a repair from the cursor, a manual key at the cursor.
    void prepareTrackingSetup();
    void prepareTrackingContinuation();
    void prepareManualTrackingCorrection();
    // The chooser's confirmation with the chosen box (normalised to the frame).
    void startPersonTracking(const SubjectBox& subject);
    void cancelPersonTracking();
    void dismissTrackingSetup();
    // Moves the cursor to the first uncertain time of the plan inside IN–OUT.
    void showTrackingLoss();
    void timelineFocusRequestForCursor();

    // --- One smart panel ----------------------------------------------------------------------
    // From the playhead, or from the start of the panel's scene.
    void prepareSmartPanelTracking(const QUuid& id, bool fromCursor = true);
    void prepareSmartPanelManualCorrection(const QUuid& id);
    void selectSmartPanelManualKey(const QUuid& panelID, const QUuid& keyID);
    void removeSmartPanelManualKey(const QUuid& panelID, const QUuid& keyID);
    void clearSmartPanelManualKeys(const QUuid& panelID);

    // --- Services -------------------------------------------------------------------------------
    // Finds people and tracks subjects; the smart layout's jobs use it too. The default reads
    // people with the system's detector.
    std::shared_ptr<const PersonTrackingService> personTracker() const;
    void setPersonTracker(std::shared_ptr<const PersonTrackingService> service);

    // --- EditorComponent ------------------------------------------------------------------
    void clearDocument() override;

private:
    EditorViewModel& model() const { return context.document; }
    VerticalReframeEditing& vertical() const { return verticalEditing; }
    void prepareTrackingSetup(const VerticalTrackingScope& scope, double from,
                              TrackingRequest::Action action, std::optional<QUuid> panelID);
    // The panel `id` of the layout in force at the editing time, unless it shows a webcam.
    std::optional<SmartPanel> trackablePanel(const QUuid& id) const;
    // The scope at the editing time when its plan has a smart layout.
    std::optional<VerticalTrackingScope> smartScope() const;
    // Throws MorvaneError(invalidRange) on every refusal and changes nothing then.
    void commitVerticalTracking(const std::optional<VerticalReframe>& result,
                                const SubjectBox& subject, const TrackingRequest& request);
    // The panel with its key removed or its keys cleared, stored for the scene in force.
    void
    editSmartPanelKeys(const QUuid& panelID,
                       const std::function<std::optional<SmartPanel>(const SmartPanel&)>& edit);
    QCoro::Task<void> runPreparation(QUuid job, VerticalTrackingContext taken, double at,
                                     CancellationTokenPtr token);
    QCoro::Task<void> runTracking(QUuid job, TrackingRequest taken, SubjectBox subject,
                                  std::int64_t width, std::int64_t height,
                                  CancellationTokenPtr token);

    EditorContext& context;
    VerticalReframeEditing& verticalEditing;
    ReframeJob job;
    std::optional<TrackingRequest> request;
    mutable std::shared_ptr<const PersonTrackingService> service;
};

} // namespace morvane
