#pragma once

#include "audio/VideoAudioDuckingPlot.h"

#include <QWidget>

#include <optional>

namespace morvane {

// The gain that ducking applies to the music over a clip's range on the ducking card, 38
// pixels high, full level at the top: a dashed full-level line, per column a bar from its
// smallest to its largest gain and an accent curve through the column gains, and the
// playhead. Without a plot only the full-level line shows, drawn in accent when the side
// chain cannot be used (the music then keeps its level). Object name "videoAudio.gainPlot".
class VideoAudioDuckingGainPlot : public QWidget {
    Q_OBJECT
public:
    static constexpr double height = 38;

    explicit VideoAudioDuckingGainPlot(QWidget* parent);

    // `start` … `end` is the clip's range, for the playhead at `time`.
    void setContent(const std::optional<VideoAudioDuckingPlot>& plot, bool hasReference,
                    double start, double end, double time);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<VideoAudioDuckingPlot> plot;
    bool hasReference = false;
    double clipStart = 0;
    double clipEnd = 0;
    double time = 0;
};

} // namespace morvane
