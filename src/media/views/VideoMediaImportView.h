#pragma once

#include "media/editing/VideoMediaImportSession.h"
#include "platform/JobRegistry.h"

#include <QCoroTask>
#include <QDialog>
#include <QImage>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace morvane {

class EditorViewModel;
class EffectTimelineInterval;
class ScrubbableTimeField;
class VideoMediaEditing;

namespace av {
class AudioOutput;
class ImageGenerator;
class Player;
class VideoSurface;
} // namespace av

// The sheet in which the part of a long video to insert as a media overlay is chosen: a player
// of its own for the file (never started by the sheet), a strip of twelve thumbnails with the
// chosen range as a bar over it, the start and end fields and the chosen length. "Вставить всю
// длину" inserts the whole file, "Вставить фрагмент" (Return) the chosen range, "Отмена"
// (Escape) closes without a change. Every seek pauses the sheet's player and lands on the exact
// frame; the player pauses whenever the sheet closes, and the thumbnail job ends with it.
// Nothing reaches the document before an insert button.
class VideoMediaImportView : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 650;
    static constexpr int playerHeight = 280;
    static constexpr int stripHeight = 54;
    // The range bar lies this far below the top of the strip.
    static constexpr int barOffset = 15;
    static constexpr int thumbnailCount = 12;
    static constexpr QSize thumbnailSize{160, 100};
    static constexpr double minimumLength = 0.05;
    // Moving only the end shows the frame this long before it.
    static constexpr double endLead = 0.02;

    // `onInsert` takes the source range to insert; `onCancel` runs when the sheet is dismissed
    // without inserting. Without `output` the player sounds on the system's device.
    VideoMediaImportView(VideoMediaImportSession session,
                         std::function<void(double start, double end)> onInsert,
                         std::function<void()> onCancel, QWidget* parent = nullptr,
                         std::unique_ptr<av::AudioOutput> output = nullptr);
    ~VideoMediaImportView() override;

    // The sheet of the editor's open import session: inserting clears the session and inserts
    // the range at the session's time, cancelling clears it. The editor's playback pauses.
    static VideoMediaImportView* forEditor(EditorViewModel& model, VideoMediaEditing& media,
                                           QWidget* parent = nullptr,
                                           std::unique_ptr<av::AudioOutput> output = nullptr);

    const VideoMediaImportSession& session() const { return shown; }
    double start() const { return chosenStart; }
    double end() const { return chosenEnd; }
    double duration() const { return shown.info.duration; }

    av::Player& player() const { return *preview; }
    // The thumbnails made so far, in time order, and the file times they were asked for.
    const std::vector<QImage>& thumbnails() const { return pictures; }
    const std::vector<double>& thumbnailTimes() const { return pictureTimes; }
    bool isMakingThumbnails() const;

    ScrubbableTimeField* startField() const { return startInput; }
    ScrubbableTimeField* endField() const { return endInput; }
    EffectTimelineInterval* rangeBar() const { return bar; }
    QWidget* thumbnailStrip() const;
    QLabel* selectionLabel() const { return selection; }
    QPushButton* cancelButton() const { return cancelAction; }
    QPushButton* wholeButton() const { return wholeAction; }
    QPushButton* fragmentButton() const { return fragmentAction; }
    QToolButton* playButton() const { return playAction; }

    // What the bar, the start field and the end field do with a new value.
    void changeRange(double start, double end);
    void commitStart(double value);
    void commitEnd(double value);

    // Ends the job and pauses the player, then closes; a rejection runs `onCancel`.
    void done(int result) override;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    class Strip;

    void seek(double time);
    void refresh();
    void refreshTransport();
    void insert(double start, double end);
    void stopWork();
    QCoro::Task<void> makeThumbnails(CancellationTokenPtr token);

    VideoMediaImportSession shown;
    std::function<void(double, double)> onInsert;
    std::function<void()> onCancel;
    double chosenStart = 0;
    double chosenEnd = 0;
    std::vector<QImage> pictures;
    std::vector<double> pictureTimes;
    std::unique_ptr<av::Player> preview;
    std::shared_ptr<av::ImageGenerator> generator;
    av::VideoSurface* surface;
    QToolButton* playAction;
    QSlider* scrubber;
    QLabel* clock;
    Strip* strip;
    EffectTimelineInterval* bar;
    ScrubbableTimeField* startInput;
    ScrubbableTimeField* endInput;
    QLabel* selection;
    QPushButton* cancelAction;
    QPushButton* wholeAction;
    QPushButton* fragmentAction;
    bool scrubbing = false;
    // Declared last: destroyed first, so the thumbnail job never outlives the fields above.
    JobRegistry jobs;
};

} // namespace morvane
