/*
 * Shows one running job at a time, even when several overlap. The constructor builds each block
 * once in a single column, and refresh() then picks the visible one from the model's state, in a
 * fixed order of precedence. Nothing here listens to the model, so the owner has to call refresh()
 * when a job starts, advances or ends. The cancel controls only pass the request on to the model;
 * the block stays until a later refresh() finds the job gone.
 */
#include "export/OperationProgressView.h"

#include "audio/editing/VideoAudioEditing.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/LatticeProgressPanel.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "timeline/editing/TimelineAnalysisEditing.h"
#include "webcam/editing/WebcamRecordingEditing.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace morvane {

OperationProgressView::OperationProgressView(EditorViewModel& model, QWidget* parent)
    : QWidget(parent), model(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // The constructor's parameter hides the member of the same name and is not captured, so the
    // callbacks reach the model through this.
    webcam = new LatticeProgressPanel(
        QString(), 0,
        [this] {
            this->model.componentRegistry().get<WebcamRecordingEditing>().cancelWebcamAnalysis();
        },
        this);
    webcam->setObjectName(QStringLiteral("webcamProgress"));
    column->addWidget(webcam);
    speech = new LatticeProgressPanel(
        QString(), 0, [this] { this->model.commands().run(u"cancelSubtitles"); }, this);
    speech->setObjectName(QStringLiteral("speechProgress"));
    column->addWidget(speech);
    audio = new LatticeProgressPanel(
        QString(), 0, [this] { this->model.commands().run(u"cancelVideoAudioPreparation"); }, this);
    audio->setObjectName(QStringLiteral("audioProgress"));
    column->addWidget(audio);

    exporting = new QWidget(this);
    auto* exportColumn = new QVBoxLayout(exporting);
    exportColumn->setContentsMargins(0, 0, 0, 0);
    exportColumn->setSpacing(10);
    auto* line = new QHBoxLayout;
    step = new QLabel(exporting);
    step->setObjectName(QStringLiteral("operationText"));
    step->setFont(ExportViewStyle::font(10));
    // Without this the label would ask for the width of its whole text, and a long step name would
    // keep the column from shrinking.
    step->setMinimumWidth(1);
    // Cut again whenever the label gets its width: a block shown for a job whose text never
    // changes would otherwise keep the cut made while it was hidden.
    step->installEventFilter(this);
    percentLabel = new QLabel(exporting);
    percentLabel->setObjectName(QStringLiteral("operationPercent"));
    percentLabel->setFont(ExportViewStyle::monospacedFont(10));
    line->addWidget(step, 1);
    line->addWidget(percentLabel);
    exportColumn->addLayout(line);
    bar = new QProgressBar(exporting);
    bar->setObjectName(QStringLiteral("operationBar"));
    // A thousand steps let the bar move between two whole percents of the label.
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    exportColumn->addWidget(bar);
    cancel = new QPushButton(QStringLiteral("Отменить экспорт"), exporting);
    cancel->setObjectName(QStringLiteral("cancelExport"));
    // One button serves both the export and the analysis. The job is chosen at the click from the
    // model's current state, with the export first, as in refresh().
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (this->model.isExporting)
            this->model.exporting().cancelExport();
        else
            this->model.timelineAnalysis().cancelTimelineAnalysis();
    });
    exportColumn->addWidget(cancel);
    column->addWidget(exporting);

    savingFrame = new QWidget(this);
    auto* savingRow = new QHBoxLayout(savingFrame);
    savingRow->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(savingFrame);
    // An empty range turns QProgressBar into a busy indicator.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(60);
    spinner->setTextVisible(false);
    auto* savingText = new QLabel(QStringLiteral("Сохраняю кадр…"), savingFrame);
    savingText->setFont(ExportViewStyle::font(10));
    savingRow->addWidget(spinner);
    savingRow->addWidget(savingText, 1);
    column->addWidget(savingFrame);

    // This comes last because refresh() uses the child widgets created above, and it sets which of
    // them are visible at first.
    refresh();
}

// The jobs are found by their string names, so these literals have to match the names under which
// the activity reports them.
bool OperationProgressView::isRecognisingSpeech(const EditorViewModel& model) {
    const QStringList jobs = model.activity().active(EditorActivity::Kind::job);
    return jobs.contains(QStringLiteral("isTranscribing")) ||
           jobs.contains(QStringLiteral("isDownloadingSubtitleModel"));
}

