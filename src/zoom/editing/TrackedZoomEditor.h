#pragma once

#include "core/SubjectBox.h"
#include "platform/CancellationToken.h"
#include "platform/ObservableObject.h"
#include "reframe/render/ObjectTracker.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"
#include "zoom/editing/TrackedZoomSetup.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace morvane {

class EditorViewModel;

// The analysis that makes an auto zoom follow an object, owned by the tracked-zoom controls
// (one per controls view, GUI thread only). It prepares a set-up (the still at the zoom's start,
// a proposed box and every identity the result will depend on), tracks the user's box forward
// through the zoom with the system's object tracker, waits until no gesture is open in the
// editor, and stores the path through setAutoZoomTracking only while the source, the montage,
// the fragment, the 9:16 plan, the inserted files, the zoom and the canvas are still what the
// set-up recorded. It reports only through its four published values and raises no alert.
//
// Both runs are jobs of the model's job registry in one slot. Each run carries the `job` id it
// started with and publishes nothing once cancel(), another prepare or start replaced it;
// destroying the editor cancels its run.
//
// Commands:
//   prepare(model, id, fromCursor)   starts the set-up run (continues the stored path from the
//                                    playhead with fromCursor, when that path still fits)
//   start(model, box)                starts the tracking run from the published set-up
//   cancel()                         ends the current run and clears the state
class TrackedZoomEditor : public ObservableObject {
    Q_OBJECT
public:
    static inline const QString jobSlot = QStringLiteral("trackedZoom");
    static inline const QString blockNotice =
        QStringLiteral("Для слежения используйте весь кадр без вставки «Внутри блока».");
    static inline const QString unavailableFileNotice =
        QStringLiteral("Один из файлов монтажа недоступен. Верните его перед отслеживанием.");
    static inline const QString waitingNotice =
        QStringLiteral("Анализ готов, ожидаю завершения правки…");
    static inline const QString changedNotice =
        QStringLiteral("Монтаж изменён. Повторите отслеживание для текущего кадра.");
    static inline const QString notAppliedNotice =
        QStringLiteral("Не удалось применить путь: монтаж изменён. Повторите отслеживание.");
    static inline const QString trackedNotice = QStringLiteral(
        "Объект отслежен. Положение в кадре можно изменить ниже без повторного анализа.");
    // How often the finished analysis looks whether the editor has settled.
    static constexpr int settlePollMilliseconds = 50;

    // The system's object tracker unless one is given (tests script theirs).
    explicit TrackedZoomEditor(std::shared_ptr<ObjectTracker> tracker = {},
                               QObject* parent = nullptr);
    ~TrackedZoomEditor() override;

    // --- Published state (GUI thread) -------------------------------------------------------
    // Present while a set-up waits for the user's box.
    Published<std::optional<TrackedZoomSetup>, TrackedZoomEditor> setup{this, Topic::jobs};
    // A frame is being prepared or a path tracked and committed.
    Published<bool, TrackedZoomEditor> isWorking{this, Topic::jobs, false};
    // 0…1 of the current run; 1 after a commit.
    Published<double, TrackedZoomEditor> progress{this, Topic::jobs, 0.0};
    // The one line of feedback.
    Published<std::optional<QString>, TrackedZoomEditor> notice{this, Topic::jobs};

    // --- Commands ---------------------------------------------------------------------------
    void prepare(EditorViewModel& model, const QUuid& zoomID, bool fromCursor);
    void start(EditorViewModel& model, const SubjectBox& box);
    void cancel();

    // The identity of the current run; renewed by every cancel and start.
    const QUuid& currentJob() const { return job; }

    // --- Rules, pure --------------------------------------------------------------------------
    // The box the set-up proposes at `start`: the stored path's box centred on the tracked point,
    // else a box 0.3 × 0.5 around the zoom's centre; kept inside the frame.
    static SubjectBox proposedBox(const VideoAutoZoom& zoom, double start);
    // Whether a confirmed box can be tracked: valid, at least 0.01 on each side, inside the
    // frame within 0.000001.
    static bool isTrackableBox(const SubjectBox& box);
    // The record a run stores: the zoom's stored tracking (or a new one) with the tracked path,
    // joined after the old samples before `start` when the run continued a stored path.
    static VideoAutoZoomTracking committedTracking(const TrackedZoomSetup& setup,
                                                   const VideoBlurRegion& tracked);
    // The notice after a stored path: the first time the object was lost, or success.
    static QString storedNotice(const VideoAutoZoomTracking& tracking);

private:
    struct Launch;

    bool matches(const TrackedZoomSetup& setup, EditorViewModel& model) const;
    void startJob(EditorViewModel& model, std::function<QCoro::Task<void>(CancellationTokenPtr)>);
    QCoro::Task<void> runSetup(Launch launch, CancellationTokenPtr token);
    QCoro::Task<void> runTracking(TrackedZoomSetup setup, SubjectBox box, QUuid runJob,
                                  QPointer<EditorViewModel> model, CancellationTokenPtr token);
    std::function<void(double)> progressReport(const QUuid& runJob);

    std::shared_ptr<ObjectTracker> tracker;
    // The current run's id and token (GUI thread).
    QUuid job = QUuid::createUuid();
    CancellationTokenPtr token;
};

} // namespace morvane
