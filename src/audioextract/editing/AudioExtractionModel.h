#pragma once

#include "audioextract/AudioExtractionFormat.h"
#include "audioextract/AudioExtractionRequest.h"
#include "audioextract/AudioExtractionSource.h"
#include "audioextract/editing/AudioExtractionWaveformState.h"
#include "editor/EditorDialogs.h"
#include "platform/CancellationToken.h"
#include "platform/JobRegistry.h"
#include "platform/ObservableObject.h"
#include "platform/av/Player.h"
#include "tools/MediaTools.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace morvane {

namespace av {
class AudioOutput;
}

// The model of the audio extraction window: the user picks a video, one of its audio streams and
// a range between IN and OUT, listens to it with the picture and only that stream, and saves it
// as a stream copy or an MP3. One model lives as long as the editor, so the window keeps its
// video, stream, range, format, folder, last result and waveforms from one opening to the next.
// Its notifications are its own: the editor's views do not wake for it. GUI thread only.
//
// Every job (load, preview, waveform, export) holds a generation token; its result is applied
// only while the model exists and the token is still the current one, so a newer start, cancel()
// or close() makes an older job change nothing. Commands refuse quietly:
//
//   prepare(folder, initial)  on every opening: keeps the folder; loads `initial` unless a video
//                             is loaded; rebuilds a missing or failed preview and the waveform
//   load(path)                probes a video (refused while exporting; a newer load wins)
//   chooseVideo()             asks for a video, then loads it (refused while working)
//   selectAudio(index)        chooses a stream of the video (refused while loading, exporting)
//   setStart/setEnd(t)        move IN/OUT, kept at least min(duration, 0.001 s) apart inside
//                             the video (refused while loading, exporting)
//   setStartAtCursor/EndAtCursor()   the same at the playhead
//   setFormat(format)         refused while loading or exporting
//   seek(t)                   moves the playhead (refused while loading, exporting)
//   togglePlayback()          plays from the playhead (IN when it lies outside IN…OUT) to OUT
//   stopPreview()             stops playing
//   presentExport()           asks for a destination with a proposed name, then exportTo()
//   exportTo(path)            saves the request's sound there (refused unless canExport())
//   cancel()                  stops the export, or else the loading and the preview preparation
//   close()                   ends every job when the window goes; the video, range, format,
//                             folder, status and last result stay
//   revealOutput()            shows the saved file in the file manager
//   retryWaveform()           analyses the chosen stream again (refused while loading)
class AudioExtractionModel : public ObservableObject {
    Q_OBJECT
public:
    using Inspect = std::function<QCoro::Task<AudioExtractionSource>(QUrl video, QString ffprobe,
                                                                     CancellationTokenPtr token)>;
    using Extract = std::function<QCoro::Task<void>(
        AudioExtractionRequest request, QString ffmpeg, QUrl output,
        std::function<void(double)> onProgress, CancellationTokenPtr token)>;
    using PreviewBuilder =
        std::function<QCoro::Task<av::Composition>(QString video, int audioStreamIndex)>;

    static inline const QString chooseVideoText =
        QStringLiteral("Выберите видео, чтобы сохранить его звук.");
    static inline const QString chooseRangeText = QStringLiteral("Выберите начало и конец аудио.");
    static inline const QString previewUnavailable =
        QStringLiteral("Предпросмотр недоступен. Аудио всё равно можно сохранить.");

    using OutputFactory = std::function<std::unique_ptr<av::AudioOutput>()>;

    // `dialogs` are the editor's, which outlive the model. `output` makes the preview's sound
    // output when the preview is first needed; without it the preview sounds through the
    // system's device.
    explicit AudioExtractionModel(const EditorDialogs& dialogs, OutputFactory output = {});
    ~AudioExtractionModel() override;

    // --- Published state ---------------------------------------------------------------
    Published<std::optional<AudioExtractionSource>, AudioExtractionModel> source{this,
                                                                                 Topic::document};
    Published<double, AudioExtractionModel> start{this, Topic::document, 0.0};
    Published<double, AudioExtractionModel> end{this, Topic::document, 0.0};
    Published<std::optional<int>, AudioExtractionModel> selectedAudioStreamIndex{this,
                                                                                 Topic::document};
    Published<AudioExtractionFormat, AudioExtractionModel> format{this, Topic::document,
                                                                  AudioExtractionFormat::original};
    // The preview's playhead, in seconds of the video.
    Published<double, AudioExtractionModel> currentTime{this, Topic::transport, 0.0};
    Published<bool, AudioExtractionModel> isPlaying{this, Topic::transport, false};
    Published<bool, AudioExtractionModel> isLoading{this, Topic::jobs, false};
    Published<bool, AudioExtractionModel> isPreparingPreview{this, Topic::jobs, false};
    Published<bool, AudioExtractionModel> isExporting{this, Topic::jobs, false};
    // 0…1, never moving back during one export.
    Published<double, AudioExtractionModel> progress{this, Topic::jobs, 0.0};
    Published<QString, AudioExtractionModel> status{this, Topic::jobs, chooseVideoText};
    // The failure of the last load or export.
    Published<std::optional<QString>, AudioExtractionModel> error{this, Topic::jobs};
    Published<std::optional<QString>, AudioExtractionModel> previewError{this, Topic::jobs};
    // The file the last export wrote; cleared whenever the request changes.
    Published<std::optional<QString>, AudioExtractionModel> outputURL{this, Topic::jobs};
    // Where the save panel opens first.
    Published<std::optional<QString>, AudioExtractionModel> folder{this, Topic::document};

