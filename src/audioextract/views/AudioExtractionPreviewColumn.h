#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace morvane {

class AudioExtractionModel;

namespace av {
class VideoSurface;
}

// The left column of the extraction window: the preview player in a 372 × 210 black box (the
// spinner over it while the preview is prepared, the "film" symbol while there is no usable
// preview), the transport row (back to IN, play or stop, the playhead's time, "IN–OUT") and the
// hint line, which shows the preview's error when there is one.
class AudioExtractionPreviewColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 372;
    static constexpr int playerHeight = 210;

    explicit AudioExtractionPreviewColumn(AudioExtractionModel& model, QWidget* parent = nullptr);

    void refresh();
    // The playhead and the play state, 30 times a second while playing.
    void refreshTransport();

    av::VideoSurface& surface() { return *picture; }
    QProgressBar& spinner() { return *preparing; }
    QLabel& filmSymbol() { return *film; }
    QWidget& transportRow() { return *transport; }
    QPushButton& toStartButton() { return *toStart; }
    QPushButton& playButton() { return *play; }
    QLabel& timeText() { return *time; }
    QLabel& hintText() { return *hint; }
    QLabel& hintSymbol() { return *hintIcon; }

private:
    AudioExtractionModel& model;
    av::VideoSurface* picture;
    QProgressBar* preparing;
    QLabel* film;
    QWidget* transport;
    QPushButton* toStart;
    QPushButton* play;
    QLabel* time;
    QLabel* hintIcon;
    QLabel* hint;
};

} // namespace morvane
