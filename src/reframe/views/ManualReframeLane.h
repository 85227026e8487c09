#pragma once

#include "reframe/views/ReframeComponents.h"
#include <QWidget>

namespace morvane {

class EditorViewModel;

// The lane of manual A–B ranges above the main strip: each range as a bar (stronger when
// selected) with its letters and keys (a box for a jump, a pill otherwise), and the pending A
// and B points. A click selects the first range under it and moves the cursor there, to a key
// of that range when one lies within 12 points, then hands the keyboard focus to the timeline's
// selection so that Delete removes the range; elsewhere a click only moves the cursor.
class ManualReframeLane : public QWidget {
    Q_OBJECT
public:
    static constexpr double snapDistance = 12;

    ManualReframeLane(EditorViewModel& model, const ReframeComponents& reframe,
                      QWidget* parent = nullptr);

    // Whether the panel shows the lane: a vertical selection with manual ranges or a pending
    // point.
    static bool isShown(const EditorViewModel& model, const VerticalReframeEditing& vertical);

    // What a click at `x` does: selects the range it hits and moves the cursor.
    void click(double x);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    double xOf(double time) const;

    EditorViewModel& model;
    ReframeComponents reframe;
};

} // namespace morvane
