/*
 * Replaces parts of a played asset's video by proxy segments through Cache::replacingVideo and
 * compares the resulting tracks with segments written out by hand. Sources supplies the files and
 * builds range entries directly, so no encoder runs. An entry for a window starting at `from`
 * shows source time s at proxy time s - from, while target times stay those of the original asset.
 * The last test follows the chosen audio track and the mix from a player item through
 * PlayedAsset::of, and the audio track on into the copy.
 */
#include "playback/editing/SeekPreviewCache.h"

#include "platform/Uuid.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "platform/av/PlayerItem.h"
#include "playback/editing/SeekPreviewWindow.h"
#include "support/MediaFixtures.h"
#include "support/SeekPreviewFixtures.h"
#include "tools/SourceIdentity.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using Cache = SeekPreviewCache;
using av::CompositionSegment;
using av::MediaTime::ticks;
using Kind = av::CompositionSegment::Kind;

// Sources copied into a folder of the test, so that touching one changes no shared fixture, and
// range entries whose proxy is a small real video in a folder of its own.
class Sources {
public:
    Sources() {
        longSource = folder.filePath("long.mp4");
        otherSource = folder.filePath("other.mp4");
        QFile::copy(test::SeekPreviewFixtures::longSmall(), longSource);
        QFile::copy(test::MediaFixtures::noAudio(), otherSource);
        // Read from the same fixture that entry() copies for its proxies, so the id holds for each
        // of them.
        proxyTrack = av::MediaAsset::open(test::MediaFixtures::noAudio()).firstVideoTrack()->id;
    }

    // Makes the entry a finished build of from..to would leave. The key takes the source's
    // identity at the moment of the call, so a file changed later no longer matches it. The 1000
    // bytes are a nominal size; the range tells which source time lies at proxy time 0.
    std::shared_ptr<Cache::RangeEntry> entry(const QString& source, int trackId, double from,
                                             double to) {
        // A lease removes the folder of its file when it ends, so two entries must not share one.
        const QString proxyFolder = folder.filePath("proxy-" + Uuid::text(QUuid::createUuid()));
        QDir().mkpath(proxyFolder);
        QFile::copy(test::MediaFixtures::noAudio(), proxyFolder + "/video.mov");
        auto lease = std::make_shared<Cache::FileLease>(proxyFolder + "/video.mov", 1000);
        return std::make_shared<Cache::RangeEntry>(
            Cache::RangeKey{QDir::cleanPath(source), TrackingReprojection::sourceIdentity(source),
                            trackId, SeekPreviewWindow::anchor(from)},
            std::move(lease), av::TimeRange{ticks(from), ticks(to) - ticks(from)});
    }

    // Takes start and end times and stores start and duration. Each end is converted to ticks
    // before the subtraction, so a piece ending at 14.014 meets one starting at 14.014 without a
    // rounding gap.
    static CompositionSegment media(const QString& path, int track, double sourceStart,
                                    double sourceEnd, double targetStart, double targetEnd) {
        return {Kind::media,
                {ticks(targetStart), ticks(targetEnd) - ticks(targetStart)},
                path,
                track,
                {ticks(sourceStart), ticks(sourceEnd) - ticks(sourceStart)}};
    }

    // sourceStart and sourceEnd are times inside the proxy, counted from the start of its window.
    // Source time 20 s in a window from 16 s is 4 here.
    CompositionSegment proxy(const Cache::RangeEntry& entry, double sourceStart, double sourceEnd,
                             double targetStart, double targetEnd) const {
        return media(entry.file->url, proxyTrack, sourceStart, sourceEnd, targetStart, targetEnd);
    }

    // Removed with its contents at the end of the test. Entries kept in variables are declared
    // after the Sources object and so give up their leases first.
    QTemporaryDir folder;
    QString longSource;
    QString otherSource;
    int proxyTrack = 0;
};