bool OperationProgressView::isImportingWebcam(const EditorViewModel& model) {
    return model.activity()
        .active(EditorActivity::Kind::job)
        .contains(QStringLiteral("isImportingWebcam"));
}

namespace {

bool showsAudioPreparationProgress(const EditorViewModel& model) {
    return model.componentRegistry().get<VideoAudioEditing>().showsAudioPreparationProgress();
}

} // namespace

// These are the same conditions that refresh() turns into rows. A job added to one has to be added
// to the other, or the answer here will disagree with what is shown.
bool OperationProgressView::hasOperationProgress(const EditorViewModel& model) {
    return isImportingWebcam(model) || isRecognisingSpeech(model) ||
           showsAudioPreparationProgress(model) || model.isExporting || model.isSavingFrame ||
           model.timelineAnalysis().isPreparingTimelineAnalysis;
}

// The small addition makes up for binary rounding: 0.29 * 100 comes out just below 29 and would be
// cut to 28. A progress of 0.999 still gives 99 %. NaN and both infinities give 0 %.
QString OperationProgressView::percentText(double progress) {
    const double value = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    return QString::number(int(std::floor(value * 100 + 1e-9))) + QStringLiteral(" %");
}

void OperationProgressView::refresh() {
    // The rows in their order: the first that applies is shown.
    const bool importingWebcam = isImportingWebcam(model);
    // Webcam import outranks the other jobs, so this branch hides their blocks itself and leaves
    // before their flags are worked out.
    webcam->setVisible(importingWebcam);
    if (importingWebcam) {
        webcam->setTitle(
            model.componentRegistry().get<WebcamRecordingEditing>().webcamNotice->value_or(
                QStringLiteral("Сопоставляю запись…")));
        webcam->setProgress(model.progress.get());
        speech->setVisible(false);
        audio->setVisible(false);
        exporting->setVisible(false);
        savingFrame->setVisible(false);
        return;
    }
    // Each flag excludes the ones before it, so at most one is true. If sound is being prepared
    // during an export, preparingAudio is true and the local isExporting is false although
    // model.isExporting is set, and the export block stays hidden until the sound is ready.
    const bool recognising = isRecognisingSpeech(model);
    const bool preparingAudio = !recognising && showsAudioPreparationProgress(model);
    const bool isExporting = !recognising && !preparingAudio && model.isExporting;
    const bool isAnalysing = !recognising && !preparingAudio && !isExporting &&
                             model.timelineAnalysis().isPreparingTimelineAnalysis;
    speech->setVisible(recognising);
    audio->setVisible(preparingAudio);
    exporting->setVisible(isExporting || isAnalysing);
    savingFrame->setVisible(!recognising && !preparingAudio && !isExporting && !isAnalysing &&
                            model.isSavingFrame);
    cancel->setText(isExporting ? QStringLiteral("Отменить экспорт") : QStringLiteral("Отменить"));
    if (recognising) {
        speech->setTitle(model.operationText);
        speech->setProgress(model.progress.get());
    }
    if (preparingAudio) {
        audio->setTitle(model.operationText);
        audio->setProgress(model.progress.get());
    }
    if (isExporting || isAnalysing) {
        const double value = model.progress.get();
        // The tooltip keeps the uncut text, and showStep() reads it from there, so it has to be
        // set first.
        step->setToolTip(model.operationText);
        showStep();
        // The analysis copy reports no progress of its own: its bar runs without an end.
        percentLabel->setVisible(isExporting);
        bar->setRange(0, isExporting ? 1000 : 0);
        percentLabel->setText(percentText(value));
        // NaN is replaced before the clamp, which would let it through to an integer conversion
        // with no defined result. A progress of 0.4257 sets the bar to 425 while the label says 42
        // %.
        bar->setValue(int(std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0) * 1000));
    }
}

// The cut starts from the tooltip because the label's own text may already be shortened and could
// not grow back. The floor of 40 px keeps a label that has no real width yet from being cut to
// almost nothing.
void OperationProgressView::showStep() {
    step->setText(step->fontMetrics().elidedText(step->toolTip(), Qt::ElideRight,
                                                 std::max(40, step->width())));
}

// The label already has its new width when the resize event arrives. The event is then passed on,
// so the label still handles it.
bool OperationProgressView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == step && event->type() == QEvent::Resize)
        showStep();
    return QWidget::eventFilter(watched, event);
}

} // namespace morvane
