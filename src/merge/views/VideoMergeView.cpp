/*
 * Builds the merge window once from fixed parts and then keeps it in step with the model. The
 * constructor and its helpers create the widgets and connect them to model calls; the model's
 * document and job notifications lead to refresh, which writes the state into the widgets again.
 * Rows are kept by source id and reused, so a change of order moves them instead of rebuilding
 * them. While the model works, the editing controls are disabled and a cancel button stands in for
 * closing and exporting. Dropped files pass through handleFiles, row drags through startRowDrag
 * and then performRowDrop.
 */
#include "merge/views/VideoMergeView.h"

#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"
#include "controls/ElidedLabel.h"
#include "controls/ExportViewStyle.h"
#include "controls/SegmentedPicker.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "merge/editing/VideoMergeModel.h"
#include "merge/views/VideoMergeFileList.h"
#include "merge/views/VideoMergeRow.h"
#include "platform/Uuid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace morvane {

namespace {

constexpr int padding = 26;
constexpr int sectionSpacing = 14;
// The progress bar counts in whole steps, so a fraction from 0 to 1 is scaled by this: 0.5 becomes
// 500.
constexpr int barSteps = 1000;
// The most the error area may take up, in pixels; a longer message scrolls inside it.
constexpr int errorHeight = 75;

QLabel* symbol(const QString& name, double size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(SymbolIcons::pixmap(name, QSizeF(size, size), color, 2));
    return label;
}

QLabel* text(const QString& shown, double size, QFont::Weight weight, const QColor& color,
             QWidget* parent) {
    auto* label = new QLabel(shown, parent);
    label->setFont(ExportViewStyle::font(size, weight));
    label->setStyleSheet(ExportViewStyle::textColor(color));
    return label;
}

QPushButton* button(const QString& title, double size, QWidget* parent) {
    auto* result = new QPushButton(title, parent);
    result->setFont(ExportViewStyle::font(size));
    // Return is no shortcut for whichever button came first.
    result->setAutoDefault(false);
    return result;
}

// The warning tone leaves the switch and gets the colour at the end, which also covers a value
// outside the enum. Without a default label, a compiler can still point out a tone that was added
// but not handled.
const QColor& colourOf(VideoMergeModeDescription::Tone tone) {
    switch (tone) {
    case VideoMergeModeDescription::Tone::primary:
        return EditorTheme::primary();
    case VideoMergeModeDescription::Tone::secondary:
        return EditorTheme::secondary();
    case VideoMergeModeDescription::Tone::accent:
        return EditorTheme::accent();
    case VideoMergeModeDescription::Tone::warning:
        break;
    }
    return EditorTheme::systemOrange();
}

// The settings card: raised, with rounded corners.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, EditorTheme::raised());
    }
};

} // namespace

