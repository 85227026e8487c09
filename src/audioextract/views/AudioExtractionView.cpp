/*
 * Builds the extraction window and keeps its widgets in step with the model. The constructor
 * assembles everything, subscribes to the model and then fills the window once. Document and job
 * changes lead to a full `refresh`, transport changes only to the lighter `refreshTransport`.
 * Thumbnails follow the window's visibility: showing starts them, a changed video identity
 * restarts them while it is shown, and hiding cancels them.
 */
#include "audioextract/views/AudioExtractionView.h"

#include "audioextract/editing/AudioExtractionModel.h"
#include "audioextract/views/AudioExtractionFooter.h"
#include "audioextract/views/AudioExtractionPreviewColumn.h"
#include "audioextract/views/AudioExtractionRangeStrip.h"
#include "audioextract/views/AudioExtractionSettingsColumn.h"
#include "audioextract/views/AudioExtractionThumbnails.h"
#include "audioextract/views/AudioExtractionWaveformLane.h"
#include "controls/AccentButtonStyle.h"
#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace morvane {

namespace {

QLabel* symbol(const QString& name, double size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(SymbolIcons::pixmap(name, QSizeF(size, size), color, 2));
    label->setAccessibleName(QString());
    return label;
}

QLabel* text(const QString& shown, double size, QFont::Weight weight, const QColor& color,
             QWidget* parent, bool monospaced = false) {
    auto* label = new QLabel(shown, parent);
    QFont font =
        monospaced ? ExportViewStyle::monospacedFont(size) : ExportViewStyle::font(size, weight);
    // `monospacedFont` takes no weight, so it is set here for both kinds of font.
    font.setWeight(weight);
    label->setFont(font);
    label->setStyleSheet(ExportViewStyle::textColor(color));
    return label;
}

// No video gives an empty identity, which compares like any other value: going from no video to a
// video counts as a change.
std::optional<QString> identityOf(const AudioExtractionModel& model) {
    if (!model.source->has_value())
        return std::nullopt;
    return model.source.get()->sourceIdentity;
}

} // namespace

// The model is held by reference, both in the member and in the working check handed to the base
// class, so it must outlive the window.
AudioExtractionView::AudioExtractionView(AudioExtractionModel& extraction,
                                         std::function<void()> close, QWidget* parent)
    : WorkingDialog([&extraction] { return extraction.isWorking(); }, std::move(close), parent),
      model(extraction) {
    setObjectName(QStringLiteral("audioExtraction"));
    setWindowTitle(QStringLiteral("Вырезать аудио"));
    setFixedSize(width, height);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, EditorTheme::surface());
    dark.setColor(QPalette::WindowText, EditorTheme::primary());
    dark.setColor(QPalette::Base, EditorTheme::raised());
    dark.setColor(QPalette::Text, EditorTheme::primary());
    dark.setColor(QPalette::Button, EditorTheme::raised());
    dark.setColor(QPalette::ButtonText, EditorTheme::primary());
    dark.setColor(QPalette::Highlight, EditorTheme::accent());
    setPalette(dark);
    setAutoFillBackground(true);

    // The identity is read when a run asks for it, not now, so a run that ends late is compared
    // with the video open at that moment.
    pictures = new AudioExtractionThumbnails([this] { return identityOf(model); }, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(new EditorDivider(this));
    auto* scroller = new QScrollArea(this);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always there keeps the width left for the pages the same, whichever
    // page is shown and however tall it is.
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* inside = new QWidget;
    inside->setAutoFillBackground(false);
    auto* insideColumn = new QVBoxLayout(inside);
    insideColumn->setContentsMargins(22, 22, 22, 22);
    // `refresh` picks the page by number, so the order of these two calls matters: the empty state
    // is 0, the loaded video 1.
    pages = new QStackedWidget(inside);
    pages->addWidget(makeEmptyState());
    pages->addWidget(makeLoaded());
    insideColumn->addWidget(pages);
    // Takes up spare height, so that the pages stay at the top.
    insideColumn->addStretch(1);
    scroller->setWidget(inside);
    scroller->viewport()->setAutoFillBackground(false);
    column->addWidget(scroller, 1);
    column->addWidget(new EditorDivider(this));
    foot = new AudioExtractionFooter(
        model, [this] { onClose(); }, this);
    column->addWidget(foot);

    // This also passes on the empty list published at the start of a run, so the old video's
    // pictures leave the strip before the new ones are ready.
    connect(pictures, &AudioExtractionThumbnails::imagesChanged, this,
            [this] { rangeStrip->setThumbnails(pictures->images()); });
    // Subscribed only after the header, pages and footer exist, because both refresh methods use
    // those pointers without checking them.
    model.subscribe({Topic::document, Topic::jobs}, this, [this] { refresh(); });
    model.subscribe({Topic::transport}, this, [this] { refreshTransport(); });
    refresh();
}

