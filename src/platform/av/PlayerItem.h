#pragma once

#include "platform/av/AudioMix.h"
#include "platform/av/AudioSource.h"
#include "platform/av/Composition.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/PlaybackPlan.h"
#include "platform/av/VideoComposition.h"

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QPromise>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace morvane::av {

class OpenedFile;

// What a player plays: one file (its first video track and the chosen audio track) or a
// composition with its video composition and audio mix. Created on the GUI thread; loading
// (opening the files and reading their packet indexes) runs on a worker and `status` tells
// when the item can play. A file item plays as a composition of one segment per track.
class PlayerItem : public QObject, public std::enable_shared_from_this<PlayerItem> {
    Q_OBJECT
public:
    enum class Status { unknown, readyToPlay, failed };

    static std::shared_ptr<PlayerItem> forFile(const QString& path);
    static std::shared_ptr<PlayerItem>
    forComposition(Composition composition, VideoComposition videoComposition, AudioMix mix = {});
    ~PlayerItem() override;

    Status status() const { return currentStatus; }
    // Why the item failed (the media error's text), empty otherwise.
    const QString& errorText() const { return failure; }
    // The file of a file item; empty for a composition.
    const QString& path() const { return file; }
    bool isComposition() const { return file.isEmpty(); }
    // The composition of a composition item (empty for a file item).
    const Composition& composition() const { return source; }

    // Seconds; 0 until ready.
    double duration() const;
    // The size of the pictures: the render size of the video composition, else the upright
    // size of the file's video; empty until ready or without video.
    QSize presentationSize() const;
    // The frame rate of the base video track (30 when unknown or without video).
    double nominalFrameRate() const;

    // The audio track of a file item that sounds: the first when none is chosen. Choosing one
    // the file does not have leaves the item silent.
    std::optional<int> selectedAudioTrack() const { return audioTrack; }
    // The ids of the item's sound tracks: a composition's audio tracks, or a file's once it is
    // open (none before).
    std::vector<int> audioTrackIds() const;
    void selectAudioTrack(std::optional<int> trackId);

    // How frames are made; the render size defaults to the video's size for a file item and to
    // 1280×720 for a composition.
    const VideoComposition& videoComposition() const { return video; }
    void setVideoComposition(VideoComposition videoComposition);
    const AudioMix& audioMix() const { return mix; }
    void setAudioMix(AudioMix audioMix);
    // Sound of the whole timeline heard with the item's tracks (null: none), such as the live mix
    // of added audio.
    const std::shared_ptr<AudioSource>& timelineAudioSource() const { return timelineAudio; }
    void setTimelineAudioSource(std::shared_ptr<AudioSource> source);

    // Fails a ready item whose media stopped decoding while it played: the status turns to
    // failed with the reason (a Russian sentence).
    void fail(QString reason);

    // The first picture of a file item, decoded before its packet index is read, for a player to
    // show while the item loads; null for a composition, until openingPictureReady(), and again
    // once the item is ready or failed.
    const QImage& openingPicture() const { return opening; }

    // The end of what a file item's file holds (MediaAsset::readableEnd), as soon as it is found:
    // before the packet index is read where the file tells it without (MP4, Matroska), else once
    // the index is read. None for a composition and for a file that cannot be opened. Finished on
    // the thread that loads the item.
    QFuture<std::optional<double>> readableEnd() const { return endFound->future(); }
    // Lets a file item read its packet index only once `gate` finishes (its opening picture on
    // screen, say), where it found its first picture and its end without the index: the reading
    // then leaves the processor to what shows that picture. Called right after forFile().
    void readIndexAfter(QFuture<void> gate);

    // What the playing threads use: a snapshot of the item, null until ready.
    std::shared_ptr<const PlaybackPlan> plan() const { return snapshot; }

signals:
    void statusChanged(morvane::av::PlayerItem::Status status);
    // openingPicture() is there; only before the status says the item is ready or failed.
    void openingPictureReady();
    // The settings below are kept while the item loads and the plan is made from them when it is
    // ready, so the two signals come only from a ready item, never before its status says so.
    // The video composition changed: a paused picture must be made again.
    void videoChanged();
    // The chosen audio track or the mix changed: playing sound must be read again.
    void audioChanged();

private:
    PlayerItem() = default;
    void load();
    // Opens the files of a composition and reads their packet indexes on a worker; the result
    // reaches the item on the thread that loads it, while the item still exists.
    static QCoro::Task<void> openFiles(std::weak_ptr<PlayerItem> item, std::set<QString> files);
    // The same for a file item's file: its first picture and its end are found first, then its
    // index is read (after the gate, where one is given).
    static QCoro::Task<void> openFile(std::weak_ptr<PlayerItem> item, QString path);
    void publishEnd(std::optional<double> readable);
    // Takes the decoded opening picture once, while the item still loads.
    void showOpeningPicture(const QFuture<QImage>& decoded);
    void finishLoading(std::shared_ptr<OpenedFile> opened, QString error);
    // Makes the plan again from the settings; false (no plan made) unless the item is ready.
    bool rebuildPlan();

    QString file;
    Composition source;
    VideoComposition video;
    AudioMix mix;
    std::shared_ptr<AudioSource> timelineAudio;
    std::optional<int> audioTrack;
    // The opened file of a file item, once loaded.
    std::optional<MediaAsset> asset;
    // Its input, for the first reader of the file.
    std::shared_ptr<OpenedFile> openedFile;
    std::shared_ptr<const PlaybackPlan> snapshot;
    QImage opening;
    std::shared_ptr<QPromise<std::optional<double>>> endFound;
    std::optional<QFuture<void>> indexGate;
    Status currentStatus = Status::unknown;
    QString failure;
};

} // namespace morvane::av