// The base class is built before `model` is bound, so its callback captures the parameter `merge`
// instead. Both refer to the caller's object, which therefore has to outlive this window.
VideoMergeView::VideoMergeView(VideoMergeModel& merge, std::function<void()> close, QWidget* parent)
    : WorkingDialog([&merge] { return merge.isWorking(); }, std::move(close), parent),
      model(merge) {
    setObjectName(QStringLiteral("videoMerge"));
    setWindowTitle(QStringLiteral("Склеить видео"));
    // Set on the window before the children are made, who inherit these colours where they do not
    // set their own.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, EditorTheme::surface());
    dark.setColor(QPalette::WindowText, EditorTheme::primary());
    dark.setColor(QPalette::Base, EditorTheme::background());
    dark.setColor(QPalette::AlternateBase, EditorTheme::raised());
    dark.setColor(QPalette::Text, EditorTheme::primary());
    dark.setColor(QPalette::Button, EditorTheme::raised());
    dark.setColor(QPalette::ButtonText, EditorTheme::primary());
    dark.setColor(QPalette::Highlight, EditorTheme::accent());
    dark.setColor(QPalette::ToolTipBase, EditorTheme::raised());
    dark.setColor(QPalette::ToolTipText, EditorTheme::primary());
    setPalette(dark);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(padding, padding, padding, padding);
    // The window is as tall as what it shows and always 680 wide.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* content = new QWidget(this);
    // The fixed width is what remains between the two side margins: for a window of 680 that is
    // 680 - 2 * 26 = 628. With the width held, the window's fitted size changes only in height.
    content->setFixedWidth(width - 2 * padding);
    outer->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(sectionSpacing);

    column->addWidget(makeHeader());
    auto* explanation =
        text(QStringLiteral("Файлы склеиваются целиком, в порядке списка. Настройки открытого "
                            "проекта остаются в редакторе."),
             11, QFont::Normal, EditorTheme::secondary(), content);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    // The first callback decides whether a drag of files is welcome while it hovers, the second
    // takes the drop. handleFiles asks about running work again, because work may begin between
    // the two.
    list = new VideoMergeFileList([this] { return !model.isWorking(); },
                                  [this](const QList<QUrl>& urls) { return handleFiles(urls); },
                                  content);
    column->addWidget(list);

    auto* summaryLine = new QHBoxLayout;
    summaryLine->setSpacing(6);
    summaryLine->addWidget(symbol(QStringLiteral("clock"), 12, EditorTheme::accent(), content));
    summary = new QLabel(content);
    summary->setObjectName(QStringLiteral("videoMerge.summary"));
    summary->setFont(ExportViewStyle::monospacedFont(11));
    summary->setStyleSheet(ExportViewStyle::textColor(EditorTheme::accent()));
    summaryLine->addWidget(summary);
    summaryLine->addStretch(1);
    clearing = button(QStringLiteral("Очистить"), 11, content);
    clearing->setObjectName(QStringLiteral("videoMerge.clear"));
    clearing->setFlat(true);
    clearing->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    // Like the other buttons, this one only tells the model; the widgets follow when the model
    // reports the change.
    connect(clearing, &QPushButton::clicked, this, [this] { model.clear(); });
    summaryLine->addWidget(clearing);
    column->addLayout(summaryLine);

    column->addWidget(makeSettings());
    column->addWidget(makeFolderLine());
    column->addWidget(makeProgress());

    errorBox = new QScrollArea(content);
    errorBox->setFrameShape(QFrame::NoFrame);
    errorBox->setWidgetResizable(true);
    errorBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    errorBox->viewport()->setAutoFillBackground(false);
    // Made without a parent, because setWidget below gives it to the scroll area.
    error = new QLabel;
    error->setObjectName(QStringLiteral("videoMerge.error"));
    error->setFont(ExportViewStyle::font(11));
    error->setStyleSheet(ExportViewStyle::textColor(EditorTheme::systemOrange()));
    error->setWordWrap(true);
    error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lets the user select the message and copy it.
    error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    error->setAutoFillBackground(false);
    errorBox->setWidget(error);
    column->addWidget(errorBox);

    column->addWidget(makeBottomRow());

    // Subscribed only after the widgets exist, since refresh writes to them through their
    // pointers. The direct call after it shows the state the model already has, without waiting
    // for a first change.
    model.subscribe({Topic::document, Topic::jobs}, this, [this] { refresh(); });
    refresh();
}

VideoMergeView::~VideoMergeView() = default;

QWidget* VideoMergeView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(
        symbol(QStringLiteral("rectangle.stack.badge.plus"), 30, EditorTheme::accent(), header));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(
        text(QStringLiteral("Склеить видео"), 20, QFont::DemiBold, EditorTheme::primary(), header));
    titles->addWidget(text(QStringLiteral("Несколько файлов — один ролик"), 11, QFont::Normal,
                           EditorTheme::secondary(), header));
    row->addLayout(titles);
    row->addStretch(1);
    adding = button(QStringLiteral("Добавить видео"), 12, header);
    adding->setObjectName(QStringLiteral("videoMerge.add"));
    SymbolIcons::setButtonIcon(*adding, QStringLiteral("plus"), QSizeF(12, 12),
                               EditorTheme::primary());
    connect(adding, &QPushButton::clicked, this, [this] { model.chooseFiles(); });
    row->addWidget(adding);
    return header;
}

