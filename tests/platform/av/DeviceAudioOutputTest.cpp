#include "platform/av/AlsaAudioOutput.h"
#include "platform/av/Player.h"
#include "platform/av/PlayerItem.h"
#include "platform/av/PulseAudioOutput.h"
#include "support/DevicePlayback.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>

namespace morvane::av {
namespace {

using namespace std::chrono_literals;
namespace DevicePlayback = test::DevicePlayback;
using test::PrivateSoundServer;
using Clock = std::chrono::steady_clock;

// How the output reaches the server: as its client, or through ALSA's PulseAudio plugin
// ("pulse"), the same code that writes to a sound card, paced by the server instead of a card.
enum class Route { server, alsa };

// A 440 Hz tone at level 0.25 that goes on from call to call.
struct Tone {
    std::int64_t next = 0;
    void fill(float* interleaved, std::int64_t frames) {
        for (std::int64_t i = 0; i < frames; ++i, ++next) {
            const float value = 0.25f * float(std::sin(2 * M_PI * 440 * double(next) / 48000));
            interleaved[i * 2] = value;
            interleaved[i * 2 + 1] = value;
        }
    }
};

class DeviceAudioOutputOnServer
    : public ::testing::TestWithParam<std::tuple<PrivateSoundServer::Kind, Route>> {
protected:
    void SetUp() override {
        const auto [kind, route] = GetParam();
        server = DevicePlayback::serve(kind);
        if (!server)
            GTEST_SKIP() << PrivateSoundServer::name(kind) << " cannot run here";
        if (route == Route::server) {
            const auto device = makeDefaultAudioOutput();
            ASSERT_TRUE(dynamic_cast<PulseAudioOutput*>(device.get()));
            output = PulseAudioOutput::open(QString(), QStringLiteral("test"));
        } else {
            output = AlsaAudioOutput::open(QStringLiteral("pulse"));
            if (!output)
                GTEST_SKIP() << "ALSA's PulseAudio plugin is not installed";
        }
        ASSERT_TRUE(output);
    }

    std::unique_ptr<PrivateSoundServer> server;
    std::unique_ptr<DeviceAudioOutput> output;
};

TEST_P(DeviceAudioOutputOnServer, AClipPlaysTenSecondsWithTheWallClockAndIsHeard) {
    Player player(std::move(output));
    player.replaceCurrentItem(PlayerItem::forFile(DevicePlayback::toneClip()));
    ASSERT_TRUE(test::waitUntil([&] {
        return player.currentItem()->status() == PlayerItem::Status::readyToPlay &&
               !player.isSeeking();
    }));

    const DevicePlayback::Measure measure = DevicePlayback::play(player, *server, 0, 10);
    EXPECT_LT(measure.startSeconds, DevicePlayback::longestStartSeconds);
    // Within one frame per second of the wall clock.
    EXPECT_GE(measure.wallSeconds, 10.0);
    EXPECT_NEAR(measure.playheadSeconds, measure.wallSeconds, measure.wallSeconds / 30);
    // The tone (level 0.088) reached the server all through the ten seconds.
    EXPECT_GE(DevicePlayback::loudStretches(measure.heard, 0.05), 98)
        << measure.heard.size() / 2 << " frames recorded";
    EXPECT_FALSE(dynamic_cast<const DeviceAudioOutput&>(player.audioOutput()).isSilent());
}

// The server's own client output. (Through ALSA's PulseAudio plugin a stream that ran dry starts
// again only after more than a second and a half, which says nothing of a card.)
class PulseAudioOutputOnServer : public DeviceAudioOutputOnServer {};

TEST_P(PulseAudioOutputOnServer, APullStalledForThreeTenthsOfASecondRecoversWithinOneBuffer) {
    Tone tone;
    std::atomic<bool> stalled = false;
    std::atomic<Clock::rep> stallEnd = 0;
    std::atomic<std::int64_t> pulledAtStallEnd = 0;
    output->start([&](float* interleaved, std::int64_t frames) {
        tone.fill(interleaved, frames);
        if (!stalled && tone.next >= 48000) {
            stalled = true;
            std::this_thread::sleep_for(300ms);
            pulledAtStallEnd = tone.next;
            stallEnd = Clock::now().time_since_epoch().count();
        }
    });
    ASSERT_TRUE(test::waitUntil([&] { return stallEnd != 0; }, 20000));
    const Clock::time_point end{Clock::duration(stallEnd.load())};
    const std::int64_t playedAtEnd = output->playedFrames();

    // Pulling goes on and the heard frames move again within one buffer of the stall's end.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return output->pulledFrames() > pulledAtStallEnd + 960 &&
                   output->playedFrames() > playedAtEnd + 960;
        },
        5000));
    EXPECT_LE(Clock::now() - end, std::chrono::milliseconds(DeviceAudioOutput::bufferMilliseconds));

    // From then on the heard frames follow the wall clock, a buffer or less behind the pulled.
    const std::int64_t playedBefore = output->playedFrames();
    const auto before = Clock::now();
    test::runEventsFor(2000);
    const std::int64_t heard = output->playedFrames() - playedBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - before).count();
    // (A loaded machine may still cost a few dropouts: what counts is that it plays on.)
    EXPECT_GE(double(heard) / 48000, wall - 0.25);
    EXPECT_LE(double(heard) / 48000, wall + 0.05);
    EXPECT_LE(output->pulledFrames() - output->playedFrames(),
              48 * (DeviceAudioOutput::bufferMilliseconds + 100));
    EXPECT_FALSE(output->isSilent());
    output->stop();
}

TEST_P(DeviceAudioOutputOnServer, WhenTheServerGoesTheOutputPlaysOnSilentlyAndSaysSo) {
    std::atomic<int> failures = 0;
    output->setFailureHandler([&](const QString&) { ++failures; });
    Tone tone;
    output->start([&](float* interleaved, std::int64_t frames) { tone.fill(interleaved, frames); });
    ASSERT_TRUE(test::waitUntil([&] { return output->playedFrames() > 24000; }, 10000));

    server.reset();
    ASSERT_TRUE(test::waitUntil([&] { return failures > 0; }, 10000));
    EXPECT_TRUE(output->isSilent());

    // The clock goes on at its pace from where the device left it, never back.
    const std::int64_t playedBefore = output->playedFrames();
    const auto before = Clock::now();
    test::runEventsFor(1000);
    const double wall = std::chrono::duration<double>(Clock::now() - before).count();
    EXPECT_NEAR(double(output->playedFrames() - playedBefore) / 48000, wall, 0.05);
    output->stop();
    EXPECT_EQ(failures, 1);
    EXPECT_LE(output->playedFrames(), output->pulledFrames());
}

std::string
routeName(const ::testing::TestParamInfo<std::tuple<PrivateSoundServer::Kind, Route>>& info) {
    return std::string(PrivateSoundServer::label(std::get<0>(info.param))) +
           (std::get<1>(info.param) == Route::server ? "" : "ThroughAlsa");
}

const auto servers =
    ::testing::Values(PrivateSoundServer::Kind::pipewire, PrivateSoundServer::Kind::pulseaudio);

INSTANTIATE_TEST_SUITE_P(Servers, DeviceAudioOutputOnServer,
                         ::testing::Combine(servers, ::testing::Values(Route::server, Route::alsa)),
                         routeName);
INSTANTIATE_TEST_SUITE_P(Servers, PulseAudioOutputOnServer,
                         ::testing::Combine(servers, ::testing::Values(Route::server)), routeName);

} // namespace
} // namespace morvane::av
