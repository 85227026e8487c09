#pragma once

#include "audioreplace/AudioReplacementPlan.h"

#include <QRectF>
#include <QWidget>

#include <vector>

namespace morvane {

// The 20-pixel strip under the coverage figure: the whole video in orange at 0.3, and one
// accent rectangle for each stretch a recording plays, all clipped to a rounded rectangle. It
// draws the plan it was last given; its accessible name carries the coverage figure.
class AudioReplacementCoverageStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int stripHeight = 20;
    static constexpr double cornerRadius = 4;

    explicit AudioReplacementCoverageStrip(QWidget* parent = nullptr);

    void setPlan(const AudioReplacementPlan& plan);
    const AudioReplacementPlan& plan() const { return shown; }

    // The plan's covered fraction as a whole percentage, halves away from zero (0.125 → 13),
    // that tells the same as the gaps beside it and the action offered under it: never 100
    // while a gap is left (99.9 % → 99), never 0 while a recording plays (0.1 % → 1).
    static int percent(const AudioReplacementPlan& plan);
    // The accent rectangles of `plan` on a strip `width` wide, in the order of its pieces: one
    // per piece with a source, at width × start / D and at least 1 wide, D being the plan's
    // duration but no less than 1 ms. They may reach past the strip; painting clips them.
    static std::vector<QRectF> pieceRects(const AudioReplacementPlan& plan, double width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AudioReplacementPlan shown;
};

} // namespace morvane