QWidget* VideoMergeView::makeSettings() {
    auto* card = new Card(this);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(10);
    modeRow->addWidget(
        text(QStringLiteral("Режим"), 12, QFont::Normal, EditorTheme::primary(), card));
    QStringList titles;
    // The titles follow the order of allCases, so a picker index is also an index into allCases.
    // refresh uses the same order to find the index of the current mode.
    for (const VideoMergeMode mode : VideoMergeModes::allCases)
        titles << VideoMergeModes::title(mode);
    picker = new SegmentedPicker(
        titles,
        [this](int index) { model.mode = VideoMergeModes::allCases.at(std::size_t(index)); }, card);
    picker->setAccessibleName(QStringLiteral("Режим"));
    modeRow->addWidget(picker, 1);
    column->addLayout(modeRow);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(5);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    modeSymbol = new QLabel(card);
    modeSymbol->setAlignment(Qt::AlignTop);
    first->addWidget(modeSymbol);
    // Three labels are made up front because a mode description has three lines at most;
    // refreshModeDescription hides the ones it does not need. Only the first shares its line with
    // the symbol. A description with more lines would need more labels here, or the rest would not
    // be shown.
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(card);
        label->setObjectName(QStringLiteral("videoMerge.mode%1").arg(i + 1));
        label->setFont(ExportViewStyle::font(11));
        label->setWordWrap(true);
        modeLines.push_back(label);
        if (i == 0) {
            first->addWidget(label, 1);
            lines->addLayout(first);
        } else {
            lines->addWidget(label);
        }
    }
    column->addLayout(lines);

    normalize = new QCheckBox(QStringLiteral("Выровнять громкость"), card);
    normalize->setObjectName(QStringLiteral("videoMerge.normalize"));
    normalize->setFont(ExportViewStyle::font(12));
    // `toggled` also fires when code changes the box, so refresh has to block the signal while it
    // sets the state.
    connect(normalize, &QCheckBox::toggled, this, [this](bool on) { model.normalizeAudio = on; });
    column->addWidget(normalize, 0, Qt::AlignLeft);
    normalizeText = text(QStringLiteral("Каждое видео измеряется отдельно. Звук сохраняется в AAC "
                                        "с общей громкостью; участки без звука остаются тихими. "
                                        "Обработка займёт больше времени."),
                         11, QFont::Normal, EditorTheme::secondary(), card);
    normalizeText->setWordWrap(true);
    column->addWidget(normalizeText);
    return card;
}

QWidget* VideoMergeView::makeFolderLine() {
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(symbol(QStringLiteral("folder"), 13, EditorTheme::accent(), line));
    folderPath = new ElidedLabel(line);
    folderPath->setObjectName(QStringLiteral("videoMerge.folder"));
    folderPath->setFont(ExportViewStyle::font(11));
    folderPath->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    row->addWidget(folderPath, 1);
    changeFolder = button(QStringLiteral("Изменить…"), 11, line);
    changeFolder->setObjectName(QStringLiteral("videoMerge.changeFolder"));
    connect(changeFolder, &QPushButton::clicked, this, [this] { model.chooseFolder(); });
    row->addWidget(changeFolder);
    return line;
}

QWidget* VideoMergeView::makeProgress() {
    // Kept as a member so that refresh can show or hide the bar, the status and the percentage
    // together.
    working = new QWidget(this);
    auto* column = new QVBoxLayout(working);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    bar = new QProgressBar(working);
    bar->setRange(0, barSteps);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    // Drawn flat by the style sheet: no style animates it.
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; "
                                      "border-radius: 3px; } QProgressBar::chunk { background: "
                                      "%2; border-radius: 3px; }")
                           .arg(EditorTheme::line().name(QColor::HexArgb),
                                EditorTheme::accent().name(QColor::HexArgb)));
    column->addWidget(bar);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    status = new ElidedLabel(working);
    status->setObjectName(QStringLiteral("videoMerge.status"));
    status->setFont(ExportViewStyle::font(10));
    status->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    line->addWidget(status, 1);
    percent = new QLabel(working);
    percent->setObjectName(QStringLiteral("videoMerge.percent"));
    percent->setFont(ExportViewStyle::monospacedFont(10));
    percent->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    line->addWidget(percent);
    column->addLayout(line);
    return working;
}

