/*
 * Measures real playback by setting the player's own playhead against a wall clock while a private
 * sound server records what reaches its sink. The server from serve() and a player are handed to
 * play(), which seeks, starts, times and pauses; the recording it returns can then go through
 * loudStretches() to see how much of it carried sound.
 */
#include "support/DevicePlayback.h"

#include "platform/av/Player.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QElapsedTimer>

#include <cmath>
#include <cstdio>

namespace morvane::test {

QString DevicePlayback::toneClip() {
    return MediaFixtures::make(
        QStringLiteral("device-tone-14s.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=14", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=14", "-c:v", "libx264", "-preset",
         "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

std::unique_ptr<PrivateSoundServer> DevicePlayback::serve(PrivateSoundServer::Kind kind) {
    QString why;
    auto server = PrivateSoundServer::start(kind, why);
    if (!server) {
        std::printf("%s cannot run here: %s\n", PrivateSoundServer::name(kind), qPrintable(why));
        return nullptr;
    }
    server->serveThisProcess();
    return server;
}

DevicePlayback::Measure DevicePlayback::play(av::Player& player, PrivateSoundServer& server,
                                             double from, double seconds) {
    // The seek is waited out before the clock starts, so startSeconds covers the start of playback
    // and not the seek. Recording begins before play(), or the first samples could be missing from
    // `heard`.
    Measure measure;
    player.seek(from);
    waitUntil([&] { return !player.isSeeking(); });
    const double start = player.currentTime();
    server.startRecording();
    QElapsedTimer clock;
    clock.start();
    player.play();
    // The first move of the playhead: the sound has reached the device.
    if (!waitUntil([&] { return player.currentTime() > start; }, 10000)) {
        // After ten seconds without movement, wallSeconds and playheadSeconds stay 0 while
        // startSeconds is about 10, well above longestStartSeconds.
        measure.startSeconds = double(clock.nsecsElapsed()) / 1e9;
        player.pause();
        measure.heard = server.stopRecording();
        return measure;
    }
    // Playhead and clock are read side by side here and again at the end, in the same order and
    // before pause(), so both differences cover the same span and leave out the start-up delay.
    const double firstTime = player.currentTime();
    const qint64 first = clock.nsecsElapsed();
    measure.startSeconds = double(first) / 1e9;
    // Timers may fire a little early: the wall clock decides.
    while (clock.nsecsElapsed() - first < qint64(seconds * 1e9))
        runEventsFor(10);
    const double lastTime = player.currentTime();
    const qint64 last = clock.nsecsElapsed();
    player.pause();
    measure.wallSeconds = double(last - first) / 1e9;
    measure.playheadSeconds = lastTime - firstTime;
    measure.heard = server.stopRecording();
    return measure;
}

int DevicePlayback::loudStretches(const std::vector<float>& sound, double level) {
    // 4800 frames of two interleaved channels are 100 ms at 48 kHz. An incomplete last stretch is
    // not counted: 24000 samples give two stretches and leave 4800 unread.
    constexpr std::size_t stretch = 4800 * 2;
    int loud = 0;
    for (std::size_t begin = 0; begin + stretch <= sound.size(); begin += stretch) {
        double sum = 0;
        for (std::size_t i = begin; i < begin + stretch; ++i)
            sum += double(sound[i]) * sound[i];
        // The level is the root mean square over both channels, not the peak: a sine with a peak
        // of 0.125 has a level of about 0.088.
        if (std::sqrt(sum / stretch) > level)
            ++loud;
    }
    return loud;
}

} // namespace morvane::test
