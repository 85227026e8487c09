/*
 * Drives audio extraction from choosing a video to saving a fragment of its sound. Loading fills
 * in the source, the range and the stream, then starts the preview and the waveform; export works
 * from a snapshot of those choices. The load, preview and export jobs each carry an id drawn when
 * they start, and a result whose id is no longer current is dropped. Because the jobs are
 * coroutines that may outlive the model, they check their token and a guarded pointer after each
 * wait before touching a field. Changing the stream, range or format clears the saved output,
 * which no longer matches the choices.
 */
#include "audioextract/editing/AudioExtractionModel.h"

#include "audioextract/AudioExtractionService.h"
#include "audioextract/AudioExtractionWaveformService.h"
#include "audioextract/editing/AudioExtractionPreviewComposition.h"
#include "core/MorvaneError.h"
#include "core/TimecodeFormatter.h"
#include "export/editing/FileManagerReveal.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/FileNameFit.h"
#include "platform/WorkerTask.h"
#include "platform/av/AudioOutput.h"
#include "platform/av/MediaTime.h"
#include "tools/ToolLocator.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace morvane {

namespace {

// Separate slots let a load and a preview be cancelled together while an export is left to its own
// stop token.
const QString loadSlot = QStringLiteral("load");
const QString previewSlot = QStringLiteral("preview");
const QString exportSlot = QStringLiteral("export");

const QString savePanelTitle = QStringLiteral("Сохранить аудиофрагмент");
const QString savePanelButton = QStringLiteral("Сохранить");

// The stream marked default, else the first; none without audio.
std::optional<int> defaultStream(const AudioExtractionSource& video) {
    const std::vector<AudioTrack>& tracks = video.audioTracks();
    // If several tracks are marked, the first in list order wins: with tracks 1, 2 (default) and 3
    // (default) the result is 2.
    const auto marked = std::find_if(tracks.begin(), tracks.end(),
                                     [](const AudioTrack& track) { return track.isDefault; });
    if (marked != tracks.end())
        return marked->id;
    if (!tracks.empty())
        return tracks.front().id;
    return std::nullopt;
}

} // namespace

// The operations are kept as function members and looked up at the moment of use, so replacing one
// affects the next call. The waveform state likewise receives getters rather than values, and so
// sees the current source, stream and loading flag.
AudioExtractionModel::AudioExtractionModel(const EditorDialogs& editorDialogs, OutputFactory output)
    : inspectSource(&AudioExtractionService::inspect),
      extractAudio(&AudioExtractionService::exportAudio),
      analyzeWaveform(&AudioExtractionWaveformService::analyze),
      buildPreviewComposition([](QString video, int audioStreamIndex) {
          return runOnWorker([video, audioStreamIndex] {
              return AudioExtractionPreviewComposition::make(video, audioStreamIndex);
          });
      }),
      locateTools(&ToolLocator::locateMediaTools),
      revealFile([](const QString& path) { FileManagerReveal::show({path}); }),
      dialogs(editorDialogs), makeOutput(std::move(output)),
      waveformState(
          *this,
          {[this] { return source.get(); }, [this] { return selectedAudioStreamIndex.get(); },
           [this] { return isLoading.get(); }},
          [this](AudioExtractionSource video, int stream, CancellationTokenPtr token) {
              return analyzeWaveform(std::move(video), stream, std::move(token));
          },
          [this] { return locateTools(); }) {}

// The export's own token is fired before the job registry is cancelled, because the extraction
// listens to that one. Jobs that resume later find their token cancelled and leave without using
// the model.
AudioExtractionModel::~AudioExtractionModel() {
    if (exportStop)
        exportStop->cancel();
    jobs.cancelAll();
    disconnect(itemObservation);
}

