#include "platform/av/NullAudioOutput.h"
#include "platform/av/Player.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace morvane::av {
namespace {

// The process's resident memory, in bytes.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// Playing seconds of 4K and pausing gives the memory of the decoders' pictures back: what stays
// with the process is less than three 4K pictures, though playing held a hundred and sixty MiB
// more on two cores (490 on fifteen). What does stay, about 14 MiB whatever the cores, is the
// heap pages the paused decoder's tables share with blocks the playing decoders freed. The
// decoders' and the converter's pools map their buffers on their own and let them go when playing
// stops; in glibc's heap they stayed with the process. With a heap arena per few threads, the free
// tops of the arenas the playing decoders' threads had grown stayed too (50 to 90 MiB on fifteen
// cores).
TEST(PictureMemory, PlayingA4KFileAndPausingGivesThePicturesMemoryBack) {
    const QString path = test::MediaFixtures::make(
        QStringLiteral("pipeline-4k-gop300.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=10", "-c:v", "libx264",
         "-preset", "ultrafast", "-crf", "51", "-g", "300", "-keyint_min", "300", "-sc_threshold",
         "0", "-pix_fmt", "yuv420p"});
    Player player(std::make_unique<NullAudioOutput>());
    player.setDisplaySize(QSize(960, 540));
    test::runEventsFor(200);
    auto item = PlayerItem::forFile(path);
    player.replaceCurrentItem(item);
    ASSERT_TRUE(test::waitUntil([&] {
        return item->status() != PlayerItem::Status::unknown && !player.isSeeking() &&
               !player.currentImage().isNull();
    }));
    ASSERT_EQ(item->status(), PlayerItem::Status::readyToPlay);
    test::runEventsFor(300);
    const qint64 before = residentBytes();

    qint64 playing = 0;
    player.play();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            playing = std::max(playing, residentBytes());
            return player.statistics().presentedFrames >= 45 || player.rate() == 0;
        },
        30000));
    player.pause();
    ASSERT_TRUE(test::waitUntil([&] { return !player.isSeeking(); }));
    // The playing decoders end on their own thread: a busy machine makes that late, not wrong.
    const qint64 threePictures = 3 * 3840 * 2160 * 3 / 2;
    qint64 after = 0;
    test::waitUntil(
        [&] {
            after = residentBytes();
            return after - before < threePictures;
        },
        15000);

    const double mebibyte = 1 << 20;
    EXPECT_LT(after - before, threePictures)
        << "before " << before / mebibyte << " MiB, playing " << playing / mebibyte
        << " MiB, after " << after / mebibyte << " MiB";
    EXPECT_GE(player.statistics().presentedFrames, 45);
}

} // namespace
} // namespace morvane::av