// A missing track gives an empty list, so it shows up as a failed comparison instead of a null
// pointer.
std::vector<CompositionSegment> segments(const av::Composition& composition, int trackId) {
    const av::CompositionTrack* track = composition.track(trackId);
    return track ? track->segments : std::vector<CompositionSegment>{};
}

TEST(SeekPreviewTrackReplacementTest, APlainSourceReadsTheProxyInsideTheWindowOnly) {
    Sources sources;
    const av::MediaAsset file = av::MediaAsset::open(sources.longSource);
    const av::MediaTrack& video = *file.firstVideoTrack();
    const av::MediaTrack& audio = *file.firstAudioTrack();
    const double end = video.end();
    const auto window = sources.entry(sources.longSource, video.id, 8.008, 14.014);

    const auto copy =
        Cache::replacingVideo({sources.longSource, std::nullopt, std::nullopt}, {window});
    ASSERT_TRUE(copy);
    // The window starts at proxy time 0 and lasts 14.014 - 8.008 = 6.006 s. The three target
    // ranges join without a gap and add up to the original video.
    const std::vector<CompositionSegment> expected{
        Sources::media(sources.longSource, video.id, 0, 8.008, 0, 8.008),
        sources.proxy(*window, 0, 6.006, 8.008, 14.014),
        Sources::media(sources.longSource, video.id, 14.014, end, 14.014, end)};
    EXPECT_EQ(segments(*copy, video.id), expected);
    EXPECT_EQ(segments(*copy, audio.id),
              std::vector{Sources::media(sources.longSource, audio.id, audio.start, audio.end(),
                                         audio.start, audio.end())});
    // Exactly the video and the one audio track: the proxy goes into the existing video track
    // instead of adding another.
    EXPECT_EQ(copy->tracks().size(), 2u);
    EXPECT_EQ(copy->duration(), ticks(file.duration()));
    EXPECT_EQ(copy->retained(), (std::vector<std::shared_ptr<const void>>{window->file}));

    // Of two neighbouring windows, the first in the list replaces the segment, and only
    // within its own window.
    const auto early = sources.entry(sources.longSource, video.id, 0, 6);
    // Overlaps the early window from 4 to 6 s, so the order of the list has to decide which proxy
    // plays there.
    const auto late = sources.entry(sources.longSource, video.id, 4, 10);
    const auto earlyFirst =
        Cache::replacingVideo({sources.longSource, std::nullopt, std::nullopt}, {early, late});
    ASSERT_TRUE(earlyFirst);
    // From 6 s on the source plays again, although the late window reaches to 10 s: one source
    // segment takes one proxy. The late lease is therefore not retained either.
    EXPECT_EQ(segments(*earlyFirst, video.id),
              (std::vector{sources.proxy(*early, 0, 6, 0, 6),
                           Sources::media(sources.longSource, video.id, 6, end, 6, end)}));
    EXPECT_EQ(earlyFirst->retained(), (std::vector<std::shared_ptr<const void>>{early->file}));
    const auto lateFirst =
        Cache::replacingVideo({sources.longSource, std::nullopt, std::nullopt}, {late, early});
    ASSERT_TRUE(lateFirst);
    // Now 0 to 4 s stays with the source, although the early window covers it. Source time 4 is
    // proxy time 0 of the late window.
    EXPECT_EQ(segments(*lateFirst, video.id),
              (std::vector{Sources::media(sources.longSource, video.id, 0, 4, 0, 4),
                           sources.proxy(*late, 0, 6, 4, 10),
                           Sources::media(sources.longSource, video.id, 10, end, 10, end)}));
}

