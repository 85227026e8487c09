#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace morvane {

class EditorViewModel;
class LatticeProgressPanel;

// The progress of the running long job, in the sidebar's card and in the export page in place
// of the export buttons: while a webcam recording is aligned, a lattice panel with the webcam
// notice and "Отмена" (cancelWebcamAnalysis), shown alone even while an export runs; while speech
// is recognised or its model prepared, a lattice panel with the operation text and "Отмена" (the
// cancelSubtitles command); while added sound is imported or prepared, the same with the
// cancelVideoAudioPreparation command; while an export runs, its step, the whole percent, the bar
// and "Отменить экспорт"; while the edited track's analysis copy is prepared, the same block with
// "Отменить"; while a frame is saved, an indicator "Сохраняю кадр…" without a cancel button.
class OperationProgressView : public QWidget {
    Q_OBJECT
public:
    explicit OperationProgressView(EditorViewModel& model, QWidget* parent = nullptr);

    // A job that this block reports is running.
    static bool hasOperationProgress(const EditorViewModel& model);
    // The whole percent of a progress, cut toward zero, and " %".
    static QString percentText(double progress);
    void refresh();

    QLabel& stepText() { return *step; }
    QLabel& percent() { return *percentLabel; }
    QPushButton& cancelButton() { return *cancel; }
    LatticeProgressPanel& webcamPanel() { return *webcam; }
    LatticeProgressPanel& speechPanel() { return *speech; }
    LatticeProgressPanel& audioPanel() { return *audio; }
    QWidget& exportBlock() { return *exporting; }
    QWidget& frameBlock() { return *savingFrame; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Speech recognition or the speech model's preparation runs.
    static bool isRecognisingSpeech(const EditorViewModel& model);
    static bool isImportingWebcam(const EditorViewModel& model);
    // The operation text, cut to the width its label has now.
    void showStep();

    EditorViewModel& model;
    LatticeProgressPanel* webcam;
    LatticeProgressPanel* speech;
    LatticeProgressPanel* audio;
    QWidget* exporting;
    QLabel* step;
    QLabel* percentLabel;
    QProgressBar* bar;
    QPushButton* cancel;
    QWidget* savingFrame;
};

} // namespace morvane
