#pragma once

#include <QAnimationDriver>

namespace morvane::test {

// While it lives, Qt's animations move only when the test advances this clock, so a test can
// stop an animation at a known point however slowly the machine runs. Timers keep real time.
class ManualAnimationClock : public QAnimationDriver {
public:
    ManualAnimationClock();
    ~ManualAnimationClock() override;

    // Moves every running animation on by `milliseconds`, one 16 ms frame at a time, with a turn
    // of the event loop before each frame.
    void advance(int milliseconds);
    qint64 elapsed() const override;

protected:
    // Qt stops the driver while nothing animates and counts from zero when it starts again.
    void start() override;

private:
    qint64 now = 0;
};

} // namespace morvane::test
