#pragma once

#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;

namespace morvane {

class AudioExtractionModel;
class ScrubbableTimeField;
class SegmentedPicker;

// The right column of the extraction window: the video's name and duration, the audio stream
// menu (only for a video with audio streams), the start and end fields with their "at the
// cursor" buttons, and the format choice with its description. Every control calls one
// operation of the model and shows the model's values back.
class AudioExtractionSettingsColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 364;
    // The fields' step, in seconds.
    static constexpr double step = 0.001;

    explicit AudioExtractionSettingsColumn(AudioExtractionModel& model, QWidget* parent = nullptr);

    void refresh();

    QLabel& fileName() { return *name; }
    QLabel& durationText() { return *length; }
    QWidget& trackSection() { return *tracks; }
    QPushButton& trackMenuButton() { return *trackButton; }
    QMenu& trackMenu() { return *trackChoices; }
    ScrubbableTimeField& startField() { return *startTime; }
    ScrubbableTimeField& endField() { return *endTime; }
    QPushButton& startAtCursorButton() { return *startAtCursor; }
    QPushButton& endAtCursorButton() { return *endAtCursor; }
    SegmentedPicker& formatPicker() { return *format; }
    QLabel& formatDescription() { return *description; }

private:
    void refreshTracks();

    AudioExtractionModel& model;
    QLabel* name;
    QLabel* length;
    QWidget* tracks;
    QPushButton* trackButton;
    QMenu* trackChoices;
    ScrubbableTimeField* startTime;
    ScrubbableTimeField* endTime;
    QPushButton* startAtCursor;
    QPushButton* endAtCursor;
    SegmentedPicker* format;
    QLabel* description;
};

} // namespace morvane
