#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/Composition.h"
#include "platform/av/PlayerItem.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

namespace av {
class PacketIndex;
}

// The still shown while a proxy item replaces the source item in the player.
struct SeekPreviewStill {
    // The proxy player item the still belongs to.
    std::weak_ptr<av::PlayerItem> item;
    // Seconds on the played item's time axis.
    double time = 0;
    QImage image;
    // The image already carries the composed effects.
    bool isComposed = false;
};

// The one store of the all-intra proxy files that make paused positions of 4K-class sources
// exact: the one-build-at-a-time gate, the proxy folders in the private temporary folder with
// their naming and reclaiming, the file leases that keep a proxy file exactly as long as
// something uses it, the 48 MiB disk budget and the currency test of a proxy against its source.
// Every member may be called from any thread; the state is guarded by one mutex.
class SeekPreviewCache {
public:
    static constexpr double maximumDuration = 12.0;
    static constexpr std::int64_t budgetBytes = 50331648;      // 48 MiB
    static constexpr std::int64_t minimumFreeBytes = 16777216; // 16 MiB
    // Proxy folders are named by TemporaryFolder::ownedName with this prefix, so that their
    // names begin with folderPrefix.
    static inline const QString ownerPrefix = QStringLiteral("Morvane-SeekPreview-");
    static inline const QString folderPrefix = ownerPrefix + u'p';
    // The colour values (ffprobe's names) a proxy can carry over exactly; a source with any other
    // gets no proxy.
    static inline const std::set<QString> supportedColorValues{
        QStringLiteral("bt709"),        QStringLiteral("smpte170m"), QStringLiteral("bt470bg"),
        QStringLiteral("iec61966-2-1"), QStringLiteral("tv"),        QStringLiteral("pc")};

    // What ffprobe says of a file's first video stream and its packets (SeekPreviewProbe.h).
    struct Probe;

    // One proxy file and the folder that holds it: the folder is removed with everything in it
    // when the last holder lets go of the lease.
    class FileLease {
    public:
        // Records the file's identity; throws what the identity function throws.
        FileLease(QString url, std::int64_t bytes);
        ~FileLease();
        FileLease(const FileLease&) = delete;
        FileLease& operator=(const FileLease&) = delete;

        const QString url;
        const std::int64_t bytes;
        const QString revision;
    };

    // A position in one track of one source file.
    struct Location {
        QString source;
        int trackID = 0;
        // Engine ticks on the source track's own time axis.
        std::int64_t time = 0;
    };

    // What a player item shows: a file (its first video track and its sounding audio track) or
    // a composition with the mix that chooses which of its audio tracks sound.
    struct PlayedAsset {
        QString file;
        // The audio track a file item sounds (none: the file's first).
        std::optional<int> audioTrack;
        std::optional<av::Composition> composition;
        av::AudioMix mix;

        static PlayedAsset of(const av::PlayerItem& item);
        bool isComposition() const { return composition.has_value(); }
    };

    struct RangeKey {
        QString source;
        QString revision;
        int trackID = 0;
        // The start in whole seconds of the 4-second slot the range was built for.
        int anchor = 0;
        bool operator==(const RangeKey&) const = default;
    };

    // A short proxy of a range of one source track.
    class RangeEntry {
    public:
        RangeEntry(RangeKey key, std::shared_ptr<FileLease> file, av::TimeRange sourceRange)
            : key(std::move(key)), file(std::move(file)), sourceRange(sourceRange) {}

        // Both the proxy file and its source still have the identities they had when it was made.
        bool isCurrent() const;
        bool covers(const Location& location) const;

        const RangeKey key;
        const std::shared_ptr<FileLease> file;
        const av::TimeRange sourceRange;
    };

    // The whole-source proxy of a short source.
    class Entry {
    public:
        Entry(QString original, av::Composition asset, std::shared_ptr<FileLease> file,
              QString originalRevision)
            : original(std::move(original)), asset(std::move(asset)), file(std::move(file)),
              originalRevision(std::move(originalRevision)) {}

        bool isCurrent() const;

        const QString original;
        // The proxy's video track in place of the source's, and the source's audio.
        const av::Composition asset;
        const std::shared_ptr<FileLease> file;
        const QString originalRevision;
    };

    SeekPreviewCache() = default;
    SeekPreviewCache(const SeekPreviewCache&) = delete;
    SeekPreviewCache& operator=(const SeekPreviewCache&) = delete;

    static SeekPreviewCache& shared();

    // The build gate: false (and nothing changes) while shutting down or while a build runs;
    // else the build starts and its builder calls finishBuild() exactly once on every way out.
    bool beginBuild();
    void finishBuild();
    bool isBuilding() const;
    bool isShuttingDown() const;

