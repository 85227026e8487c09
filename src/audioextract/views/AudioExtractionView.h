#pragma once

#include "controls/WorkingDialog.h"

#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace morvane {

class AudioExtractionFooter;
class AudioExtractionModel;
class AudioExtractionPreviewColumn;
class AudioExtractionRangeStrip;
class AudioExtractionSettingsColumn;
class AudioExtractionThumbnails;
class AudioExtractionWaveformLane;

// The "Вырезать аудио" window, 800 × 700: the header with the video choice, the empty state or
// the preview, settings and range section of the loaded video, and the footer. It keeps no state
// of the feature but the strip's thumbnails, made at each opening and whenever the video's
// identity changes: everything else is read from the window model, and every control calls one
// of its operations. While the model works the window refuses to close and Escape does nothing;
// otherwise "Закрыть" and Escape run `onClose`. Hiding the window stops the preview.
class AudioExtractionView : public WorkingDialog {
    Q_OBJECT
public:
    static constexpr int width = 800;
    static constexpr int height = 700;

    AudioExtractionView(AudioExtractionModel& model, std::function<void()> onClose,
                        QWidget* parent = nullptr);
    ~AudioExtractionView() override;

    void refresh();

    QLabel& title() { return *heading; }
    QPushButton& chooseButton() { return *choose; }
    // The empty state (index 0) or the loaded video (index 1).
    QStackedWidget& content() { return *pages; }
    QLabel& emptyTitle() { return *emptyHeading; }
    QProgressBar& emptySpinner() { return *emptyBusy; }
    QPushButton& emptyChooseButton() { return *emptyChoose; }
    AudioExtractionPreviewColumn& preview() { return *previewColumn; }
    AudioExtractionSettingsColumn& settings() { return *settingsColumn; }
    QLabel& rangeDurationText() { return *rangeLength; }
    AudioExtractionRangeStrip& strip() { return *rangeStrip; }
    AudioExtractionWaveformLane& waveformLane() { return *lane; }
    QLabel& axisEndText() { return *axisEnd; }
    AudioExtractionFooter& footer() { return *foot; }
    AudioExtractionThumbnails& thumbnails() { return *pictures; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeEmptyState();
    QWidget* makeLoaded();
    void refreshTransport();
    // Starts the thumbnails anew when the shown video's identity changed.
    void followIdentity();

    AudioExtractionModel& model;
    QLabel* heading;
    QPushButton* choose;
    QStackedWidget* pages;
    QLabel* emptyHeading;
    QProgressBar* emptyBusy;
    QPushButton* emptyChoose;
    AudioExtractionPreviewColumn* previewColumn;
    AudioExtractionSettingsColumn* settingsColumn;
    QLabel* rangeLength;
    AudioExtractionRangeStrip* rangeStrip;
    AudioExtractionWaveformLane* lane;
    QLabel* axisEnd;
    AudioExtractionFooter* foot;
    AudioExtractionThumbnails* pictures;
    // The identity the thumbnails were made for; none before the first showing.
    std::optional<std::optional<QString>> thumbnailsIdentity;
};

} // namespace morvane
