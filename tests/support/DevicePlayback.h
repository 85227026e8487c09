#pragma once

#include "support/PrivateSoundServer.h"

#include <QString>

#include <memory>
#include <vector>

namespace morvane::av {
class Player;
}

namespace morvane::test {

// Real-time playback through a real sound server, measured against the wall clock.
namespace DevicePlayback {

// 14 s of testsrc2 at 30 fps with a 440 Hz tone at level 1/8 all through.
QString toneClip();

// Starts a private server of the kind and sends this process's sound to it; none, after
// printing why, when the machine cannot run one (the test then skips).
std::unique_ptr<PrivateSoundServer> serve(PrivateSoundServer::Kind kind);

// The longest the playhead may stand still after play is asked for. PipeWire's null sink starts
// a stream within a fifth of a second; PulseAudio's, idle, takes about two seconds (1.8 to 2.1
// seen here) before it plays what a new stream wrote.
constexpr double longestStartSeconds = 3.0;

struct Measure {
    // Wall time from the first move of the playhead until it was read last, and how far the
    // playhead went meanwhile.
    double wallSeconds = 0;
    double playheadSeconds = 0;
    // How long the playhead stood still after play was asked for.
    double startSeconds = 0;
    // What the server's sink played meanwhile (48 kHz stereo float).
    std::vector<float> heard;
};

// Plays the player's item from `from` for `seconds` of wall time while the server records.
Measure play(av::Player& player, PrivateSoundServer& server, double from, double seconds);

// The 100 ms stretches of the sound whose level is above `level`.
int loudStretches(const std::vector<float>& sound, double level);

} // namespace DevicePlayback

} // namespace morvane::test
