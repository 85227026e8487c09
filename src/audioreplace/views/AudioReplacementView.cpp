/*
 * Lays out the sound replacement dialog and keeps it in step with its model. The constructor
 * builds every section once, then subscribes to the model; each notification runs refresh, which
 * rewrites texts, visibility and enabled states from the model's current values. Button handlers
 * only call the model and leave the redraw to that path, except where applying must ask again. The
 * review's chips are rebuilt on each redraw, while the file rows are reused by ID so that typing
 * and focus survive. The apply button's title doubles as a record of what the user was offered.
 */
#include "audioreplace/views/AudioReplacementView.h"

#include "audioreplace/editing/AudioReplacementModel.h"
#include "audioreplace/views/AudioReplacementCoverageStrip.h"
#include "audioreplace/views/AudioReplacementFileRow.h"
#include "audioreplace/views/AudioReplacementPositionField.h"
#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <set>

namespace morvane {

namespace {

constexpr int padding = 22;
constexpr int spacing = 16;
constexpr double titleSize = 17;
constexpr double headlineSize = 13;
constexpr double calloutSize = 12;
constexpr double captionSize = 10;
// Room for a single line of chips: their scroll area has no vertical scroll bar, so further gaps
// are reached sideways.
constexpr int chipAreaHeight = 32;
constexpr int rowAreaMinimum = 110;

// The parent owns the label, so callers may drop the pointer unless refresh has to change the text
// later.
QLabel* text(const QString& shown, double size, const QColor& color, QWidget* parent,
             QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(shown, parent);
    label->setFont(ExportViewStyle::font(size, weight));
    label->setStyleSheet(ExportViewStyle::textColor(color));
    return label;
}

QLabel* wrapping(const QString& shown, double size, const QColor& color, QWidget* parent) {
    QLabel* label = text(shown, size, color, parent);
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const QString& title, QWidget* parent) {
    auto* result = new QPushButton(title, parent);
    result->setFont(ExportViewStyle::font(calloutSize));
    // Return is no shortcut for whichever button came first.
    result->setAutoDefault(false);
    return result;
}

// A timecode with milliseconds: "00:00:05.000 – 00:00:07.250".
QString chipText(const AudioReplacementRange& gap) {
    return TimecodeFormatter::string(gap.start, true) + QStringLiteral(" – ") +
           TimecodeFormatter::string(gap.end, true);
}

QColor rgba(const QColor& color, double opacity) {
    return EditorTheme::withOpacity(color, opacity);
}

} // namespace

// The base class is constructed before the `model` member, so its lambda captures the
// `replacement` parameter and not `this->model`. The model is held by reference and must outlive
// the dialog.
AudioReplacementView::AudioReplacementView(AudioReplacementModel& replacement,
                                           std::function<void()> close, QWidget* parent)
    : WorkingDialog([&replacement] { return replacement.isWorking(); }, std::move(close), parent),
      model(replacement) {
    setObjectName(QStringLiteral("audioReplacement"));
    setWindowTitle(QStringLiteral("Заменить звук видео"));
    // Child widgets inherit this palette, which spares setting the colours on each of them; labels
    // with their own style sheet override it.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, EditorTheme::surface());
    dark.setColor(QPalette::WindowText, EditorTheme::primary());
    dark.setColor(QPalette::Base, EditorTheme::raised());
    dark.setColor(QPalette::Text, EditorTheme::primary());
    dark.setColor(QPalette::Button, EditorTheme::raised());
    dark.setColor(QPalette::ButtonText, EditorTheme::primary());
    // Must follow the general ButtonText call, which sets the colour for all groups, the disabled
    // one included, and would overwrite this.
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, EditorTheme::secondary());
    dark.setColor(QPalette::Highlight, EditorTheme::accent());
    dark.setColor(QPalette::ToolTipBase, EditorTheme::raised());
    dark.setColor(QPalette::ToolTipText, EditorTheme::primary());
    setPalette(dark);
    setAutoFillBackground(true);
    setFixedSize(sheetWidth, sheetHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    column->addWidget(makeHeader());
    column->addWidget(makeVideoLine());
    column->addWidget(makeAddRow());
    // Starts with the model's values at construction; refresh passes the later ones on and shows
    // the panel only while work is running.
    progress = new LatticeProgressPanel(
        model.status, model.progress, [this] { model.cancel(); }, this);
    column->addWidget(progress);
    column->addWidget(makeError());
    column->addWidget(makeIntroduction());
    // The review grows into the room left; without it the stretch below pushes the bottom bar
    // down.
    column->addWidget(makeReview(), 1);
    // Has to stay directly behind the review: refresh finds this stretch as the review's index
    // plus one, and anything inserted between them would get the stretch factor instead.
    column->addStretch(0);
    column->addWidget(makeBottomBar());

    // Comes after all sections are built, since refresh uses their widgets without null checks.
    // Passing `this` names the subscriber whose refresh is called.
    model.subscribe({Topic::document, Topic::jobs}, this, [this] { refresh(); });
    // The model may already hold a video, files or an analysis when the dialog opens, so the first
    // drawing does not wait for a change.
    refresh();
}

AudioReplacementView::~AudioReplacementView() = default;

QWidget* AudioReplacementView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(text(QStringLiteral("Заменить звук видео"), titleSize, EditorTheme::primary(),
                           header, QFont::DemiBold));
    titles->addWidget(
        text(QStringLiteral("Синхронизация записей по общему звуку · обработка на компьютере"),
             captionSize, EditorTheme::secondary(), header));
    row->addLayout(titles);
    row->addStretch(1);
    closing = button(QStringLiteral("Закрыть"), header);
    closing->setObjectName(QStringLiteral("audioReplacement.close"));
    // One button with two roles, decided at the moment of the click and not by its title. During
    // work it only cancels and the dialog stays open; a second press, once the work has ended,
    // closes it.
    connect(closing, &QPushButton::clicked, this, [this] {
        if (model.isWorking())
            model.cancel();
        else
            onClose();
    });
    row->addWidget(closing, 0, Qt::AlignTop);
    return header;
}

