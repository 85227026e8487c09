#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QScrollArea;

namespace morvane {

// Keeps the playhead inside the timeline's visible window: while playback advances (and after
// every frame step, paused or not) it scrolls the area so that the cursor stays 18 % of the
// view from either edge. A scroll by the user suspends this for 0.45 s on a steady clock;
// its own scrolls do not. Updates are coalesced into one scroll pass per event-loop turn, and
// moves under 0.25 point are skipped. Stopping playback drops a pending scroll.
class TimelineViewportFollower : public QObject {
    Q_OBJECT
public:
    explicit TimelineViewportFollower(QScrollArea& area);

    void update(double cursorX, bool playing, int step, const std::optional<QString>& source);
    // Forgets the previous step and the suspension; following stops.
    void reset();

private:
    void applyLatestCursor();

    QScrollArea& area;
    std::optional<int> previousStep;
    bool followsPlayback = false;
    std::optional<QString> source;
    std::optional<double> pendingCursor;
    bool scheduled = false;
    // Steady-clock milliseconds until which following is suspended.
    qint64 manualScrollUntil = 0;
};

} // namespace morvane
