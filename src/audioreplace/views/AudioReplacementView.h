#pragma once

#include "controls/WorkingDialog.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace morvane {

class AudioReplacementCoverageStrip;
class AudioReplacementFileRow;
class AudioReplacementModel;
class LatticeProgressPanel;

// The sheet that replaces the video's sound by recordings of the same event, 780 × 670: the
// video, the recordings chosen so far, the progress of the running analysis or stitch, the last
// error, and either the introduction or the review (coverage figure and strip, the uncovered
// intervals, one row per recording), then the button that stitches. It keeps no state of its
// own: every redraw reads the model, every control calls one model operation. It never closes
// itself: "Закрыть" (and Escape) run `onClose`; while the model works that button reads
// "Отменить операцию" and cancels, and the sheet cannot be dismissed otherwise.
class AudioReplacementView : public WorkingDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 780;
    static constexpr int sheetHeight = 670;
    static inline const QString stitchTitle = QStringLiteral("Сшить и добавить");
    static inline const QString continueTitle = QStringLiteral("Продолжить с оригинальным звуком");

    AudioReplacementView(AudioReplacementModel& model, std::function<void()> onClose,
                         QWidget* parent = nullptr);
    ~AudioReplacementView() override;

    void refresh();

    // The apply button's action: commits a position still being typed, then stitches, unless
    // that position opened a gap while the button still offered to stitch without one.
    void applyReplacement();

    QPushButton& headerButton() { return *closing; }
    QWidget& videoLine() { return *video; }
    QLabel& videoName() { return *videoFile; }
    QLabel& videoDuration() { return *videoLength; }
    QPushButton& addButton() { return *adding; }
    QLabel& countLabel() { return *count; }
    QPushButton& analyzeButton() { return *analyzing; }
    LatticeProgressPanel& progressPanel() { return *progress; }
    QWidget& errorLine() { return *errorBox; }
    QLabel& errorText() { return *error; }
    QWidget& introduction() { return *intro; }
    QWidget& review() { return *reviewSection; }
    QLabel& coverageFigure() { return *coverage; }
    AudioReplacementCoverageStrip& coverageStrip() { return *strip; }
    QWidget& gapSection() { return *gaps; }
    // The chips' texts, in the plan's order.
    QStringList gapChips() const;
    QLabel& noReplacementWarning() { return *noReplacement; }
    QScrollArea& rowArea() { return *rowScroll; }
    // The rows in the analysis's order.
    std::vector<AudioReplacementFileRow*> rows() const;
    QPushButton& applyButton() { return *applying; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeVideoLine();
    QWidget* makeAddRow();
    QWidget* makeError();
    QWidget* makeIntroduction();
    QWidget* makeReview();
    QWidget* makeBottomBar();
    void refreshReview();
    void refreshRows();
    // Whether stitching now fills uncovered stretches with the video's own sound: the same rule
    // draws the apply button's title and checks the press.
    bool fillsGaps() const;

    AudioReplacementModel& model;

    QPushButton* closing;
    QWidget* video;
    QLabel* videoFile;
    QLabel* videoLength;
    QPushButton* adding;
    QLabel* count;
    QPushButton* analyzing;
    LatticeProgressPanel* progress;
    QWidget* errorBox;
    QLabel* error;
    QWidget* intro;
    QWidget* reviewSection;
    QLabel* coverage;
    AudioReplacementCoverageStrip* strip;
    QWidget* gaps;
    QHBoxLayout* chipRow;
    QLabel* noReplacement;
    QScrollArea* rowScroll;
    QVBoxLayout* rowColumn;
    std::map<QUuid, AudioReplacementFileRow*> rowsByID;
    QPushButton* applying;
};

} // namespace morvane