TEST(SeekPreviewTrackReplacementTest, ACutCompositionIsReplacedPieceByPieceAtTheSameTimes) {
    Sources sources;
    const QString& main = sources.longSource;
    const QString& inserted = sources.otherSource;
    // The main track plays the source from 0 to 3 s, then from 20 to 25 s at 3 s; a second
    // video track plays an inserted clip from 1 s; the sound is the source's.
    av::Composition composition;
    composition.addTrack(av::MediaType::video, 1);
    composition.insertTimeRange(1, main, 1, {0, ticks(3)}, 0);
    composition.insertTimeRange(1, main, 1, {ticks(20), ticks(5)}, ticks(3));
    composition.addTrack(av::MediaType::video, 2);
    composition.insertTimeRange(2, inserted, 1, {0, ticks(3)}, ticks(1));
    composition.addTrack(av::MediaType::audio, 3);
    composition.insertTimeRange(3, main, 2, {0, ticks(8)}, 0);

    const auto mainWindow = sources.entry(main, 1, 16, 22);
    // Covers more of the clip than the next entry and stands before it in the list, but names
    // track 7 while the composition plays track 1, so it must be passed over.
    const auto otherTrack = sources.entry(inserted, 7, 0, 6);
    const auto insertedWindow = sources.entry(inserted, 1, 0, 2);
    const auto copy = Cache::replacingVideo({{}, std::nullopt, composition},
                                            {mainWindow, otherTrack, insertedWindow});
    ASSERT_TRUE(copy);
    // The second piece plays source 20 to 25 s and the window ends at 22 s. Source 20 to 22
    // becomes proxy 4 to 6 (20 - 16 and 22 - 16) at target 3 to 5; the remaining 3 s stay with the
    // source. The first piece, 0 to 3 s, lies outside the window.
    EXPECT_EQ(segments(*copy, 1), (std::vector{Sources::media(main, 1, 0, 3, 0, 3),
                                               sources.proxy(*mainWindow, 4, 6, 3, 5),
                                               Sources::media(main, 1, 22, 25, 5, 8)}));
    // The empty second before the inserted clip has to survive, or the clip would start at 0. Its
    // proxy then plays from 1 to 3 s and the source supplies the last second.
    EXPECT_EQ(segments(*copy, 2),
              (std::vector{CompositionSegment{Kind::empty, {0, ticks(1)}, {}, 0, {}},
                           sources.proxy(*insertedWindow, 0, 2, 1, 3),
                           Sources::media(inserted, 1, 2, 3, 3, 4)}));
    EXPECT_EQ(segments(*copy, 3), segments(composition, 3));
    EXPECT_EQ(copy->duration(), composition.duration());
    // Only the leases in use are kept, in the order of the list. The entry for track 7 is not
    // among them.
    EXPECT_EQ(copy->retained(),
              (std::vector<std::shared_ptr<const void>>{mainWindow->file, insertedWindow->file}));
    // The asset shown before is left as it was.
    EXPECT_EQ(segments(composition, 1).size(), 2u);

    // A piece played at half speed reads the proxy at half speed.
    av::Composition slow;
    slow.addTrack(av::MediaType::video, 1);
    slow.insertTimeRange(1, main, 1, {ticks(20), ticks(2)}, 0);
    // Stretches 2 s of source over 4 s of target, so each source second fills two target seconds.
    slow.scaleTimeRange({0, ticks(2)}, ticks(4));
    const auto slowWindow = sources.entry(main, 1, 16, 21);
    const auto slowCopy = Cache::replacingVideo({{}, std::nullopt, slow}, {slowWindow});
    ASSERT_TRUE(slowCopy);
    // The window ends at source time 21, one second into the piece. That second is proxy 4 to 5
    // and fills target 0 to 2, and source 21 to 22 fills the rest.
    EXPECT_EQ(segments(*slowCopy, 1), (std::vector{sources.proxy(*slowWindow, 4, 5, 0, 2),
                                                   Sources::media(main, 1, 21, 22, 2, 4)}));
    EXPECT_EQ(slowCopy->duration(), ticks(4));
}

