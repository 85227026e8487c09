#pragma once

#include "merge/MergeSource.h"
#include "merge/VideoMergeMode.h"
#include "merge/VideoMergePlan.h"
#include "merge/editing/VideoMergeDialogs.h"
#include "platform/CancellationToken.h"
#include "platform/JobRegistry.h"
#include "platform/ObservableObject.h"
#include "tools/MediaTools.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// The state and commands of the join window: the videos to join in their order, the mode asked
// for and the loudness option, the status line, the progress and the error of the last add or
// join, the folder proposed for the joined file and the file written last. Files are inspected
// one by one as they are added; the plan and the reasons against a stream copy are worked out
// on every read; a join runs one at a time. The model never reads or changes the open project.
//
// While an add or a join runs (busy), every command that changes the list or starts work is
// refused without effect. cancel() stops the running work: an add keeps the entries it made, a
// join removes its work files. GUI thread only; the model's destruction stops its work and
// waits until the running programs have ended.
class VideoMergeModel : public ObservableObject {
    Q_OBJECT
public:
    // The outside work, the join service's own by default.
    struct Service {
        std::function<QCoro::Task<MergeSource>(QUrl, MediaTools, CancellationTokenPtr)> inspect;
        std::function<QCoro::Task<void>(QString ffmpeg, VideoMergePlan, QString output,
                                        std::function<void(double)>, CancellationTokenPtr)>
            exportPlan;

        static Service standard();
    };

    static inline const QString jobSlot = QStringLiteral("merge");
    static inline const QString initialStatus = QStringLiteral("Добавьте видео в нужном порядке.");

    // --- Published state ---------------------------------------------------------------
    // The videos in join order.
    Published<std::vector<MergeSource>, VideoMergeModel> sources{this, Topic::document};
    // The mode asked for; any code may assign it.
    Published<VideoMergeMode> mode{this, Topic::document, VideoMergeMode::automatic};
    // Level the loudness of each file; every assignment forgets the file written last.
    Published<bool> normalizeAudio;
    Published<bool, VideoMergeModel> isAnalyzing{this, Topic::jobs, false};
    Published<bool, VideoMergeModel> isExporting{this, Topic::jobs, false};
    // 0…1 of the running or last add or join.
    Published<double, VideoMergeModel> progress{this, Topic::jobs, 0.0};
    Published<QString, VideoMergeModel> status{this, Topic::jobs, initialStatus};
    Published<std::optional<QString>, VideoMergeModel> error{this, Topic::jobs};
    // The file the last join wrote, as long as nothing changed since.
    Published<std::optional<QString>, VideoMergeModel> outputURL{this, Topic::jobs};
    // The folder proposed for the joined file.
    Published<std::optional<QString>, VideoMergeModel> folder{this, Topic::document};

    // --- Injected -----------------------------------------------------------------------
    VideoMergeDialogs dialogs = VideoMergeDialogs::closingEverything();
    Service service = Service::standard();
    // Finds ffmpeg and ffprobe; asked anew on every use.
    std::function<MediaTools()> locateTools;

    VideoMergeModel();
    ~VideoMergeModel() override;

    // --- Worked out on every read -------------------------------------------------------
    bool isWorking() const { return isAnalyzing || isExporting; }
    // The plan of the list, mode and loudness option; none when they cannot be joined.
    std::optional<VideoMergePlan> plan() const;
    // Why the list cannot be joined by stream copy, in every mode.
    QStringList reasons() const;
    // Idle, with a plan and both tools found now.
    bool canExport() const;

    // --- Commands -----------------------------------------------------------------------
    // Sets `folder` (also to none); with an empty list, adds `initialFile` when given.
    void prepare(std::optional<QString> folder, std::optional<QString> initialFile);
    // Inspects `paths` one by one and appends each readable video.
    void add(const QStringList& paths);
    // The same for dropped URLs; one that names no local file is refused with its message.
    void addURLs(const QList<QUrl>& urls);
    void chooseFiles();
    void remove(const QUuid& id);
    // Empties the list; the status keeps its text.
    void clear();
    // Swaps the entry with the one `offset` places further; nothing at the list's ends.
    void move(const QUuid& id, int offset);
    // Moves the entry to the index the `target` entry has.
    void move(const QUuid& id, const QUuid& target);
    // The audio stream (its index) whose sound the file gives; -1: no sound.
    void selectAudio(int streamIndex, const QUuid& sourceID);
    void chooseFolder();
    // A save panel proposing a free name, then the join.
    void presentExport();
    // Joins the list into `output`.
    void exportTo(const QString& output);
    // Stops the running add or join; nothing when none runs.
    void cancel();
    // Shows the file written last in the file manager.
    void revealOutput();

private:
    QCoro::Task<void> runAdd(QList<QUrl> urls, MediaTools tools, CancellationTokenPtr stop,
                             CancellationTokenPtr token);
    QCoro::Task<void> runExport(QString ffmpeg, VideoMergePlan plan, QString output,
                                CancellationTokenPtr stop, CancellationTokenPtr token);
    // A join's progress report, on the GUI thread.
    void applyProgress(double value);
    // The index of the entry `id` in the list; -1 when none.
    int indexOf(const QUuid& id) const;

    // The user's stop of the last started add or join; the registry's token only ends the work
    // when the model goes away.
    CancellationTokenPtr task;
    // Last, so that it is destroyed first.
    JobRegistry jobs;
};

} // namespace morvane