// Creates the player on first use, falling back to the default audio output if there is no factory
// or it returns null. Until then previewPlayer is null, which is why the other preview methods
// test it first.
av::Player& AudioExtractionModel::player() {
    if (!previewPlayer) {
        std::unique_ptr<av::AudioOutput> output = makeOutput ? makeOutput() : nullptr;
        previewPlayer =
            std::make_unique<av::Player>(output ? std::move(output) : av::makeDefaultAudioOutput());
        connect(previewPlayer.get(), &av::Player::periodicTime, this,
                [this](double seconds) { updatePlaybackTime(seconds); });
        connect(previewPlayer.get(), &av::Player::didPlayToEnd, this, [this] {
            // The item can run out before the OUT boundary is met; playback then ends the same
            // way, with the cursor at OUT.
            if (previewItem())
                reachOut();
        });
    }
    return *previewPlayer;
}

std::shared_ptr<av::PlayerItem> AudioExtractionModel::previewItem() const {
    return previewPlayer ? previewPlayer->currentItem() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Derived values

std::optional<QString> AudioExtractionModel::sourceURL() const {
    if (!source->has_value())
        return std::nullopt;
    return source.get()->url.toLocalFile();
}

// Zero stands for no video. setStart(), setEnd() and seek() test !(length > 0), which turns away
// zero and NaN alike.
double AudioExtractionModel::duration() const {
    return source->has_value() ? source.get()->info.duration : 0.0;
}

double AudioExtractionModel::rangeDuration() const {
    return std::max(end.get() - start.get(), 0.0);
}

std::optional<AudioTrack> AudioExtractionModel::selectedTrack() const {
    if (!source->has_value() || !selectedAudioStreamIndex->has_value())
        return std::nullopt;
    const std::vector<AudioTrack>& tracks = source.get()->audioTracks();
    const auto found = std::find_if(tracks.begin(), tracks.end(), [this](const AudioTrack& t) {
        return t.id == *selectedAudioStreamIndex.get();
    });
    return found == tracks.end() ? std::nullopt : std::optional<AudioTrack>(*found);
}

// The mka fallback applies only when no track is selected; otherwise a copy of the original sound
// takes its extension from the track.
QString AudioExtractionModel::outputExtension() const {
    if (format.get() == AudioExtractionFormat::mp3)
        return QStringLiteral("mp3");
    const std::optional<AudioTrack> track = selectedTrack();
    return track ? track->fileExtension() : QStringLiteral("mka");
}

// Waveform analysis is not counted, so the window can be closed and a fragment saved while it is
// still running.
bool AudioExtractionModel::isWorking() const {
    return isLoading || isPreparingPreview || isExporting;
}

// An item that is still opening counts as a preview; only a failed one does not.
bool AudioExtractionModel::hasPreview() const {
    const std::shared_ptr<av::PlayerItem> item = previewItem();
    return item && item->status() != av::PlayerItem::Status::failed;
}

std::optional<AudioExtractionRequest> AudioExtractionModel::request() const {
    if (!source->has_value() || !selectedAudioStreamIndex->has_value())
        return std::nullopt;
    return AudioExtractionRequest{*source.get(), *selectedAudioStreamIndex.get(), start, end,
                                  format};
}

// Saving waits for the preview to finish preparing but does not need it to succeed. The tools are
// located anew on each call, so ffmpeg appearing or vanishing is noticed.
bool AudioExtractionModel::canExport() const {
    if (isWorking())
        return false;
    const std::optional<AudioExtractionRequest> asked = request();
    return asked && asked->isValid() && locateTools().ffmpeg.has_value();
}

QString AudioExtractionModel::proposedFileName() const {
    // Only the last suffix is dropped: "clip.final.mp4" gives "clip.final".
    const QString base =
        source->has_value() ? QFileInfo(*sourceURL()).completeBaseName() : QString();
    // The start time and the extension stay whole; a long source name gives way to them.
    return FileNameFit::fittingName(base, u'_' + TimecodeFormatter::filenameComponent(start) +
                                              u'.' + outputExtension());
}

// ---------------------------------------------------------------------------------------------
// Opening, loading and choosing

void AudioExtractionModel::prepare(const std::optional<QString>& chosenFolder,
                                   const std::optional<QString>& initialURL) {
    // Stored before the busy check, so a new default folder is taken up even while a job runs. A
    // missing value keeps the folder from before.
    if (chosenFolder)
        folder = chosenFolder;
    if (isWorking())
        return;
    error = std::nullopt;
    // A finished save keeps its message when the window is shown again.
    if (!outputURL->has_value())
        status = source->has_value() ? chooseRangeText : chooseVideoText;
    // The initial video is used only when nothing has been loaded yet; otherwise the earlier video
    // and its range are kept.
    if (!source->has_value()) {
        if (initialURL)
            load(*initialURL);
        return;
    }
    // close() removes the player's item but keeps the source, so showing the window again has to
    // rebuild the preview.
    const std::shared_ptr<av::PlayerItem> item = previewItem();
    if (!item || item->status() == av::PlayerItem::Status::failed)
        preparePreview();
    waveformState.prepareWaveform(false);
}

// Refused during an export, but allowed during another load, which it replaces. The previous
// source stays in place until the new file has been inspected, so a failed load does not lose it.
void AudioExtractionModel::load(const QString& path) {
    if (isExporting)
        return;
    const MediaTools tools = locateTools();
    if (!tools.ffprobe) {
        error = MorvaneError::missingTool(QStringLiteral("ffprobe")).errorDescription();
        return;
    }
    // This must come before the job starts: it draws the new loadID that the job captures below.
    abandonLoadAndPreview();
    stopPreview();

    isLoading = true;
    isPreparingPreview = false;
    error = std::nullopt;
    previewError = std::nullopt;
    outputURL = std::nullopt;
    progress = 0.0;
    status = QStringLiteral("Проверяю видео · ") + QFileInfo(path).fileName();
    jobs.start(loadSlot,
               [this, path, ffprobe = *tools.ffprobe, id = loadID](CancellationTokenPtr token) {
                   return runLoad(path, ffprobe, id, std::move(token));
               });
}

QCoro::Task<void> AudioExtractionModel::runLoad(QString path, QString ffprobe, QUuid id,
                                                CancellationTokenPtr token) {
    // Taken before the first wait, since the model can be destroyed while the inspection runs.
    const QPointer<AudioExtractionModel> self(this);
    std::optional<AudioExtractionSource> inspected;
    std::exception_ptr failure;
    try {
        QCoro::Task<AudioExtractionSource> inspecting =
            inspectSource(QUrl::fromLocalFile(path), ffprobe, token);
        inspected = co_await std::move(inspecting);
        token->checkCancellation();
    } catch (...) {
        // The failure is carried out of the handler so that success and failure both pass the same
        // staleness check before any field is written.
        failure = std::current_exception();
    }
    // A cancelled token means the model may be gone: nothing below may run then.
    if (token->isCancelled() || !self || loadID != id)
        co_return;
    if (inspected) {
        // The source, range, cursor and stream are set before preparePreview(), which reads them
        // all. Without an audio track the selection becomes empty, and then no preview is built
        // and canExport() stays false.
        source = *inspected;
        start = 0.0;
        end = inspected->info.duration;
        currentTime = 0.0;
        selectedAudioStreamIndex = defaultStream(*inspected);
        isLoading = false;
        progress = 0.0;
        status = chooseRangeText;
        preparePreview();
        waveformState.prepareWaveform(false);
        co_return;
    }
    isLoading = false;
    showFailure(failure, QStringLiteral("Выбор видео отменён"),
                QStringLiteral("Не удалось открыть видео"));
    // load() had reset the waveform, so it is prepared again for the video that was open before.
    waveformState.prepareWaveform(false);
}

// Expects a non-null failure, since rethrowing an empty pointer is undefined. A cancellation
// changes only the status line; other exceptions fill in the error as well.
void AudioExtractionModel::showFailure(const std::exception_ptr& failure,
                                       const QString& cancelledText, const QString& failedText,
                                       const QString& output) {
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError&) {
        status = cancelledText;
    } catch (const std::exception& failed) {
        error = describeError(failed, output);
        status = failedText;
    }
}