// Holds the buttons for both states side by side. They are made once, and refresh shows the ones
// that fit: cancel during work, close and export otherwise, and the finished mark with its reveal
// button once there is an output.
QWidget* VideoMergeView::makeBottomRow() {
    auto* bottom = new QWidget(this);
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    done = new QWidget(bottom);
    auto* doneRow = new QHBoxLayout(done);
    doneRow->setContentsMargins(0, 0, 0, 0);
    doneRow->setSpacing(5);
    doneRow->addWidget(
        symbol(QStringLiteral("checkmark.circle.fill"), 13, EditorTheme::accent(), done));
    doneRow->addWidget(
        text(QStringLiteral("Готово"), 12, QFont::Normal, EditorTheme::accent(), done));
    row->addWidget(done);
    reveal = button(QStringLiteral("Показать в файловом менеджере"), 12, bottom);
    reveal->setObjectName(QStringLiteral("videoMerge.reveal"));
    connect(reveal, &QPushButton::clicked, this, [this] { model.revealOutput(); });
    row->addWidget(reveal);
    row->addStretch(1);
    cancelling = button(QStringLiteral("Отмена"), 12, bottom);
    cancelling->setObjectName(QStringLiteral("videoMerge.cancel"));
    connect(cancelling, &QPushButton::clicked, this, [this] { model.cancel(); });
    row->addWidget(cancelling);
    closing = button(QStringLiteral("Закрыть"), 12, bottom);
    closing->setObjectName(QStringLiteral("videoMerge.close"));
    connect(closing, &QPushButton::clicked, this, [this] { onClose(); });
    row->addWidget(closing);
    exporting = button(QStringLiteral("Склеить видео…"), 12, bottom);
    exporting->setObjectName(QStringLiteral("videoMerge.export"));
    // Marks the main action of the window apart from the plain buttons next to it.
    AccentButtonStyle::apply(*exporting);
    connect(exporting, &QPushButton::clicked, this, [this] { model.presentExport(); });
    row->addWidget(exporting);
    return bottom;
}

// The callbacks capture the source's id, not its index or the row, so they still mean the same
// video after the list was reordered. The row is returned without a parent; refreshRows inserts it
// into the list's column, whose widget then becomes its parent and owner.
VideoMergeRow* VideoMergeView::makeRow(const QUuid& id) {
    VideoMergeRow::Actions actions;
    actions.selectAudio = [this, id](int streamIndex) {
        model.selectAudio(streamIndex, id);
        // A refused choice puts the picker back at once.
        refresh();
    };
    // An arrow moves by an offset, while a drop in performRowDrop moves to the place of another
    // id.
    actions.move = [this, id](int offset) { model.move(id, offset); };
    actions.remove = [this, id] { model.remove(id); };
    actions.startDrag = [this, id] { return startRowDrag(id); };
    // Only the format is checked here, which is cheap enough for each drag move; whether a drag is
    // really under way is decided at the drop.
    actions.takesDrop = [](const QMimeData& data) { return data.hasFormat(rowMimeType); };
    actions.drop = [this, id] { return performRowDrop(id); };
    return new VideoMergeRow(id, std::move(actions));
}