// Both labels start empty; refresh fills them from the model's context and hides the whole line
// while there is none.
QWidget* AudioReplacementView::makeVideoLine() {
    video = new QWidget(this);
    auto* row = new QHBoxLayout(video);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    videoFile = text({}, captionSize, EditorTheme::secondary(), video);
    videoFile->setObjectName(QStringLiteral("audioReplacement.video"));
    row->addWidget(videoFile);
    row->addStretch(1);
    videoLength = new QLabel(video);
    videoLength->setObjectName(QStringLiteral("audioReplacement.videoDuration"));
    videoLength->setFont(ExportViewStyle::monospacedFont(captionSize));
    videoLength->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    row->addWidget(videoLength);
    return video;
}

QWidget* AudioReplacementView::makeAddRow() {
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    adding = button(QStringLiteral("Выбрать аудиофайлы…"), line);
    adding->setObjectName(QStringLiteral("audioReplacement.add"));
    AccentButtonStyle::apply(*adding);
    SymbolIcons::setButtonIcon(*adding, QStringLiteral("plus"), QSizeF(12, 12),
                               EditorTheme::background());
    // Only asks the model to choose; the new files, the count and the changed button title come
    // back through refresh.
    connect(adding, &QPushButton::clicked, this, [this] { model.chooseFiles(); });
    row->addWidget(adding);
    count = text({}, captionSize, EditorTheme::secondary(), line);
    count->setObjectName(QStringLiteral("audioReplacement.count"));
    row->addWidget(count);
    row->addStretch(1);
    analyzing = button(QStringLiteral("Повторить анализ"), line);
    analyzing->setObjectName(QStringLiteral("audioReplacement.analyze"));
    connect(analyzing, &QPushButton::clicked, this, [this] { model.analyze(); });
    row->addWidget(analyzing);
    return line;
}

