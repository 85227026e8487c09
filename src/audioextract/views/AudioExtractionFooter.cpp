/*
 * Lays out the bottom strip of the extraction window and mirrors the model's state in it. The
 * constructor creates every widget once and wires the buttons to model commands or to the close
 * callback. After that refresh() only changes texts, values and visibility, reading everything
 * from the model, so the footer holds no job state of its own. It has to run after each model
 * change, and once before the footer is first shown, because the constructor leaves the
 * state-dependent texts empty.
 */
#include "audioextract/views/AudioExtractionFooter.h"

#include "audioextract/editing/AudioExtractionModel.h"
#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr int barSteps = 1000;

} // namespace

// Truncates instead of rounding, so that 100 appears only when progress reaches 1: 0.999 gives 99.
// The negated comparison sends NaN to 0 along with negative values, and anything above 1 counts as
// 1.
int AudioExtractionFooter::percentage(double progress) {
    if (!(progress >= 0))
        return 0;
    return int(std::trunc(std::min(progress, 1.0) * 100));
}

// The model is held by reference and must outlive the footer. `onClose` is copied into the
// button's handler and called without a check, so it must hold a callable.
AudioExtractionFooter::AudioExtractionFooter(AudioExtractionModel& extraction,
                                             std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), model(extraction) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 16, 22, 16);
    column->setSpacing(10);

    bar = new QProgressBar(this);
    bar->setRange(0, barSteps);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    column->addWidget(bar);

    statusBox = new QWidget(this);
    auto* statusLine = new QHBoxLayout(statusBox);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->setSpacing(9);
    spinner = new QProgressBar(statusBox);
    // An empty range turns a Qt progress bar into a busy indicator, for work whose extent is
    // unknown.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(24, 6);
    statusLine->addWidget(spinner);
    status = ExportViewStyle::note(QString(), 11, statusBox);
    // Room for two lines of text plus two pixels, so that a long status cannot push the rest of
    // the footer away.
    status->setMaximumHeight(2 * status->fontMetrics().lineSpacing() + 2);
    statusLine->addWidget(status, 1);
    percent = new QLabel(statusBox);
    percent->setFont(ExportViewStyle::monospacedFont(11));
    percent->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    statusLine->addWidget(percent);
    column->addWidget(statusBox);

    error = new QLabel(this);
    error->setObjectName(QStringLiteral("audioExtraction.error"));
    error->setFont(ExportViewStyle::font(11));
    error->setStyleSheet(ExportViewStyle::textColor(EditorTheme::systemOrange()));
    error->setWordWrap(true);
    error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Capped at three lines; the text stays selectable, so the message can be copied.
    error->setMaximumHeight(3 * error->fontMetrics().lineSpacing() + 2);
    column->addWidget(error);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    saved = new QLabel(this);
    saved->setPixmap(SymbolIcons::pixmap(QStringLiteral("checkmark.circle.fill"), QSizeF(13, 13),
                                         EditorTheme::accent(), 2));
    actions->addWidget(saved);
    savedName = new QLabel(this);
    savedName->setFont(ExportViewStyle::font(11));
    savedName->setStyleSheet(ExportViewStyle::textColor(EditorTheme::accent()));
    actions->addWidget(savedName);
    reveal = new QPushButton(QStringLiteral("Показать в файловом менеджере"), this);
    reveal->setFont(ExportViewStyle::font(11));
    reveal->setFlat(true);
    // Keeps the layout from squeezing the button below its caption when the row gets tight.
    reveal->setMinimumWidth(reveal->sizeHint().width());
    connect(reveal, &QPushButton::clicked, this, [this] { model.revealOutput(); });
    actions->addWidget(reveal);
    file = ExportViewStyle::note(QString(), 11, this);
    file->setWordWrap(false);
    actions->addWidget(file);
    actions->addSpacing(8);
    // Takes up the spare width, which holds the buttons at the right edge whatever the left side
    // shows.
    actions->addStretch(1);
    cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("audioExtraction.cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { model.cancel(); });
    actions->addWidget(cancel);
    closing = new QPushButton(QStringLiteral("Закрыть"), this);
    closing->setObjectName(QStringLiteral("audioExtraction.close"));
    connect(closing, &QPushButton::clicked, this, [onClose] { onClose(); });
    actions->addWidget(closing);
    save = new QPushButton(QStringLiteral("Сохранить аудио…"), this);
    save->setObjectName(QStringLiteral("audioExtraction.export"));
    AccentButtonStyle::apply(*save);
    connect(save, &QPushButton::clicked, this, [this] { model.presentExport(); });
    actions->addWidget(save);
    column->addLayout(actions);
}

void AudioExtractionFooter::refresh() {
    const bool working = model.isWorking();
    const bool exporting = model.isExporting;
    bar->setVisible(working && exporting);
    // The bar rounds while the label truncates: progress 0.996 fills 996 steps and reads 99 %.
    bar->setValue(int(std::lround(std::clamp(model.progress.get(), 0.0, 1.0) * barSteps)));
    statusBox->setVisible(working);
    // The spinner and the percentage exclude each other: loading and preview preparation show the
    // first, an export the second. Both sit inside the status box and vanish with it when no work
    // is running.
    spinner->setVisible(!exporting);
    status->setText(model.status);
    percent->setVisible(exporting);
    percent->setText(QString::number(percentage(model.progress)) + QStringLiteral(" %"));

    const std::optional<QString>& failure = model.error.get();
    error->setVisible(failure.has_value());
    error->setText(failure.value_or(QString()));

    const std::optional<QString>& output = model.outputURL.get();
    saved->setVisible(output.has_value());
    savedName->setVisible(output.has_value());
    reveal->setVisible(output.has_value());
    // The file note takes the place of the saved-file group, so exactly one of the two is on show.
    file->setVisible(!output.has_value());
    if (output) {
        // The label gets a name shortened in the middle to 90 pixels, which keeps its beginning
        // and extension readable; the tooltip carries it whole.
        const QString name = QFileInfo(*output).fileName();
        savedName->setText(QStringLiteral("Сохранено: ") +
                           savedName->fontMetrics().elidedText(name, Qt::ElideMiddle, 90));
        savedName->setToolTip(QStringLiteral("Сохранено: ") + name);
    } else {
        // Without a result the note names the format to come, so an extension of mp3 reads as
        // .MP3, or asks for a video when none is loaded.
        file->setText(model.source->has_value()
                          ? QStringLiteral("Файл .") + model.outputExtension().toUpper()
                          : QStringLiteral("Выберите видео для извлечения аудио."));
    }

    // Cancel replaces Close and Save while work runs. When idle, Save stays visible but is
    // disabled until the model can export.
    cancel->setVisible(working);
    closing->setVisible(!working);
    save->setVisible(!working);
    save->setEnabled(model.canExport());
}

} // namespace morvane
