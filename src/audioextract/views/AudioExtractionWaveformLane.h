#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace morvane {

class AudioExtractionModel;
class AudioExtractionWaveformPlot;

// The lane under the extraction window's range strip: the header line, and a 70-point area with
// the chosen stream's waveform over the whole video, the range highlighted and the rest shaded,
// the start line, the end line, the white playhead and, over everything, the analysis' error
// with "Повторить" or its loading text. A click or drag on the area moves the playhead, but only
// while a waveform is shown and no analysis runs; the whole area ignores input while the model
// works. It keeps no state: it redraws from the model on every change.
class AudioExtractionWaveformLane : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 96;
    static constexpr int inset = 8;
    static constexpr int areaHeight = 70;

    // Where the area's marks lie, in points from its left edge.
    struct Marks {
        // The area's width, at least 1.
        double width = 1;
        double start = 0;
        double end = 0;
        // The end line's left edge: inside the area at the video's end.
        double endLine = 0;
        double playhead = 0;
    };
    static Marks marks(double width, double duration, double start, double end, double currentTime);

    explicit AudioExtractionWaveformLane(AudioExtractionModel& model, QWidget* parent = nullptr);

    void refresh();

    // The area with the waveform: "audioExtraction.waveform".
    QWidget& area() { return *plotArea; }
    AudioExtractionWaveformPlot& plot() { return *waveformPlot; }
    QLabel& buildingText() { return *building; }
    QWidget& statePanel() { return *panel; }
    QLabel& panelText() { return *panelMessage; }
    QPushButton& retryButton() { return *retry; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintArea();
    // The waveform is shown and no analysis runs.
    bool seeks() const;
    void seekAt(double x);

    AudioExtractionModel& model;
    AudioExtractionWaveformPlot* waveformPlot;
    QProgressBar* spinner;
    QLabel* building;
    QWidget* plotArea;
    QWidget* panel;
    QLabel* panelSymbol;
    QLabel* panelMessage;
    QPushButton* retry;
};

} // namespace morvane
