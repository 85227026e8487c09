#pragma once

#include "audioreplace/AudioReplacementAnalysis.h"
#include "audioreplace/AudioReplacementContext.h"
#include "audioreplace/AudioReplacementService.h"
#include "editor/EditorDialogs.h"
#include "platform/CancellationToken.h"
#include "platform/JobRegistry.h"
#include "platform/ObservableObject.h"
#include "platform/TemporaryFolder.h"
#include "tools/MediaTools.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// The model of the audio replacement window: one replacement at a time, from prepare() to
// close(). It collects the recordings the user adds, builds the video's own sound of the edited
// timeline once, aligns the recordings to it, keeps the positions the user set by hand, stitches
// the result, checks its length and hands it to the editor. Its notifications are its own: the
// editor's views do not wake for it. GUI thread only.
//
// One job runs at a time (an analysis or a stitch) under one token: every start, cancel() and
// close() renews the token, and a job whose token was replaced, or whose replacement's context
// changed, writes nothing. Progress reports may come from any thread; each one applies on the GUI
// thread only while its job is current and running. Commands refuse quietly:
//
//   prepare(context, commit)  closes the replacement before and starts a new one for `context`;
//                             `commit` adds a stitched file to the editor's timeline
//   close()                   cancels, forgets the replacement and removes its work folder
//   chooseFiles()             asks for recordings ("Записи для замены звука"), then addFiles()
//   addFiles(urls)            appends each local file not listed yet (links and "." or ".."
//                             resolved) and analyses the list again (refused while working and
//                             without a replacement)
//   analyze()                 aligns the listed recordings (refused while working, without a
//                             replacement or recordings; a missing tool sets the error)
//   removeFile(id)            drops a recording from the analysis and the list; no new analysis
//   setPosition(id, start)    places a recording by hand where it still overlaps the video
//   apply(fillGaps)           stitches the analysis and hands the file to the editor (refused
//                             unless canApply(), or with gaps that may not be filled)
//   cancel()                  stops the running job; also without one it sets the cancel status
class AudioReplacementModel : public ObservableObject {
    Q_OBJECT
public:
    using Progress = AudioReplacementService::Progress;
    // Aligns the recordings to the reference's stream: reference, stream, duration, recordings,
    // ffmpeg, ffprobe, work folder, progress, cancellation.
    using Analyzer = std::function<QCoro::Task<AudioReplacementAnalysis>(
        QUrl, int, double, std::vector<QUrl>, QString, QString, QString, Progress,
        CancellationTokenPtr)>;
    // Stitches the analysis into the output file and returns the file it wrote: analysis, output,
    // fill gaps from the original, ffmpeg, progress, cancellation.
    using Renderer = std::function<QCoro::Task<QUrl>(AudioReplacementAnalysis, QUrl, bool, QString,
                                                     Progress, CancellationTokenPtr)>;
    // Makes the video's own sound of the context's edited timeline in the folder and returns
    // the file.
    using ReferenceBuilder = std::function<QCoro::Task<QUrl>(AudioReplacementContext, MediaTools,
                                                             QString folder, CancellationTokenPtr)>;
    // Adds the stitched file to the editor for the context; false when the editor refused it.
    using Commit = std::function<bool(const QString& path, const AudioReplacementContext&)>;

    static inline const QString manualIssue = QStringLiteral("Позиция задана вручную");
    static inline const QString initialStatus =
        QStringLiteral("Добавьте записи для синхронизации со звуком видео.");
    static inline const QString workFolderPrefix = QStringLiteral("Morvane-audio-replacement-");

    // `dialogs` are the editor's, which outlive the model. Stitched files go to
    // `outputDirectory`, or to "Morvane/ImportedAudio" in the user's data folder without one.
    explicit AudioReplacementModel(const EditorDialogs& dialogs,
                                   std::optional<QString> outputDirectory = std::nullopt);
    // Cancels the running job and waits until it has ended; removes no stitched file.
    ~AudioReplacementModel() override;

    // --- Published state ---------------------------------------------------------------
    // What is being replaced; none while closed.
    Published<std::optional<AudioReplacementContext>, AudioReplacementModel> context{
        this, Topic::document};
    // The last analysis that completed, with the hand-set positions in it.
    Published<std::optional<AudioReplacementAnalysis>, AudioReplacementModel> analysis{
        this, Topic::document};
    // The recordings as the user gave them, in the order added; never one file twice.
    Published<std::vector<QUrl>, AudioReplacementModel> inputURLs{this, Topic::document};
    Published<bool, AudioReplacementModel> isAnalyzing{this, Topic::jobs, false};
    Published<bool, AudioReplacementModel> isRendering{this, Topic::jobs, false};
    // 0…1 of the running job.
    Published<double, AudioReplacementModel> progress{this, Topic::jobs, 0.0};
    Published<QString, AudioReplacementModel> status{this, Topic::jobs, initialStatus};
    // The failure of the last job.
    Published<std::optional<QString>, AudioReplacementModel> error{this, Topic::jobs};

    // --- Injected: each defaults to the program's own service -----------------------------
    Analyzer analyzer;
    Renderer renderer;
    // Checks the source's identity before and after building its timeline's reference sound.
    ReferenceBuilder referenceBuilder;
    // Looked up anew for every job.
    std::function<MediaTools()> locateTools;

    // --- Derived -------------------------------------------------------------------------
    bool isWorking() const { return isAnalyzing || isRendering; }
    // Idle, with an analysis of exactly the listed recordings.
    bool canApply() const;

    // --- Commands ------------------------------------------------------------------------
    void prepare(AudioReplacementContext replacement, Commit commit);
    void close();
    void chooseFiles();
    void addFiles(const std::vector<QUrl>& urls);
    void analyze();
    void removeFile(const QUuid& id);
    void setPosition(const QUuid& id, double start);
    void apply(bool fillGapsFromOriginal);
    void cancel();

private:
    QCoro::Task<void> runAnalysis(QUuid token, AudioReplacementContext replacement,
                                  MediaTools tools, std::vector<QUrl> recordings,
                                  std::vector<AudioReplacementFile> manual,
                                  CancellationTokenPtr stop);
    QCoro::Task<void> runStitch(QUuid token, AudioReplacementContext replacement,
                                AudioReplacementAnalysis planned, bool fillGaps, MediaTools tools,
                                CancellationTokenPtr stop);
    // Both tools, or none after setting the error.
    std::optional<MediaTools> availableTools();
    // The work folder of this replacement, made on first use.
    QString makeWorkDirectory();
    // The job `token` may still write: it is current and the replacement is `replacement`.
    bool isCurrent(const QUuid& token, const AudioReplacementContext& replacement) const;
    // Reports of job `token`, applied on the GUI thread while it is current and running.
    Progress progressHandler(const QUuid& token);

    const EditorDialogs& dialogs;
    const std::optional<QString> outputDirectory;
    // The work folder of the replacement (reference sound and decoded signals) and its
    // reference sound, both kept from the first analysis to close().
    std::optional<WorkFolder> workDirectory;
    std::optional<QUrl> referenceURL;
    // The token of the current job; a new value makes every running job stale.
    QUuid job = QUuid::createUuid();
    Commit commit;
    // Last, so that it is destroyed first.
    JobRegistry jobs;
};

} // namespace morvane