void AudioExtractionModel::chooseVideo() {
    if (isWorking())
        return;
    EditorDialogs::FilePanel panel{
        QStringLiteral("Выбрать видео для извлечения аудио"), QStringLiteral("Выбрать"), {}};
    if (const std::optional<QString> video = sourceURL())
        panel.folder = QFileInfo(*video).absolutePath();
    if (const std::optional<QString> chosen = dialogs.choosePanelFile(panel))
        load(*chosen);
}

void AudioExtractionModel::selectAudio(int index) {
    if (isLoading || isExporting || !source->has_value())
        return;
    const std::vector<AudioTrack>& tracks = source.get()->audioTracks();
    // Choosing the current stream again is ignored, so it neither rebuilds the preview nor forgets
    // the saved output.
    if (std::none_of(tracks.begin(), tracks.end(),
                     [index](const AudioTrack& track) { return track.id == index; }) ||
        selectedAudioStreamIndex.get() == index)
        return;
    selectedAudioStreamIndex = index;
    outputURL = std::nullopt;
    error = std::nullopt;
    preparePreview();
    waveformState.prepareWaveform(false);
}

// ---------------------------------------------------------------------------------------------
// The range and the format

void AudioExtractionModel::setStart(double time) {
    const double length = duration();
    if (isLoading || isExporting || !(length > 0) || !std::isfinite(time))
        return;
    // IN stays at least 1 ms before OUT, or the whole length if the video is shorter than that.
    // With OUT at 4, a request for 7 becomes 3.999, and a negative one becomes 0.
    const double shortest = std::min(length, 0.001);
    const double value = std::min(std::max(time, 0.0), std::max(end - shortest, 0.0));
    if (value == start)
        return;
    start = value;
    rangeChanged(value);
}

