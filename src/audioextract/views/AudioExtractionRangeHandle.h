#pragma once

#include "controls/DragHandle.h"

#include <QColor>

namespace morvane {

// One handle of the extraction range strip: 16 × 56 points in its colour with an upright grip
// symbol; a drag counts from a move of 1 point.
class AudioExtractionRangeHandle : public DragHandle {
    Q_OBJECT
public:
    static constexpr int width = 16;
    static constexpr int height = 56;

    AudioExtractionRangeHandle(const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint;
};

} // namespace morvane