QWidget* AudioReplacementView::makeError() {
    // Symbol and message sit in one box, so that hiding it removes both and the column closes up.
    errorBox = new QWidget(this);
    auto* row = new QHBoxLayout(errorBox);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* symbol = new QLabel(errorBox);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle"),
                                          QSizeF(14, 14), EditorTheme::systemOrange(), 2));
    symbol->setAlignment(Qt::AlignTop);
    row->addWidget(symbol);
    error = wrapping({}, calloutSize, EditorTheme::systemOrange(), errorBox);
    error->setObjectName(QStringLiteral("audioReplacement.error"));
    // Lets the user select and copy the message, for example to pass it on.
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(error, 1);
    return errorBox;
}

// Explanation for the state before any analysis; refresh hides it during work and as soon as a
// review can take its place.
QWidget* AudioReplacementView::makeIntroduction() {
    intro = new QWidget(this);
    auto* column = new QVBoxLayout(intro);
    column->setContentsMargins(0, 15, 0, 15);
    column->setSpacing(10);
    column->addWidget(wrapping(QStringLiteral("Выберите все записи одного события. Каждая будет "
                                              "проанализирована и поставлена на своё место в "
                                              "видео."),
                               calloutSize, EditorTheme::primary(), intro));
    column->addWidget(wrapping(QStringLiteral("При перекрытии сохранится максимум полезного звука "
                                              "первой записи. Длинную тишину заменит следующая "
                                              "запись. Перед добавлением результат выровняется "
                                              "по громкости."),
                               calloutSize, EditorTheme::secondary(), intro));
    return intro;
}