// There is nothing to delete by hand: the widgets and the thumbnail maker sit in the window's Qt
// object tree and go with it.
AudioExtractionView::~AudioExtractionView() = default;

QWidget* AudioExtractionView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(22, 18, 22, 18);
    row->setSpacing(12);
    row->addWidget(symbol(QStringLiteral("waveform"), 27, EditorTheme::accent(), header));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    heading =
        text(QStringLiteral("Вырезать аудио"), 23, QFont::DemiBold, EditorTheme::primary(), header);
    titles->addWidget(heading);
    titles->addWidget(text(QStringLiteral("Звук из видео — отдельным файлом"), 12, QFont::Normal,
                           EditorTheme::secondary(), header));
    row->addLayout(titles);
    row->addStretch(1);
    // Left without a text here; `refresh` sets it, since the wording depends on whether a video is
    // open.
    choose = new QPushButton(header);
    choose->setObjectName(QStringLiteral("audioExtraction.chooseVideo"));
    connect(choose, &QPushButton::clicked, this, [this] { model.chooseVideo(); });
    row->addWidget(choose);
    return header;
}

// The page is made without a parent. It becomes owned when the constructor adds it to `pages`, and
// the same holds for `makeLoaded`.
QWidget* AudioExtractionView::makeEmptyState() {
    auto* empty = new QWidget;
    empty->setMinimumHeight(400);
    auto* column = new QVBoxLayout(empty);
    column->setSpacing(15);
    column->addStretch(1);
    column->addWidget(symbol(QStringLiteral("waveform"), 42, EditorTheme::accent(), empty), 0,
                      Qt::AlignHCenter);
    emptyHeading = text(QString(), 17, QFont::Medium, EditorTheme::primary(), empty);
    column->addWidget(emptyHeading, 0, Qt::AlignHCenter);
    auto* note = ExportViewStyle::note(QStringLiteral("Укажите начало и конец фрагмента, затем "
                                                      "выберите исходный формат или MP3."),
                                       12, empty);
    note->setAlignment(Qt::AlignHCenter);
    note->setFixedWidth(410);
    column->addWidget(note, 0, Qt::AlignHCenter);
    emptyBusy = new QProgressBar(empty);
    // An empty range turns the bar into a busy indicator without a percentage.
    emptyBusy->setRange(0, 0);
    emptyBusy->setTextVisible(false);
    emptyBusy->setFixedSize(40, 6);
    column->addWidget(emptyBusy, 0, Qt::AlignHCenter);
    emptyChoose = new QPushButton(QStringLiteral("Выбрать видео…"), empty);
    AccentButtonStyle::apply(*emptyChoose);
    connect(emptyChoose, &QPushButton::clicked, this, [this] { model.chooseVideo(); });
    column->addWidget(emptyChoose, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return empty;
}

QWidget* AudioExtractionView::makeLoaded() {
    auto* loaded = new QWidget;
    auto* column = new QVBoxLayout(loaded);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(20);
    previewColumn = new AudioExtractionPreviewColumn(model, loaded);
    columns->addWidget(previewColumn, 0, Qt::AlignTop);
    settingsColumn = new AudioExtractionSettingsColumn(model, loaded);
    columns->addWidget(settingsColumn, 0, Qt::AlignTop);
    columns->addStretch(1);
    column->addLayout(columns);

    auto* range = new QVBoxLayout;
    range->setSpacing(9);
    auto* caption = new QHBoxLayout;
    caption->addWidget(ExportViewStyle::symbolLabel(QStringLiteral("waveform"),
                                                    QStringLiteral("Фрагмент аудио"), 12,
                                                    EditorTheme::primary(), QFont::Medium, loaded));
    caption->addStretch(1);
    // Digits of equal width keep the text from jittering as the duration changes. The label stays
    // empty until `refresh` runs with a video.
    rangeLength = text(QString(), 12, QFont::Normal, EditorTheme::accent(), loaded, true);
    caption->addWidget(rangeLength);
    range->addLayout(caption);
    rangeStrip = new AudioExtractionRangeStrip(loaded);
    // The strip's callbacks only pass values to the model. What the strip shows is set from the
    // model in `refreshTransport`, so any limits the model applies also reach the strip.
    rangeStrip->onStart = [this](double value) { model.setStart(value); };
    rangeStrip->onEnd = [this](double value) { model.setEnd(value); };
    rangeStrip->onSeek = [this](double value) { model.seek(value); };
    range->addWidget(rangeStrip);
    lane = new AudioExtractionWaveformLane(model, loaded);
    range->addWidget(lane);
    auto* axis = new QHBoxLayout;
    axis->addWidget(text(QStringLiteral("00:00:00.000"), 10, QFont::Normal,
                         EditorTheme::secondary(), loaded, true));
    axis->addStretch(1);
    axisEnd = text(QString(), 10, QFont::Normal, EditorTheme::secondary(), loaded, true);
    axis->addWidget(axisEnd);
    range->addLayout(axis);
    column->addLayout(range);
    return loaded;
}

// Brings the whole window in line with the model. The header and the empty state are set in any
// case, the loaded page only when there is a video. It ends with the transport, the footer and the
// thumbnails, so a caller needs no further call.
void AudioExtractionView::refresh() {
    const bool hasSource = model.source->has_value();
    const bool working = model.isWorking();
    choose->setText(hasSource ? QStringLiteral("Другое видео…") : QStringLiteral("Выбрать видео…"));
    choose->setEnabled(!working);
    pages->setCurrentIndex(hasSource ? 1 : 0);

    emptyHeading->setText(model.isLoading ? QStringLiteral("Открываем видео…")
                                          : QStringLiteral("Выберите видео, чтобы сохранить его "
                                                           "звук"));
    emptyBusy->setVisible(model.isLoading);
    emptyChoose->setVisible(!model.isLoading);

    // Without a video the loaded page is hidden, and this method leaves its widgets as they were.
    if (hasSource) {
        previewColumn->refresh();
        settingsColumn->setEnabled(!working);
        settingsColumn->refresh();
        // Set here and not in `refreshTransport`, so this text follows document and job changes
        // but not a moving playhead.
        rangeLength->setText(TimecodeFormatter::string(model.rangeDuration()));
        rangeStrip->setEnabled(!working);
        axisEnd->setText(TimecodeFormatter::string(model.duration()));
    }
    refreshTransport();
    foot->refresh();
    followIdentity();
}

// The part that must keep up with playback: the preview's transport and the strip's marks. Without
// a video there is nothing to place, and the strip keeps its last values.
void AudioExtractionView::refreshTransport() {
    if (!model.source->has_value())
        return;
    previewColumn->refreshTransport();
    rangeStrip->setValues({model.duration(), model.start, model.end, model.currentTime});
}

void AudioExtractionView::followIdentity() {
    // No stored value means the window is not being shown, so no pictures are made for it;
    // `showEvent` starts them later.
    if (!thumbnailsIdentity)
        return;
    const std::optional<QString> identity = identityOf(model);
    // The outer optional tells whether the window is followed at all, the inner one whether it has
    // a video. Shown empty, it stores an empty inner value; when a video opens, the two differ and
    // a run starts.
    if (*thumbnailsIdentity == identity)
        return;
    // Stored before the run starts, so that a further `refresh` for the same video finds it equal
    // and does not start the run again.
    thumbnailsIdentity = identity;
    pictures->prepare(model.source.get());
}

void AudioExtractionView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A second show event without a hide event in between finds the identity set and leaves the
    // run alone.
    if (thumbnailsIdentity)
        return;
    thumbnailsIdentity = identityOf(model);
    pictures->prepare(model.source.get());
}

void AudioExtractionView::hideEvent(QHideEvent* event) {
    // Shown again, the window makes its thumbnails anew.
    thumbnailsIdentity.reset();
    // Pictures already published stay in the list; the next showing empties it through `prepare`.
    pictures->cancel();
    model.stopPreview();
    QDialog::hideEvent(event);
}

} // namespace morvane