    // The quit path: no build starts any more; waits for a running build to end, then drops
    // the range proxies (their folders go with the last lease).
    QCoro::Task<> shutdown();

    // Once per process: removes from the private temporary folder the proxy folders of processes
    // that no longer run. Malformed names, live processes and links are left alone (a link is
    // never followed).
    void reclaimAbandonedFiles();
    // Same, in another folder (tests).
    void reclaimAbandonedFiles(const QString& temporaryFolder);

    // A new empty proxy folder in `base` (the private temporary folder for the builders).
    // Throws FileSystemError.
    QString makeDirectory(const QString& base);

    // Keeps the lease in view of the budget (weakly: the file's life is not extended).
    void recordFile(const std::shared_ptr<FileLease>& lease);
    // Adds a range proxy as the newest.
    void appendRange(std::shared_ptr<RangeEntry> entry);
    std::vector<std::shared_ptr<RangeEntry>> rangeEntries() const;

    // The budget left after evicting the oldest range proxies while less than 16 MiB is free;
    // may be negative.
    std::int64_t availableBytes();

    // The whole-source proxy of a short 4K-class file: every frame a key frame, long side 1536,
    // the source's own timestamps, verified against its packets, inside a composition that
    // keeps the source's track ids and its own audio. None when the file is not eligible or has
    // changed since it was opened (OpenedSources), the cache is busy or shutting down, or the
    // proxy fails a check. Throws CancelledError and
    // file, process, probe and media errors; the build gate and the folder are left clean
    // either way.
    QCoro::Task<std::shared_ptr<Entry>> prepare(QString original, QString ffmpeg, QString ffprobe,
                                                CancellationTokenPtr token);

    // Where a time of the played asset (engine ticks) lies in its 4K-class source video tracks,
    // one location per such track, in the asset's video track order.
    static std::vector<Location> locations(const PlayedAsset& asset, std::int64_t time);

    // The range proxy of the 6-second window around a location: a current one from the cache
    // (also while another build runs), or a new one. None when none can be had now; no new one
    // is built from a source that has changed since it was opened (OpenedSources).
    QCoro::Task<std::shared_ptr<RangeEntry>>
    prepareRange(Location location, QString ffmpeg, QString ffprobe, CancellationTokenPtr token);

    // A copy of the asset whose video inside the entries' windows is read from the proxies at
    // the same times; everything else unchanged. None when nothing can be shown from them now
    // (an entry not current, nothing covered, a different duration). The composition retains
    // the leases of the files it reads.
    static std::optional<av::Composition>
    replacingVideo(const PlayedAsset& asset,
                   const std::vector<std::shared_ptr<RangeEntry>>& entries);

    // Whether a proxy track's samples are exactly the expected ones: one packet per expected
    // presentation time (in units of 1/scale), in order, the last ending exactly at `duration`
    // (same units). Only the packets that start before `duration` count.
    static bool hasExactSamples(const av::PacketIndex& samples, std::int64_t duration,
                                const std::vector<std::int64_t>& timestamps, std::int32_t scale);

private:
    // One ffprobe run over the first video stream of `file`; `interval` limits the packets read.
    // Throws MorvaneError(videoNotPlayable) when ffprobe fails, JsonError for output it cannot
    // read, and the runner's errors.
    static QCoro::Task<Probe> probe(QString file, QString ffprobe, std::optional<QString> interval,
                                    CancellationTokenPtr token);
    // What one encode wrote: the staged file's size and what ffprobe says of it.
    struct StagedProxy;
    // Runs the encode that writes `staged` and reads back what it wrote; none when ffmpeg
    // failed or the file is empty or larger than `limit`. Throws CancelledError (also when the
    // token was cancelled while ffmpeg ran), FileSystemError and the errors of probe().
    static QCoro::Task<std::optional<StagedProxy>> encode(QString ffmpeg, QStringList arguments,
                                                          QString staged, std::int64_t limit,
                                                          QString ffprobe,
                                                          CancellationTokenPtr token);
    // A current range entry with the key, or of its source and track holding the location's
    // time; it becomes the most recently used.
    std::shared_ptr<RangeEntry> reuseRange(const RangeKey& key, const Location& location);
    std::int64_t remaining();
    bool claimReclaim();
    void reclaimIn(const QString& folder);

    mutable std::mutex mutex;
    bool building = false;
    bool shuttingDown = false;
    std::vector<std::shared_ptr<void>> idleWaiters;
    std::vector<std::shared_ptr<RangeEntry>> ranges;
    std::vector<std::weak_ptr<FileLease>> files;
    bool checkedAbandonedFiles = false;
};

} // namespace morvane