// Builds the frame of the review: the figure and strip, the legend, the gap list, the note for a
// plan without recordings, and the scrolling rows. Chips and rows are not made here, because their
// number depends on the analysis; refreshReview and refreshRows add them to `chipRow` and
// `rowColumn`.
QWidget* AudioReplacementView::makeReview() {
    reviewSection = new QWidget(this);
    auto* column = new QVBoxLayout(reviewSection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);

    auto* heading = new QHBoxLayout;
    heading->addWidget(text(QStringLiteral("Покрытие новыми записями"), headlineSize,
                            EditorTheme::primary(), reviewSection, QFont::DemiBold));
    heading->addStretch(1);
    coverage = new QLabel(reviewSection);
    coverage->setObjectName(QStringLiteral("audioReplacement.coverage"));
    coverage->setFont(ExportViewStyle::monospacedFont(headlineSize));
    coverage->setStyleSheet(ExportViewStyle::textColor(EditorTheme::primary()));
    heading->addWidget(coverage);
    column->addLayout(heading);

    strip = new AudioReplacementCoverageStrip(reviewSection);
    column->addWidget(strip);

    auto* legend = new QHBoxLayout;
    legend->setSpacing(14);
    legend->addWidget(ExportViewStyle::symbolLabel(
        QStringLiteral("square.fill"), QStringLiteral("Новые записи"), captionSize,
        EditorTheme::accent(), QFont::Normal, reviewSection));
    legend->addWidget(ExportViewStyle::symbolLabel(
        QStringLiteral("square.fill"), QStringLiteral("Нет новой записи"), captionSize,
        EditorTheme::systemOrange(), QFont::Normal, reviewSection));
    legend->addStretch(1);
    column->addLayout(legend);

    gaps = new QWidget(reviewSection);
    auto* gapColumn = new QVBoxLayout(gaps);
    gapColumn->setContentsMargins(0, 0, 0, 0);
    gapColumn->setSpacing(9);
    gapColumn->addWidget(wrapping(QStringLiteral("Непокрытые интервалы: догрузите записи или "
                                                 "продолжите — здесь останется звук оригинала."),
                                  calloutSize, EditorTheme::systemOrange(), gaps));
    auto* chipScroll = new QScrollArea(gaps);
    chipScroll->setObjectName(QStringLiteral("audioReplacement.gaps"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setFixedHeight(chipAreaHeight);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setWidgetResizable(true);
    chipScroll->viewport()->setAutoFillBackground(false);
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    auto* chips = new QWidget;
    chips->setAutoFillBackground(false);
    chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    // Keeps the chips to the left and stays the last item for good: refreshReview inserts in front
    // of it and clears the row until only this stretch is left.
    chipRow->addStretch(1);
    chipScroll->setWidget(chips);
    gapColumn->addWidget(chipScroll);
    column->addWidget(gaps);

    noReplacement = wrapping(QStringLiteral("Уверенных совпадений пока нет. Можно задать позиции "
                                            "вручную. При продолжении весь звук будет взят из "
                                            "оригинала."),
                             captionSize, EditorTheme::systemOrange(), reviewSection);
    noReplacement->setObjectName(QStringLiteral("audioReplacement.noReplacement"));
    column->addWidget(noReplacement);

    rowScroll = new QScrollArea(reviewSection);
    rowScroll->setObjectName(QStringLiteral("audioReplacement.rows"));
    rowScroll->setFrameShape(QFrame::NoFrame);
    // Keeps part of a row visible when the gap list and the notes above take much of the sheet's
    // fixed height; further rows scroll.
    rowScroll->setMinimumHeight(rowAreaMinimum);
    rowScroll->setWidgetResizable(true);
    rowScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowScroll->viewport()->setAutoFillBackground(false);
    auto* rowsBox = new QWidget;
    rowsBox->setAutoFillBackground(false);
    rowColumn = new QVBoxLayout(rowsBox);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(10);
    // Stays behind all rows, holding them at the top when they do not fill the area. Rows
    // therefore occupy the indexes from 0 on, in file order.
    rowColumn->addStretch(1);
    rowScroll->setWidget(rowsBox);
    column->addWidget(rowScroll, 1);
    return reviewSection;
}

QWidget* AudioReplacementView::makeBottomBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(wrapping(QStringLiteral("На таймлайн добавится один аудиофайл. Звук основного "
                                           "видео отключится; действие можно отменить."),
                            captionSize, EditorTheme::secondary(), bar),
                   1);
    // Starts with the title for a plan without gaps; refresh replaces it once an analysis leaves
    // some uncovered.
    applying = button(stitchTitle, bar);
    applying->setObjectName(QStringLiteral("audioReplacement.apply"));
    AccentButtonStyle::apply(*applying);
    connect(applying, &QPushButton::clicked, this, [this] { applyReplacement(); });
    row->addWidget(applying);
    return bar;
}

// Tells whether applying now would leave stretches to the original sound. Without an analysis the
// answer is false, which also gives the button its plain title.
bool AudioReplacementView::fillsGaps() const {
    const std::optional<AudioReplacementAnalysis>& analysis = model.analysis.get();
    return analysis && !analysis->plan().gaps.empty();
}

// Redraws everything from the model, whatever has changed, so it can be called at any time and any
// number of times. The main area shows one of three states: progress during work, the review when
// idle with an analysis, or the introduction when idle without one.
void AudioReplacementView::refresh() {
    const bool busy = model.isWorking();
    const std::optional<AudioReplacementContext>& context = model.context.get();
    const std::vector<QUrl>& inputs = model.inputURLs.get();

    closing->setText(busy ? QStringLiteral("Отменить операцию") : QStringLiteral("Закрыть"));

    video->setVisible(context.has_value());
    // Without a context the labels keep their old text, which nobody sees because the line is
    // hidden.
    if (context) {
        videoFile->setText(QFileInfo(context->sourceURL.toLocalFile()).fileName());
        videoLength->setText(TimecodeFormatter::string(context->duration, true));
    }

    adding->setText(inputs.empty() ? QStringLiteral("Выбрать аудиофайлы…")
                                   : QStringLiteral("Догрузить аудиофайлы…"));
    adding->setEnabled(!busy);
    count->setVisible(!inputs.empty());
    count->setText(QStringLiteral("Файлов: %1").arg(inputs.size()));
    analyzing->setVisible(!inputs.empty());
    analyzing->setEnabled(!busy);

    progress->setVisible(busy);
    progress->setTitle(model.status);
    progress->setProgress(model.progress);

    // Independent of the three states: a message can stand above the introduction as well as above
    // a finished review.
    const std::optional<QString>& failure = model.error.get();
    errorBox->setVisible(failure.has_value());
    error->setText(failure.value_or(QString()));

    // An existing analysis is hidden during work, so no row or position can be edited while its
    // result may be about to change.
    const bool reviewing = model.analysis->has_value() && !busy;
    reviewSection->setVisible(reviewing);
    intro->setVisible(!busy && !model.analysis->has_value());
    // The stretch under the main area takes the room only while no review fills it.
    if (auto* column = qobject_cast<QVBoxLayout*>(layout()))
        column->setStretch(column->indexOf(reviewSection) + 1, reviewing ? 0 : 1);
    // refreshReview dereferences the analysis without a check; `reviewing` is what guarantees that
    // there is one.
    if (reviewing)
        refreshReview();

    // More than a label: applyReplacement compares this title with continueTitle to learn what the
    // user agreed to, so the two places must use the same constants.
    applying->setText(fillsGaps() ? continueTitle : stitchTitle);
    applying->setEnabled(model.canApply());
}

// Needs an analysis in the model. Figure, strip, chips and note all read the one plan taken here,
// so they cannot contradict each other within a redraw.
void AudioReplacementView::refreshReview() {
    const AudioReplacementAnalysis& analysis = *model.analysis.get();
    const AudioReplacementPlan plan = analysis.plan();
    coverage->setText(QStringLiteral("%1 %").arg(AudioReplacementCoverageStrip::percent(plan)));
    strip->setPlan(plan);

    gaps->setVisible(!plan.gaps.empty());
    // Empties the row up to its stretch: with three chips the count is 4 and the loop runs three
    // times. takeAt gives up the layout's ownership of the item, and deleting an item does not
    // delete its widget, so both are deleted.
    while (chipRow->count() > 1) {
        QLayoutItem* item = chipRow->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Counting up from 0 puts each chip behind the previous one and in front of the stretch, which
    // keeps the plan's order. The layout gives the chip its parent.
    int index = 0;
    for (const AudioReplacementRange& gap : plan.gaps) {
        auto* chip = new QLabel(chipText(gap));
        chip->setObjectName(QStringLiteral("audioReplacement.gap"));
        chip->setFont(ExportViewStyle::monospacedFont(captionSize));
        // HexArgb writes the alpha channel into the colour; the plain name() would drop it and the
        // pale background would turn solid orange.
        chip->setStyleSheet(
            QStringLiteral(
                "QLabel { color: %1; background: %2; border-radius: 4px; padding: 5px; }")
                .arg(EditorTheme::primary().name(QColor::HexArgb),
                     rgba(EditorTheme::systemOrange(), 0.12).name(QColor::HexArgb)));
        chipRow->insertWidget(index++, chip, 0, Qt::AlignVCenter);
    }

    noReplacement->setVisible(!plan.hasReplacement());
    refreshRows();
}

// Matches the rows to the analysis's files by ID instead of rebuilding them, because a new row
// would lose a half-typed position and the keyboard focus. First rows without a file go, then each
// file gets its row, new or reused, at its index. Needs an analysis in the model.
void AudioReplacementView::refreshRows() {
    const std::vector<AudioReplacementFile>& files = model.analysis.get()->files;
    std::set<QUuid> present;
    for (const AudioReplacementFile& file : files)
        present.insert(file.id);
    for (auto it = rowsByID.begin(); it != rowsByID.end();) {
        if (present.contains(it->first)) {
            ++it;
            continue;
        }
        // Hidden at once but deleted only from the event loop, so that a row whose own button
        // handler is still running is not destroyed beneath it. erase returns the next iterator,
        // as the old one is no longer valid.
        rowColumn->removeWidget(it->second);
        it->second->hide();
        it->second->deleteLater();
        it = rowsByID.erase(it);
    }
    int index = 0;
    for (const AudioReplacementFile& file : files) {
        // A reference into the map: for an unknown ID the lookup adds a null entry, and the
        // assignment below fills that same entry.
        AudioReplacementFileRow*& row = rowsByID[file.id];
        if (!row) {
            // The callbacks outlive this loop, so they capture the ID by value; `file` refers to
            // an element of the model's list, which may change before a click.
            const QUuid id = file.id;
            row = new AudioReplacementFileRow(
                {[this, id] { model.removeFile(id); },
                 [this, id](double start) { model.setPosition(id, start); }});
            row->setObjectName(QStringLiteral("audioReplacement.row"));
        }
        // Kept in the analysis's order; a row already in its place stays, with its focus.
        if (rowColumn->indexOf(row) != index) {
            // A new row has index -1 and always comes here. When the files change from A, B, C to
            // A, C, B, only C moves, from 2 to 1; B is then already at 2 and is left alone.
            rowColumn->removeWidget(row);
            rowColumn->insertWidget(index, row);
        }
        row->refresh(file);
        // Called after the layout has given a new row its parent; shown earlier, it would open as
        // a window of its own.
        row->show();
        ++index;
    }
}

// Reads the texts back from the chips as displayed. The trailing stretch has no widget, so the
// cast yields null and it is skipped.
QStringList AudioReplacementView::gapChips() const {
    QStringList texts;
    for (int i = 0; i < chipRow->count(); ++i)
        if (auto* chip = qobject_cast<QLabel*>(chipRow->itemAt(i)->widget()))
            texts << chip->text();
    return texts;
}

// Follows the file order of the analysis, since the map is ordered by ID. A file whose row has not
// been created yet, as before the next review redraw, is left out.
std::vector<AudioReplacementFileRow*> AudioReplacementView::rows() const {
    std::vector<AudioReplacementFileRow*> ordered;
    if (!model.analysis->has_value())
        return ordered;
    for (const AudioReplacementFile& file : model.analysis.get()->files) {
        const auto found = rowsByID.find(file.id);
        if (found != rowsByID.end())
            ordered.push_back(found->second);
    }
    return ordered;
}

// Applies only what the button offered. Pending input is committed first, then the gaps are
// checked anew; if the commit opened a gap that the pressed title did not mention, the press only
// updates the offer.
void AudioReplacementView::applyReplacement() {
    // What the button offered when it was pressed, before a pending position can change it.
    const bool offeredFilling = applying->text() == continueTitle;
    // A position typed but not committed yet reaches the model first.
    if (QWidget* focused = focusWidget()) {
        // commit() puts the shown position back with setText, which clears the modified flag, so
        // the commit triggered by losing focus below does not send the same value twice.
        if (auto* field = qobject_cast<AudioReplacementPositionField*>(focused))
            field->commit();
        focused->clearFocus();
    }
    // Read after the commit on purpose: a position just accepted may have opened or closed a gap.
    const bool fill = fillsGaps();
    // Asks again in one direction only. If the button offered to continue with gaps and the commit
    // closed them, `fill` is false and the replacement goes ahead without a second press.
    if (fill && !offeredFilling) {
        // The redraw offers to continue with the original sound; the user confirms again.
        refresh();
        return;
    }
    model.apply(fill);
}

void AudioReplacementView::keyPressEvent(QKeyEvent* event) {
    // Escape is the header button: it cancels the running work, otherwise it closes.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Clicking the button in code runs the same handler as the mouse, so key and button cannot
        // drift apart.
        closing->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace morvane
