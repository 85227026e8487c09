#pragma once

#include "audio/VideoAudioWaveform.h"
#include "platform/CancellationToken.h"
#include "waveform/TimelineWaveformVoiceSpan.h"
#include "waveform/VideoAudioWaveformWindow.h"

#include <QCoroTask>
#include <QFuture>
#include <QString>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace morvane {

namespace av {
class AudioStreamVisit;
}

// The process-wide store of detail tiles: at most 256 of them, the least recently used going
// first, never written to disk. Tiles are computed strictly one at a time on a worker: a request
// for a tile that is not stored while another tile is read waits for that read to end and looks
// again, so a second request for the same tile finds it stored. The read belongs to the store,
// not to its requester: a requester cancelled meanwhile still waits for it to end (then throws
// CancelledError), and the tile is stored for later loads. After the read the source file's
// identity is taken again; a file that changed during the read fails the request with the
// "changed" error of the timeline analysis and leaves no tile. A requester's tiles of one file
// are read through one opening of it (its OpenedFiles), which that check covers too: a file
// changed since it was opened fails the same way. Any thread may call it.
class TimelineWaveformTiles {
public:
    // One tile: the source, the identity its file had when the tile was asked for, and the
    // source frames and frames a bin to read.
    struct Key {
        TimelineWaveformVoiceSpan::Source source;
        QString revision;
        VideoAudioWaveformService::Window window;

        bool operator==(const Key&) const = default;
        bool operator<(const Key& other) const;
    };
    // The files a load's tile reads have opened, by path, kept for its later tiles: opening a
    // long file (for an MP4, reading its whole sample index) takes longer than reading a tile.
    // Reads run one at a time, so one read at a time uses them.
    using OpenedFiles = std::map<QString, std::shared_ptr<av::AudioStreamVisit>>;
    // Reads a tile's window of its source track, opening its file in `files` or using the one
    // opened there; `duration` (seconds) bounds the window.
    using Reader = std::function<VideoAudioWaveform(const Key&, double duration, OpenedFiles& files,
                                                    const CancellationTokenPtr&)>;

    static constexpr std::size_t capacity = 256;

    explicit TimelineWaveformTiles(Reader reader);
    // Cancels the running read and waits for it.
    ~TimelineWaveformTiles();
    TimelineWaveformTiles(const TimelineWaveformTiles&) = delete;
    TimelineWaveformTiles& operator=(const TimelineWaveformTiles&) = delete;

    // The one store of the process, reading the asset tracks of media files.
    static TimelineWaveformTiles& shared();
    // The window of the key's track of its file, decoded to 48 kHz.
    static VideoAudioWaveform readFile(const Key& key, double duration, OpenedFiles& files,
                                       const CancellationTokenPtr& token);

    // The tile of `key`, stored or read with the requester's `files`. Throws the read's errors,
    // BaseTimelineAnalysisProof::Failure for a file changed during the read, CancelledError.
    QCoro::Task<VideoAudioWaveform> waveform(Key key, double duration,
                                             std::shared_ptr<OpenedFiles> files,
                                             CancellationTokenPtr token);

    bool contains(const Key& key) const;
    std::size_t size() const;

private:
    QFuture<VideoAudioWaveform> startRead(const Key& key, double duration,
                                          std::shared_ptr<OpenedFiles> files);
    // Ends the running read; a tile read well is stored as the most recently used.
    void finished(const Key& key, const std::optional<VideoAudioWaveform>& wave);

    Reader reader;
    CancellationTokenPtr stopping = CancellationToken::create();
    mutable std::mutex mutex;
    std::map<Key, VideoAudioWaveform> cache;
    // Least recently used first; each key once.
    std::list<Key> recent;
    std::optional<QFuture<VideoAudioWaveform>> active;
};

} // namespace morvane