    // --- Injected: each defaults to the program's own service -----------------------------
    Inspect inspectSource;
    Extract extractAudio;
    AudioExtractionWaveformState::Analyzer analyzeWaveform;
    // Builds the preview's composition off the GUI thread.
    PreviewBuilder buildPreviewComposition;
    // Looked up anew wherever the tools are needed.
    std::function<MediaTools()> locateTools;
    // Shows one file in the file manager.
    std::function<void(const QString& path)> revealFile;

    // --- Commands ------------------------------------------------------------------------
    void prepare(const std::optional<QString>& folder, const std::optional<QString>& initialURL);
    void load(const QString& path);
    void chooseVideo();
    void selectAudio(int index);
    void setStart(double time);
    void setEnd(double time);
    void setStartAtCursor();
    void setEndAtCursor();
    void setFormat(AudioExtractionFormat value);
    void seek(double time);
    void togglePlayback();
    void stopPreview();
    void presentExport();
    void exportTo(const QString& path);
    void cancel();
    void close();
    void revealOutput();
    void retryWaveform();

    // --- Derived values ------------------------------------------------------------------
    std::optional<QString> sourceURL() const;
    // Seconds of the video; 0 without one.
    double duration() const;
    // OUT − IN, never negative.
    double rangeDuration() const;
    std::optional<AudioTrack> selectedTrack() const;
    QString outputExtension() const;
    bool isWorking() const;
    // The player has an item that has not failed.
    bool hasPreview() const;
    std::optional<AudioExtractionRequest> request() const;
    // Not working, a valid request and ffmpeg found.
    bool canExport() const;
    // The name the save panel proposes: "<video's base name>_HH-MM-SS.<extension>" of IN, the
    // base name cut so that the name fits the file system (FileNameFit).
    QString proposedFileName() const;

    // The waveform of the chosen stream: waveform, isLoadingWaveform, waveformError.
    const AudioExtractionWaveformState& waveforms() const { return waveformState; }
    // The preview's one player, for the window's picture; made on first use, so that a window
    // never opened holds no sound output.
    av::Player& player();
    // The player's item; none before the player is made.
    std::shared_ptr<av::PlayerItem> previewItem() const;

private:
    void rangeChanged(double seekTo);
    // Makes the running load, preview preparation and waveform stale and cancels them.
    void abandonLoadAndPreview();
    void preparePreview();
    // Ends the preview item: its observers, its status connection and the item itself.
    void removePreviewItem();
    void installPreviewItem(std::shared_ptr<av::PlayerItem> item);
    void updatePlaybackTime(double seconds);
    // Playing reached OUT or the item's end: stops with the playhead at OUT.
    void reachOut();
    void watchOut();

    QCoro::Task<void> runLoad(QString path, QString ffprobe, QUuid id, CancellationTokenPtr token);
    QCoro::Task<void> runPreview(AudioExtractionSource video, AudioTrack track, double startAt,
                                 QUuid id, CancellationTokenPtr token);
    QCoro::Task<void> runExport(AudioExtractionRequest request, QString ffmpeg, QString output,
                                QUuid id, CancellationTokenPtr stop, CancellationTokenPtr token);
    // A job's failure in the status: `cancelledText` for a cancellation, else the error's
    // description (naming `output`, the file a job writes for the user, where the disk took no
    // more: describeError) and `failedText`.
    void showFailure(const std::exception_ptr& failure, const QString& cancelledText,
                     const QString& failedText, const QString& output = {});
    // A callable for any thread that hands each value to the GUI thread while this export is
    // current.
    std::function<void(double)> exportProgress(QUuid id);

    const EditorDialogs& dialogs;
    OutputFactory makeOutput;
    std::unique_ptr<av::Player> previewPlayer;
    // Declared after the fields it reads.
    AudioExtractionWaveformState waveformState;

    QUuid loadID = QUuid::createUuid();
    QUuid previewID = QUuid::createUuid();
    QUuid exportID = QUuid::createUuid();
    QUuid seekID = QUuid::createUuid();
    // The export's own stop, which cancel() and close() fire; the job's registry token fires it
    // too when the model goes.
    CancellationTokenPtr exportStop;
    bool playbackSeeking = false;
    std::optional<av::Player::BoundaryObserver> outObserver;
    QMetaObject::Connection itemObservation;
    // Last, so that it is destroyed first: its jobs find their tokens cancelled.
    JobRegistry jobs;
};

} // namespace morvane