TEST(SeekPreviewTrackReplacementTest, NothingIsMadeWithoutACurrentEntryThatCoversTheAsset) {
    Sources sources;
    const int track = av::MediaAsset::open(sources.longSource).firstVideoTrack()->id;
    const Cache::PlayedAsset plain{sources.longSource, std::nullopt, std::nullopt};
    EXPECT_FALSE(Cache::replacingVideo(plain, {}));
    // A window the played video does not reach gives no copy at all, rather than an unchanged one.
    EXPECT_FALSE(
        Cache::replacingVideo(plain, {sources.entry(sources.longSource, track, 100, 106)}));
    // Track and times would fit, but the entry was built from another file.
    EXPECT_FALSE(Cache::replacingVideo(plain, {sources.entry(sources.otherSource, track, 0, 6)}));

    // The source modified after its window was built.
    const auto window = sources.entry(sources.longSource, track, 4, 10);
    // Shows that the entry is accepted before the file is touched, so the refusal below comes from
    // the new modification time alone.
    ASSERT_TRUE(Cache::replacingVideo(plain, {window}));
    QFile file(sources.longSource);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Ten seconds ahead, so that the time differs from that of the fresh copy even where the file
    // system stores times coarsely.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(10),
                                 QFileDevice::FileModificationTime));
    file.close();
    EXPECT_FALSE(Cache::replacingVideo(plain, {window}));
}

TEST(SeekPreviewTrackReplacementTest, TheCopyOfAFileItemSoundsTheAudioTrackTheItemSounds) {
    const QString source = test::MediaFixtures::twoAudioStreams();
    const av::MediaAsset file = av::MediaAsset::open(source);
    const int video = file.firstVideoTrack()->id;
    const int second = file.tracks(av::MediaType::audio).at(1).id;
    const auto item = av::PlayerItem::forFile(source);
    // Picks the second stream, which a copy that simply took the first audio track would get
    // wrong.
    item->selectAudioTrack(second);
    const Cache::PlayedAsset played = Cache::PlayedAsset::of(*item);
    EXPECT_EQ(played.file, source);
    EXPECT_EQ(played.audioTrack, second);
    EXPECT_FALSE(played.isComposition());

    // Needed here only for building the entry; the source itself is the shared fixture and is not
    // modified.
    Sources sources;
    const auto copy = Cache::replacingVideo(played, {sources.entry(source, video, 0, 2)});
    ASSERT_TRUE(copy);
    // The source has at least two audio tracks, yet the copy carries one beside the video, so the
    // unselected stream cannot sound.
    ASSERT_EQ(copy->tracks().size(), 2u);
    EXPECT_EQ(copy->tracks()[0].id, video);
    EXPECT_EQ(copy->tracks()[1].id, second);
    EXPECT_EQ(copy->tracks()[1].segments.front().sourceTrackId, second);

    // A composition of both streams whose mix silences the first: the copy keeps that mix, so
    // the item made of it again (a restored original) does not sound both.
    av::Composition composition;
    composition.addTrack(av::MediaType::video, 1);
    composition.insertTimeRange(1, source, video, {0, ticks(1)}, 0);
    const int first = file.tracks(av::MediaType::audio).at(0).id;
    // Both streams go in under their own source ids, so the mix below can address the first by the
    // same id.
    for (const int audio : {first, second}) {
        composition.addTrack(av::MediaType::audio, audio);
        composition.insertTimeRange(audio, source, audio, {0, ticks(1)}, 0);
    }
    av::AudioMix mix;
    mix.setVolume(first, 0, 0);
    const auto composed = av::PlayerItem::forComposition(composition, {}, mix);
    const Cache::PlayedAsset playedComposition = Cache::PlayedAsset::of(*composed);
    ASSERT_TRUE(playedComposition.isComposition());
    EXPECT_EQ(*playedComposition.composition, composition);
    EXPECT_EQ(playedComposition.mix, mix);
    // A file item without a mix gives the default one, so the mix checked above does come from the
    // composed item.
    EXPECT_EQ(Cache::PlayedAsset::of(*av::PlayerItem::forFile(source)).mix, av::AudioMix{});
}

} // namespace
} // namespace morvane