// Brings the row widgets in line with the model's sources in four steps: delete the rows whose
// source is gone, find or make a row for each source, lay them out again if the order differs,
// then fill each one. Deleting comes first so that the layout's count is right when the orders are
// compared.
void VideoMergeView::refreshRows() {
    const std::vector<MergeSource>& sources = model.sources.get();
    std::set<QUuid> present;
    for (const MergeSource& source : sources)
        present.insert(source.id);
    for (auto it = rowsByID.begin(); it != rowsByID.end();) {
        if (present.contains(it->first)) {
            ++it;
            continue;
        }
        // Deleting the widget also takes it out of the column's layout. erase gives the next
        // entry, so the loop itself steps on only for rows that stay.
        delete it->second;
        it = rowsByID.erase(it);
    }
    QVBoxLayout& column = list->rowColumn();
    const bool busy = model.isWorking();
    const int count = int(sources.size());
    std::vector<VideoMergeRow*> ordered;
    // One more than the rows, because the list keeps a stretch as the last item. If the count
    // differs, the check in the loop is cut short and no item beyond the end is asked for.
    bool sameOrder = column.count() == count + 1;
    for (int index = 0; index < count; ++index) {
        const MergeSource& source = sources[std::size_t(index)];
        // A reference into the map: for a new id the lookup adds a null entry, and the row made
        // next is stored through the reference.
        VideoMergeRow*& row = rowsByID[source.id];
        if (!row)
            row = makeRow(source.id);
        ordered.push_back(row);
        sameOrder = sameOrder && column.itemAt(index)->widget() == row;
    }
    // Laid out anew only when the order changed; the rows themselves stay, so a moved row keeps
    // its widgets (and the keyboard focus of its picker).
    if (!sameOrder) {
        // Taking the rows out first leaves only the stretch, so inserting at 0, 1, 2 and so on
        // keeps it last. When A, B, C becomes B, A, C, the check fails at index 0 and the three
        // are placed again. Rows made just now are not in the layout yet, and removing them does
        // nothing.
        for (VideoMergeRow* row : ordered)
            column.removeWidget(row);
        for (int index = 0; index < count; ++index)
            column.insertWidget(index, ordered[std::size_t(index)]);
    }
    for (int index = 0; index < count; ++index) {
        VideoMergeRow* row = ordered[std::size_t(index)];
        row->refresh(sources[std::size_t(index)], index, count);
        row->setEnabled(!busy);
        // A widget added to a parent that is already on screen starts hidden, so new rows have to
        // be shown explicitly.
        row->show();
    }
    list->showRows(count > 0);
}

// Follows the order of the model's sources, not that of the map, which is sorted by id. A source
// that has no row yet is skipped, so the result can be shorter than the list of sources.
std::vector<VideoMergeRow*> VideoMergeView::rows() const {
    std::vector<VideoMergeRow*> ordered;
    for (const MergeSource& source : model.sources.get()) {
        const auto found = rowsByID.find(source.id);
        if (found != rowsByID.end())
            ordered.push_back(found->second);
    }
    return ordered;
}

void VideoMergeView::refreshModeDescription() {
    const std::optional<VideoMergePlan> plan = model.plan();
    // Kept as a member, not just used here, so the last description stays available after the
    // labels are set.
    description =
        VideoMergeModeDescription::make(model.sources->size(), plan, model.mode, model.reasons());
    modeSymbol->setVisible(!description.symbol.isEmpty());
    if (!description.symbol.isEmpty())
        modeSymbol->setPixmap(
            SymbolIcons::pixmap(description.symbol, QSizeF(13, 13), EditorTheme::accent(), 2));
    // Goes over the labels, not the lines, so that labels left from a longer description are
    // hidden: with two lines now, the third label disappears.
    for (std::size_t i = 0; i < modeLines.size(); ++i) {
        QLabel* label = modeLines[i];
        const bool shown = i < description.lines.size();
        label->setVisible(shown);
        if (!shown)
            continue;
        const VideoMergeModeDescription::Line& line = description.lines[i];
        label->setText(line.text);
        label->setStyleSheet(ExportViewStyle::textColor(colourOf(line.tone)));
    }
}