void AudioExtractionModel::setEnd(double time) {
    const double length = duration();
    if (isLoading || isExporting || !(length > 0) || !std::isfinite(time))
        return;
    const double shortest = std::min(length, 0.001);
    // OUT stays at least the shortest range after IN: with IN at 4 in a 10 s video, 2 becomes
    // 4.001 and 12 becomes 10.
    const double value = std::min(std::max(time, start + shortest), length);
    if (value == end)
        return;
    end = value;
    rangeChanged(value);
}

void AudioExtractionModel::setStartAtCursor() {
    setStart(currentTime);
}

void AudioExtractionModel::setEndAtCursor() {
    setEnd(currentTime);
}

// Shared by both range ends. Seeking to the moved end also stops playback, so the old OUT boundary
// cannot fire for the new range.
void AudioExtractionModel::rangeChanged(double seekTo) {
    outputURL = std::nullopt;
    error = std::nullopt;
    seek(seekTo);
}

// The preview plays the source stream whatever the output format, so it is not rebuilt here.
void AudioExtractionModel::setFormat(AudioExtractionFormat value) {
    if (isLoading || isExporting || value == format.get())
        return;
    format = value;
    outputURL = std::nullopt;
}

void AudioExtractionModel::retryWaveform() {
    waveformState.retryWaveform();
}

// ---------------------------------------------------------------------------------------------
// The preview

void AudioExtractionModel::stopPreview() {
    // A fresh id makes the completion of a seek still in flight stale. Otherwise
    // togglePlayback()'s callback could start playing after the stop.
    seekID = QUuid::createUuid();
    playbackSeeking = false;
    isPlaying = false;
    if (!previewPlayer)
        return;
    previewPlayer->pause();
    if (outObserver) {
        previewPlayer->removeBoundaryObserver(*outObserver);
        outObserver.reset();
    }
}

void AudioExtractionModel::removePreviewItem() {
    // Disconnected first, so a status change of the outgoing item cannot reach the model.
    disconnect(itemObservation);
    if (previewPlayer)
        previewPlayer->replaceCurrentItem(nullptr);
}

void AudioExtractionModel::preparePreview() {
    jobs.cancel(previewSlot);
    stopPreview();
    // The new id is drawn before the job is started, as the job captures it; an older preview that
    // finishes later then fails the comparison in runPreview().
    previewID = QUuid::createUuid();
    removePreviewItem();
    const std::optional<AudioTrack> track = selectedTrack();
    if (!track) {
        isPreparingPreview = false;
        return;
    }
    isPreparingPreview = true;
    previewError = std::nullopt;
    // The cursor is brought into the range: with a range of 5 to 8, a cursor at 2 starts at 5 and
    // one at 9 at 8.
    const double startAt = std::min(std::max(currentTime.get(), start.get()), end.get());
    // The lambda is not a coroutine itself. It passes its copies by value to runPreview(), whose
    // frame then owns them, so they survive the lambda.
    jobs.start(previewSlot, [this, video = *source.get(), track = *track, startAt,
                             id = previewID](CancellationTokenPtr token) {
        return runPreview(video, track, startAt, id, std::move(token));
    });
}

