#pragma once

#include <QWidget>

namespace morvane {

// A part of the transcript window that its column sizes by its minimum and hinted heights. Lines
// inside it still wrap, but it does not measure its height by its width: in a window of fixed
// height, one part measured so makes the column give every part no more than that measure, below
// the minimum of the parts that need their room (the waveform strip).
class TranscriptMontagePanel : public QWidget {
public:
    using QWidget::QWidget;

    bool hasHeightForWidth() const override { return false; }
};

} // namespace morvane