// Writes the model's state to the widgets and keeps no record of what changed, so one call serves
// any notification and calling it twice does no harm. Setting a widget here must not report back
// to the model as if the user had done it.
void VideoMergeView::refresh() {
    const bool busy = model.isWorking();
    const std::vector<MergeSource>& sources = model.sources.get();

    adding->setEnabled(!busy);
    refreshRows();

    // The plan's own duration is used when there is one. Otherwise the lengths of the sources are
    // added up, so the summary still shows a total for videos that have no plan; for an empty list
    // that is 0.
    const std::optional<VideoMergePlan> plan = model.plan();
    double total = 0;
    if (plan) {
        total = plan->duration();
    } else {
        for (const MergeSource& source : sources)
            total += source.info.duration;
    }
    summary->setText(QString::number(sources.size()) + QStringLiteral(" видео · ") +
                     TimecodeFormatter::string(total, true));
    clearing->setEnabled(!busy && !sources.empty());

    const auto& modes = VideoMergeModes::allCases;
    // The distance from the start of allCases is the picker's index, the reverse of the lookup in
    // the picker's callback.
    picker->setCurrent(
        int(std::find(modes.begin(), modes.end(), model.mode.get()) - modes.begin()));
    picker->setEnabled(!busy);
    refreshModeDescription();
    {
        // setChecked would emit `toggled` and write the value back to the model in the middle of
        // this refresh. The block ends with the scope, so the user's own clicks still get through.
        const QSignalBlocker quiet(normalize);
        normalize->setChecked(model.normalizeAudio);
    }
    // Levelling the volume needs at least one source with a chosen sound. With no sources any_of
    // is false, so the box is disabled for an empty list too.
    normalize->setEnabled(
        !busy && std::any_of(sources.begin(), sources.end(), [](const MergeSource& source) {
            return source.selectedAudio().has_value();
        }));
    normalizeText->setVisible(model.normalizeAudio);

    const std::optional<QString>& folder = model.folder.get();
    folderPath->setFullText(folder ? *folder
                                   : QStringLiteral("Папка будет выбрана при сохранении"));
    folderPath->setToolTip(folder.value_or(QString()));
    changeFolder->setEnabled(!busy);

    working->setVisible(busy);
    // Clamping does not remove a NaN and rounding one to an integer has no defined result, so a
    // progress that is not finite counts as 0.
    const double progress = std::isfinite(model.progress.get()) ? model.progress.get() : 0.0;
    // Rounded to the nearest step: 0.4567 gives 457 of 1000. Values outside 0 to 1 stop at the
    // ends of the bar.
    bar->setValue(int(std::lround(std::clamp(progress, 0.0, 1.0) * barSteps)));
    status->setFullText(model.status);
    percent->setText(percentText(model.progress));

    const std::optional<QString>& failure = model.error.get();
    errorBox->setVisible(failure.has_value());
    error->setText(failure.value_or(QString()));
    // The height is measured after the new text is set, because it depends on how the text wraps
    // in the given width. A text 40 pixels high gets a box of 42; one of 90 gets 75 and scrolls.
    // Without an error the box is hidden and its height does not matter.
    if (failure) {
        const int room = width - 2 * padding;
        errorBox->setFixedHeight(std::min(errorHeight, error->heightForWidth(room) + 2));
    }

    // The finished mark depends on the output alone, not on whether the model is working.
    const bool finished = model.outputURL->has_value();
    done->setVisible(finished);
    reveal->setVisible(finished);
    // Cancel and the pair of close and export are never shown together.
    cancelling->setVisible(busy);
    closing->setVisible(!busy);
    exporting->setVisible(!busy);
    exporting->setEnabled(model.canExport());
}

// Cuts off instead of rounding, so "100 %" appears only when the progress has really reached 1:
// 0.999 shows as "99 %". A value that is not finite shows as "0 %", in step with the bar.
QString VideoMergeView::percentText(double progress) {
    const double shown = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    return QString::number(int(std::trunc(shown * 100))) + QStringLiteral(" %");
}

// The result is the list's answer to the drag: true accepts the drop, false refuses it. An empty
// drop, or one during work, is refused before the model hears of it.
bool VideoMergeView::handleFiles(const QList<QUrl>& urls) {
    if (model.isWorking() || urls.isEmpty())
        return false;
    // Whatever is no URL at all is skipped; the model refuses what is no local file itself.
    QList<QUrl> dropped;
    // Keeps the order of the drop, which is the order in which the model gets the files.
    for (const QUrl& url : urls)
        if (url.isValid() && !url.isEmpty())
            dropped << url;
    model.addURLs(dropped);
    return true;
}

// Remembers the dragged id for performRowDrop and returns data for the drag, which takes ownership
// of it. A new drag replaces the id of the one before.
QMimeData* VideoMergeView::startRowDrag(const QUuid& id) {
    dragging = id;
    auto* data = new QMimeData;
    // The presence of this format is what lets other rows recognise the drag. The id in it is not
    // read back when the drop arrives.
    data->setData(rowMimeType, Uuid::text(id).toUtf8());
    return data;
}

bool VideoMergeView::performRowDrop(const QUuid& target) {
    // Without a remembered drag there is nothing to move, even if the dropped data has the right
    // format, so the drop is refused.
    if (!dragging)
        return false;
    model.move(*dragging, target);
    // Forgotten only after the move, which still needs the id; a second drop without a new drag is
    // then refused.
    dragging.reset();
    return true;
}

} // namespace morvane