QCoro::Task<void> AudioExtractionModel::runPreview(AudioExtractionSource video, AudioTrack track,
                                                   double startAt, QUuid id,
                                                   CancellationTokenPtr token) {
    const QPointer<AudioExtractionModel> self(this);
    std::optional<av::Composition> composition;
    try {
        QCoro::Task<av::Composition> building =
            buildPreviewComposition(video.url.toLocalFile(), track.id);
        composition = co_await std::move(building);
        token->checkCancellation();
    } catch (...) {
        // Any failure leaves the preview unavailable; saving does not depend on it.
    }
    if (token->isCancelled() || !self || previewID != id)
        co_return;
    if (!composition) {
        isPreparingPreview = false;
        previewError = previewUnavailable;
        co_return;
    }
    if (source.get() != video || selectedAudioStreamIndex.get() != track.id)
        co_return;
    av::VideoComposition picture;
    picture.renderSize = QSize(video.info.width, video.info.height);
    // Without a usable frame duration the composition keeps its default.
    if (std::isfinite(video.info.frameDuration) && video.info.frameDuration > 0)
        picture.frameDuration = av::MediaTime::ticks(video.info.frameDuration);
    installPreviewItem(av::PlayerItem::forComposition(std::move(*composition), picture));
    seek(startAt);
}

void AudioExtractionModel::installPreviewItem(std::shared_ptr<av::PlayerItem> item) {
    player().replaceCurrentItem(item);
    isPreparingPreview = false;
    disconnect(itemObservation);
    // The lambda holds the item weakly because the connection belongs to that item: a shared
    // pointer would make the item keep itself alive. The id and the comparison with the current
    // item discard reports from an earlier preview.
    itemObservation = connect(item.get(), &av::PlayerItem::statusChanged, this,
                              [this, id = previewID, weak = std::weak_ptr<av::PlayerItem>(item)](
                                  av::PlayerItem::Status now) {
                                  const std::shared_ptr<av::PlayerItem> observed = weak.lock();
                                  if (now != av::PlayerItem::Status::failed || previewID != id ||
                                      !observed || previewItem() != observed)
                                      return;
                                  stopPreview();
                                  previewError = previewUnavailable;
                              });
}

// Stops playback and moves the cursor at once, even when there is no preview to follow it. The
// player's position catches up later if an item is installed.
void AudioExtractionModel::seek(double time) {
    const double length = duration();
    if (isLoading || isExporting || !std::isfinite(time) || !(length > 0))
        return;
    stopPreview();
    const double shown = std::clamp(time, 0.0, length);
    currentTime = shown;
    seekID = QUuid::createUuid();
    const std::shared_ptr<av::PlayerItem> item = previewItem();
    if (!item)
        return;
    // What the player seeks to can differ from the cursor. With a range of 2 to 5 and frames of
    // 0.04 s, seeking to 5 shows the picture at 4.96 while the cursor reads 5; with IN at 4.99 the
    // target is 4.99.
    double target = shown;
    const double frame = source.get()->info.frameDuration;
    // At OUT the player shows the last frame inside the range, never one before IN.
    if (std::abs(shown - end) <= 1e-9 && std::isfinite(frame) && frame > 0)
        target = std::max(shown - frame, start.get());
    previewPlayer->seek(target, 0, 0,
                        [this, self = QPointer<AudioExtractionModel>(this), id = seekID,
                         weak = std::weak_ptr<av::PlayerItem>(item), shown](bool) {
                            if (self && seekID == id && previewItem() == weak.lock())
                                currentTime = shown;
                        });
}

void AudioExtractionModel::togglePlayback() {
    const std::shared_ptr<av::PlayerItem> item = previewItem();
    if (isLoading || isPreparingPreview || isExporting || !hasPreview() || !(end > start))
        return;
    if (isPlaying) {
        stopPreview();
        return;
    }
    // A cursor at OUT or outside the range starts again from IN: with a range of 2 to 5, 5 gives
    // 2, while 3 plays on from 3.
    const double from = currentTime.get() >= start.get() && currentTime.get() < end.get()
                            ? currentTime.get()
                            : start.get();
    seek(from);
    // seek() above has already stopped playback and begun a seek of its own. Drawing another id
    // makes that seek's completion stale, so only the callback below decides whether to play.
    seekID = QUuid::createUuid();
    isPlaying = true;
    // While this is set, periodic times are ignored; they could still report the position from
    // before the seek.
    playbackSeeking = true;
    previewPlayer->seek(from, 0, 0,
                        [this, self = QPointer<AudioExtractionModel>(this), id = seekID,
                         weak = std::weak_ptr<av::PlayerItem>(item), from](bool finished) {
                            if (!self || seekID != id || previewItem() != weak.lock())
                                return;
                            playbackSeeking = false;
                            // An interrupted seek does not start playback, so the playing flag
                            // raised in advance is taken back.
                            if (!finished) {
                                isPlaying = false;
                                return;
                            }
                            currentTime = from;
                            // The boundary is placed before playing so that a very short range
                            // cannot run past OUT unobserved.
                            watchOut();
                            previewPlayer->play();
                        });
}

void AudioExtractionModel::watchOut() {
    if (outObserver)
        previewPlayer->removeBoundaryObserver(*outObserver);
    outObserver = previewPlayer->addBoundaryObserver(std::min(duration(), end.get()), [this] {
        // The handle is dropped first, so stopPreview(), called through reachOut(), does not try
        // to remove the observer that is just firing.
        outObserver.reset();
        if (isPlaying)
            reachOut();
    });
}

// The boundary, the periodic time and the end of the item can all lead here. The cursor is set
// after the stop, when isPlaying is false and late periodic times can no longer overwrite it.
void AudioExtractionModel::reachOut() {
    stopPreview();
    currentTime = std::min(duration(), end.get());
}

void AudioExtractionModel::updatePlaybackTime(double seconds) {
    if (!isPlaying || playbackSeeking || !std::isfinite(seconds))
        return;
    const std::shared_ptr<av::PlayerItem> item = previewItem();
    // Backs up the boundary observer: with OUT at 5, a report of 5.02 stops playback and shows 5.
    // A failed item ends playback the same way.
    if (seconds >= end || (item && item->status() == av::PlayerItem::Status::failed)) {
        reachOut();
        return;
    }
    currentTime = std::clamp(seconds, 0.0, duration());
}

// ---------------------------------------------------------------------------------------------
// Saving, cancelling and closing

void AudioExtractionModel::presentExport() {
    // canExport() is tested here before the panel is shown and again in exportTo(), as things may
    // change while the user is choosing a name.
    if (!canExport() || !source->has_value())
        return;
    stopPreview();
    EditorDialogs::SavePanel panel;
    panel.title = savePanelTitle;
    panel.button = savePanelButton;
    panel.folder = folder->has_value() ? *folder.get() : QFileInfo(*sourceURL()).absolutePath();
    panel.proposedName = proposedFileName();
    panel.extension = outputExtension();
    if (const std::optional<QString> chosen = dialogs.chooseSavePanelFile(panel))
        exportTo(*chosen);
}

void AudioExtractionModel::exportTo(const QString& path) {
    const std::optional<AudioExtractionRequest> asked = request();
    if (!canExport() || !asked)
        return;
    const std::optional<QString> ffmpeg = locateTools().ffmpeg;
    if (!ffmpeg)
        return;
    stopPreview();
    jobs.cancel(exportSlot);
    if (exportStop)
        exportStop->cancel();
    // The id and the stop token are renewed together before the job captures them, so each export
    // has its own pair and progress from an earlier one is not taken for this one's.
    exportID = QUuid::createUuid();
    exportStop = CancellationToken::create();

    isExporting = true;
    error = std::nullopt;
    outputURL = std::nullopt;
    progress = 0.0;
    status = format.get() == AudioExtractionFormat::mp3 ? QStringLiteral("Сохраняю MP3…")
                                                        : QStringLiteral("Извлекаю исходный звук…");
    jobs.start(exportSlot, [this, request = *asked, ffmpeg = *ffmpeg, path, id = exportID,
                            stop = exportStop](CancellationTokenPtr token) {
        return runExport(request, ffmpeg, path, id, stop, std::move(token));
    });
}

std::function<void(double)> AudioExtractionModel::exportProgress(QUuid id) {
    const QPointer<AudioExtractionModel> self(this);
    // The returned function posts to the GUI thread, so the extraction may call it from elsewhere.
    // Reports that arrive after the export has ended are dropped, and progress never runs
    // backwards: 0.3 after 0.4 leaves 0.4.
    return [self, id](double value) {
        postToGuiThread(self, [self, id, value] {
            if (self->exportID != id || !self->isExporting || !std::isfinite(value))
                return;
            self->progress = std::max(self->progress.get(), std::clamp(value, 0.0, 1.0));
        });
    };
}

QCoro::Task<void> AudioExtractionModel::runExport(AudioExtractionRequest asked, QString ffmpeg,
                                                  QString output, QUuid id,
                                                  CancellationTokenPtr stop,
                                                  CancellationTokenPtr token) {
    // The registry's token ends the job only when the model goes; cancel() fires `stop`.
    const CancellationToken::Subscription teardown = token->onCancel([stop] { stop->cancel(); });
    const QPointer<AudioExtractionModel> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> extracting =
            extractAudio(asked, ffmpeg, QUrl::fromLocalFile(output), exportProgress(id), stop);
        co_await std::move(extracting);
        // A stop that arrives just as the extraction returns still counts as a cancellation.
        stop->checkCancellation();
    } catch (...) {
        failure = std::current_exception();
    }
    // The registry's token is tested, not `stop`: after cancel() the job must go on from here to
    // clear isExporting and show the cancelled status.
    if (token->isCancelled() || !self || exportID != id)
        co_return;
    isExporting = false;
    if (!failure) {
        outputURL = output;
        // The next save panel opens in the folder used last.
        folder = QFileInfo(output).absolutePath();
        progress = 1.0;
        status = QStringLiteral("Готово · ") + QFileInfo(output).fileName();
        co_return;
    }
    showFailure(failure, QStringLiteral("Сохранение отменено"),
                QStringLiteral("Не удалось сохранить аудио"), output);
}

void AudioExtractionModel::cancel() {
    // An export is only asked to stop. isExporting stays set until runExport() has seen the
    // extraction end, so no second export can start in between.
    if (isExporting) {
        if (exportStop)
            exportStop->cancel();
        return;
    }
    abandonLoadAndPreview();
    // The abandoned jobs return before clearing their flags, so that is done here.
    isLoading = false;
    isPreparingPreview = false;
    stopPreview();
    status = QStringLiteral("Действие отменено");
}

// Cancels both jobs and also changes their ids, so a result already on its way is refused too.
// Callers must set isLoading and isPreparingPreview themselves.
void AudioExtractionModel::abandonLoadAndPreview() {
    loadID = QUuid::createUuid();
    previewID = QUuid::createUuid();
    jobs.cancel(loadSlot);
    jobs.cancel(previewSlot);
    waveformState.resetWaveform();
}

// Ends all work but keeps the source, range, stream and folder, from which prepare() picks up when
// the window is shown again.
void AudioExtractionModel::close() {
    // Every token first, so that no job writes any field afterwards: a cancelled export leaves
    // its status as it was.
    exportID = QUuid::createUuid();
    abandonLoadAndPreview();
    if (exportStop)
        exportStop->cancel();
    jobs.cancel(exportSlot);
    isLoading = false;
    isPreparingPreview = false;
    isExporting = false;
    // Playback is stopped while the item is still installed, so the OUT observer is removed before
    // the item goes.
    stopPreview();
    removePreviewItem();
}

void AudioExtractionModel::revealOutput() {
    if (outputURL->has_value())
        revealFile(*outputURL.get());
}

} // namespace morvane
