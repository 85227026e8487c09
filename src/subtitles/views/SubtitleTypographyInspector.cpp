/*
 * Edits the word blocks of one subtitle line: which words form a block, and the block's colour,
 * size, place, entrance, timing and whether it goes behind a subject. Edits go out through
 * `subtitles` and `foreground`; refresh() reads the line back from the model, picks the block on
 * show and refills the widgets. The state kept here is the merge ticks, the shown block and what
 * the grid last displayed. Edits of a block act on the one that the last refresh() showed.
 */
#include "subtitles/views/SubtitleTypographyInspector.h"

#include "controls/EditorColorButton.h"
#include "controls/EditorColorPicker.h"
#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"
#include "controls/InspectorNotice.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/PairedIconValueControl.h"
#include "controls/SymbolIcons.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "foreground/VideoForegroundTarget.h"
#include "foreground/editing/ForegroundEditing.h"
#include "subtitles/SubtitleTrackEdits.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/render/SubtitleTypographyRenderer.h"
#include "subtitles/views/SubtitlePreviewOverlay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

// The least width of a block button in pixels, from which placeGrid() also derives the number of
// columns.
constexpr int minimumColumn = 85;
constexpr int gridSpacing = 5;

const QString normalHint = QStringLiteral(
    "Выберите блок. Перетащите его на видео или потяните за угол, чтобы изменить размер.");
const QString mergeHint = QStringLiteral("Отметьте соседние слова или блоки и нажмите галочку.");

QIcon symbol(const QString& name, const QColor& color, double side = 13) {
    return QIcon(SymbolIcons::pixmap(name, QSizeF(side, side), color, 2));
}

// autoDefault is off so that Enter inside a dialog does not press one of these buttons.
QPushButton* bordered(const QString& text, const QString& icon, const QString& name,
                      QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    made->setObjectName(name);
    made->setAutoDefault(false);
    if (!icon.isEmpty())
        made->setIcon(symbol(icon, EditorTheme::primary()));
    return made;
}

QPushButton* plain(const QString& text, const QString& name, QWidget* parent) {
    auto* made = bordered(text, QString(), name, parent);
    made->setFlat(true);
    made->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    return made;
}

QLabel* small(const QString& text, const QString& name, QWidget* parent) {
    QLabel* label = ExportViewStyle::note(text, 10, parent);
    label->setObjectName(name);
    return label;
}

// The text of a block: its display words joined by one blank.
QString blockText(const SubtitleBlock& block, const CowVector<SubtitleWord>& words) {
    // The word range is half-open and is clamped to the words that exist: a range of 2 to 5 in a
    // line of four words gives words 2 and 3, and a range wholly outside gives an empty text.
    QStringList texts;
    const auto count = std::int64_t(words.size());
    for (std::int64_t w = std::max<std::int64_t>(block.words.lower, 0);
         w < std::min(block.words.upper, count); ++w)
        texts << words[std::size_t(w)].text;
    return texts.join(u' ');
}

QString buttonStyle(bool chosen) {
    const QColor fill = chosen ? EditorTheme::accent() : QColor(255, 255, 255);
    return QStringLiteral("QPushButton { text-align: left; padding: 6px; border: none;"
                          " border-radius: 5px; background: rgba(%1, %2, %3, %4); }")
        .arg(fill.red())
        .arg(fill.green())
        .arg(fill.blue())
        .arg(chosen ? 0.23 : 0.05);
}

} // namespace

// Builds the widgets once; afterwards refresh() shows, hides and refills them, and just the block
// buttons are made again. The callbacks ask for the shown block when they run and do not capture
// it here, because another block can be chosen while the inspector stays open.
SubtitleTypographyInspector::SubtitleTypographyInspector(EditorViewModel& editor,
                                                         SubtitleEditing& subtitlesComponent,
                                                         ForegroundEditing* foregroundComponent,
                                                         const QUuid& cueID, QWidget* parent)
    : QWidget(parent), model(editor), subtitles(subtitlesComponent),
      foreground(foregroundComponent), cue(cueID) {
    setObjectName(QStringLiteral("subtitleTypography"));
    setFont(ExportViewStyle::font(11));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    // Sits beside `content` and not inside it: refresh() disables `content` while the editor is
    // busy, and the cancel action has to stay usable then.
    progress = new LatticeProgressPanel(
        QString(), 0,
        [this] {
            if (foreground)
                foreground->cancelForeground();
        },
        this);
    progress->setObjectName(QStringLiteral("subtitleTypography.progress"));
    progress->hide();
    outer->addWidget(progress);
    content = new QWidget(this);
    outer->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(content);
    icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("rectangle.3.group"), QSizeF(14, 14),
                                        EditorTheme::primary(), devicePixelRatioF()));
    header->addWidget(icon);
    auto* heading = new QLabel(QStringLiteral("Сборка фразы"), content);
    heading->setFont(ExportViewStyle::font(12, QFont::DemiBold));
    header->addWidget(heading);
    header->addStretch(1);
    auto* done = bordered(QStringLiteral("Готово"), QString(),
                          QStringLiteral("subtitleTypography.done"), content);
    connect(done, &QPushButton::clicked, this, [this] { subtitles.finishSubtitleTypography(); });
    header->addWidget(done);
    column->addLayout(header);

    cueText = new QLabel(content);
    cueText->setObjectName(QStringLiteral("subtitleTypography.text"));
    cueText->setWordWrap(true);
    cueText->setFont(ExportViewStyle::font(12));
    column->addWidget(cueText);
    hint = small(normalHint, QStringLiteral("subtitleTypography.hint"), content);
    column->addWidget(hint);

    grid = new QWidget(content);
    gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(gridSpacing);
    gridLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(grid);

    startMerge = bordered(QStringLiteral("Объединить слова"), QStringLiteral("link"),
                          QStringLiteral("subtitleTypography.startMerge"), content);
    connect(startMerge, &QPushButton::clicked, this, [this] {
        // An empty set turns merge mode on, while nullopt means it is off. The two must not be
        // confused: with the empty set the grid buttons tick blocks instead of selecting them.
        mergeSelection = QSet<QUuid>();
        refresh();
    });
    column->addWidget(startMerge, 0, Qt::AlignLeft);
    mergeRow = new QWidget(content);
    auto* mergeLine = new QHBoxLayout(mergeRow);
    mergeLine->setContentsMargins(0, 0, 0, 0);
    auto* cancel =
        plain(QStringLiteral("Отмена"), QStringLiteral("subtitleTypography.cancelMerge"), mergeRow);
    connect(cancel, &QPushButton::clicked, this, [this] {
        mergeSelection.reset();
        refresh();
    });
    mergeLine->addWidget(cancel);
    confirmMerge = bordered(QStringLiteral("Объединить"), QStringLiteral("checkmark"),
                            QStringLiteral("subtitleTypography.confirmMerge"), mergeRow);
    connect(confirmMerge, &QPushButton::clicked, this, [this] {
        if (!mergeSelection)
            return;
        // A refused merge keeps the ticks, so that the user can correct them and try again.
        if (subtitles.mergeSubtitleBlocks(*mergeSelection, cue))
            mergeSelection.reset();
        refresh();
    });
    mergeLine->addWidget(confirmMerge);
    mergeLine->addStretch(1);
    column->addWidget(mergeRow);
    mergeGap = small(QStringLiteral("Включите слова между отмеченными."),
                     QStringLiteral("subtitleTypography.mergeGap"), content);
    column->addWidget(mergeGap);

    blockControls = new QWidget(content);
    auto* controls = new QVBoxLayout(blockControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(9);
    controls->addWidget(new EditorDivider(blockControls));
    auto* splitRow = new QHBoxLayout;
    splitButton = bordered(QStringLiteral("Разделить на слова"), QStringLiteral("scissors"),
                           QStringLiteral("subtitleTypography.split"), blockControls);
    connect(splitButton, &QPushButton::clicked, this, [this] {
        const std::optional<QUuid> block = shownBlockID();
        if (!block)
            return;
        // The edit gets the current typography and returns the changed copy. A line that has lost
        // its typography in the meantime stays without one, as nothing is split then.
        subtitles.updateSubtitleTypography(
            cue, [block](const std::optional<SubtitleTypography>& current) {
                std::optional<SubtitleTypography> changed = current;
                if (changed)
                    SubtitleTrackEdits::splittingBlock(*changed, *block);
                return changed;
            });
    });
    splitRow->addWidget(splitButton);
    splitRow->addStretch(1);
    color = new EditorColorButton(QStringLiteral("Цвет блока"), VideoRGBA::white, blockControls);
    color->setObjectName(QStringLiteral("subtitleTypography.color"));
    // The colour, the size, the place and the custom times share one gesture bracket, scrub().
    color->editing = [this](bool editing) { scrub(editing); };
    color->changed = [this](const VideoRGBA& value) {
        changeBlock([value](SubtitleBlock& block) { block.color = value; });
    };
    splitRow->addWidget(color);
    controls->addLayout(splitRow);

    // The 36 is just a starting value. refreshBlockControls() replaces the value and takes the
    // other parameters over, so the range of 6 to 400 set here stays in force.
    size = FilledValueControl::make(
        {.title = QStringLiteral("Размер блока"),
         .value = 36,
         .lower = 6,
         .upper = 400,
         .step = 1,
         .symbol = QStringLiteral("textformat.size"),
         .unit = QStringLiteral("пкс")},
        QStringLiteral("subtitleTypography.size"), [this](bool editing) { scrub(editing); },
        [this](double value) {
            changeBlock([value](SubtitleBlock& block) { block.fontSize = value; });
        },
        blockControls);
    controls->addWidget(size);

    PairedIconValueControl::Parameters place;
    place.title = QStringLiteral("Положение в кадре");
    place.firstTitle = QStringLiteral("По горизонтали");
    place.firstSymbol = QStringLiteral("arrow.left.and.right");
    place.secondTitle = QStringLiteral("По вертикали");
    place.secondSymbol = QStringLiteral("arrow.up.and.down");
    // The centre is stored as a fraction of the frame and shown times 100: 0.5 reads as 50 %, and
    // a step of 0.01 is one percent.
    place.first = place.second = 0.5;
    place.step = 0.01;
    place.unit = QStringLiteral("%");
    place.scale = 100;
    place.decimals = 0;
    position = new PairedIconValueControl(place, blockControls);
    position->setObjectName(QStringLiteral("subtitleTypography.position"));
    position->onEditingChanged = [this](bool editing) { scrub(editing); };
    position->onFirstChange = [this](double value) {
        changeBlock([value](SubtitleBlock& block) { block.centerX = value; });
    };
    position->onSecondChange = [this](double value) {
        changeBlock([value](SubtitleBlock& block) { block.centerY = value; });
    };
    controls->addWidget(position);

    auto* animationRow = new QHBoxLayout;
    animationRow->addWidget(new QLabel(QStringLiteral("Появление"), blockControls));
    animation = new QComboBox(blockControls);
    animation->setObjectName(QStringLiteral("subtitleTypography.animation"));
    // Entry 0 stands for a block without an animation of its own, which shifts the others by one:
    // index 3 is allVideoTextEnterAnimations[2]. refreshBlockControls() adds the same one when it
    // goes the other way.
    animation->addItem(QStringLiteral("Как у дорожки"));
    for (const VideoTextEnterAnimation value : allVideoTextEnterAnimations)
        animation->addItem(title(value));
    connect(animation, &QComboBox::activated, this, [this](int index) {
        std::optional<VideoTextEnterAnimation> value;
        if (index > 0)
            value = allVideoTextEnterAnimations[std::size_t(index - 1)];
        changeBlock([value](SubtitleBlock& block) { block.animation = value; });
    });
    animationRow->addWidget(animation, 1);
    controls->addLayout(animationRow);

    auto* timingRow = new QHBoxLayout;
    timingRow->addWidget(new QLabel(QStringLiteral("Время показа"), blockControls));
    timing = new QComboBox(blockControls);
    timing->setObjectName(QStringLiteral("subtitleTypography.timing"));
    for (const SubtitleBlockTiming value : allSubtitleBlockTimings)
        timing->addItem(title(value));
    // Unlike the animations, this list has no extra first entry, so the index is used as it is.
    connect(timing, &QComboBox::activated, this, [this](int index) {
        const SubtitleBlockTiming value = allSubtitleBlockTimings[std::size_t(index)];
        const std::optional<Facts> now = facts();
        if (!now)
            return;
        // The line and its words are copied into the edit, so that it does not depend on `now`,
        // which ends with this callback.
        const CowVector<SubtitleWord> words = now->cue.displayWords();
        const SubtitleCue line = now->cue;
        changeBlock([value, line, words](SubtitleBlock& block) {
            // The interval is taken as the block stands when the user picks.
            const SubtitleTimeRange interval = block.interval(line, words);
            block.timing = value;
            // Custom times start from the interval the block had, so switching to them does not
            // move it. They are stored relative to the line: for a line that starts at 12.0 s, an
            // interval from 12.5 to 14.0 becomes 0.5 and 2.0.
            if (value == SubtitleBlockTiming::custom) {
                block.showFrom = interval.lower - line.start;
                block.showUntil = interval.upper - line.start;
            }
        });
    });
    timingRow->addWidget(timing, 1);
    controls->addLayout(timingRow);

    // No limits are set here, because they depend on the length of the line;
    // refreshBlockControls() fills them in.
    PairedIconValueControl::Parameters range;
    range.title = QStringLiteral("От начала реплики");
    range.firstTitle = QStringLiteral("Начало показа");
    range.firstSymbol = QStringLiteral("arrow.right.to.line");
    range.secondTitle = QStringLiteral("Конец показа");
    range.secondSymbol = QStringLiteral("arrow.left.to.line");
    range.step = 0.01;
    range.unit = QStringLiteral("с");
    range.scale = 1;
    range.decimals = 2;
    showRange = new PairedIconValueControl(range, blockControls);
    showRange->setObjectName(QStringLiteral("subtitleTypography.showRange"));
    showRange->onEditingChanged = [this](bool editing) { scrub(editing); };
    // The start cannot pass the end: with an end of 1.5, a start of 1.8 is stored as 1.5.
    showRange->onFirstChange = [this](double value) {
        changeBlock(
            [value](SubtitleBlock& block) { block.showFrom = std::min(value, block.showUntil); });
    };
    // The counterpart for the end, which stops at the start and does not push it along.
    showRange->onSecondChange = [this](double value) {
        changeBlock(
            [value](SubtitleBlock& block) { block.showUntil = std::max(value, block.showFrom); });
    };
    controls->addWidget(showRange);

    // The subject controls.
    auto* subject = new QWidget(blockControls);
    auto* subjectColumn = new QVBoxLayout(subject);
    subjectColumn->setContentsMargins(0, 0, 0, 0);
    subjectColumn->setSpacing(5);
    subjectColumn->addWidget(new EditorDivider(subject));
    chooseForeground =
        bordered(QStringLiteral("За объектом…"), QStringLiteral("person.crop.rectangle"),
                 QStringLiteral("subtitleTypography.chooseForeground"), subject);
    // Shared by the button for the first choice and the one for choosing again. The request names
    // the line as the target and the shown block as the one it is made for.
    const auto prepare = [this] {
        if (const std::optional<QUuid> block = shownBlockID(); block && foreground)
            foreground->prepareForeground(VideoForegroundTarget::subtitle(cue), *block);
    };
    connect(chooseForeground, &QPushButton::clicked, this, prepare);
    subjectColumn->addWidget(chooseForeground, 0, Qt::AlignLeft);
    behind = new QCheckBox(QStringLiteral("За объектом"), subject);
    behind->setObjectName(QStringLiteral("subtitleTypography.behind"));
    // toggled also fires when code sets the box, so refreshForeground() has to block the signal
    // while it shows the stored value.
    connect(behind, &QCheckBox::toggled, this, [this](bool checked) {
        changeBlock([checked](SubtitleBlock& block) { block.behindObject = checked; });
    });
    subjectColumn->addWidget(behind);
    maskRow = new QWidget(subject);
    auto* maskLine = new QHBoxLayout(maskRow);
    maskLine->setContentsMargins(0, 0, 0, 0);
    reselect =
        bordered(QString(), QString(), QStringLiteral("subtitleTypography.reselect"), maskRow);
    connect(reselect, &QPushButton::clicked, this, prepare);
    maskLine->addWidget(reselect);
    maskLine->addStretch(1);
    auto* remove = new QPushButton(maskRow);
    remove->setObjectName(QStringLiteral("subtitleTypography.removeForeground"));
    remove->setFlat(true);
    remove->setAutoDefault(false);
    remove->setIcon(symbol(QStringLiteral("trash"), EditorTheme::secondary()));
    remove->setToolTip(QStringLiteral("Убрать маску у всех блоков реплики"));
    remove->setAccessibleName(remove->toolTip());
    // The mask is part of the line's typography and not of a single block, so removing it concerns
    // the whole line.
    connect(remove, &QPushButton::clicked, this, [this] {
        if (foreground)
            foreground->setForeground(std::nullopt, VideoForegroundTarget::subtitle(cue),
                                      std::nullopt);
    });
    maskLine->addWidget(remove);
    subjectColumn->addWidget(maskRow);
    review = small(QStringLiteral("Проверьте перекрытие при воспроизведении."),
                   QStringLiteral("subtitleTypography.review"), subject);
    review->setStyleSheet(ExportViewStyle::textColor(ExportViewStyle::warning()));
    subjectColumn->addWidget(review);
    notice = small(QString(), QStringLiteral("subtitleTypography.notice"), subject);
    subjectColumn->addWidget(notice);
    // Without a foreground component the whole section stays hidden, and refreshForeground()
    // returns early.
    subject->setVisible(foreground != nullptr);
    controls->addWidget(subject);

    controls->addWidget(new EditorDivider(blockControls));
    auto* plainShow = plain(QStringLiteral("Вернуть обычный показ"),
                            QStringLiteral("subtitleTypography.plain"), blockControls);
    // Returning nullopt drops the typography itself, and the line is drawn as plain text again.
    // Editing is then finished, as facts() would have no blocks left to describe.
    connect(plainShow, &QPushButton::clicked, this, [this] {
        subtitles.updateSubtitleTypography(
            cue, [](const std::optional<SubtitleTypography>&) { return std::nullopt; });
        subtitles.finishSubtitleTypography();
    });
    controls->addWidget(plainShow, 0, Qt::AlignLeft);
    column->addWidget(blockControls);

    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] {
        if (isVisible())
            refresh();
    });
    // Called directly, because the widget is not visible yet and the subscription above would skip
    // it.
    refresh();
}

// Uses the same size as the preview overlay, so that the layout computed here agrees with the one
// on the video. Without media facts the result is an invalid QSize, which facts() avoids by
// checking for them first.
QSize SubtitleTypographyInspector::frameSize() const {
    const std::optional<MediaInfo>& info = model.mediaInfo.get();
    if (!info)
        return {};
    return SubtitlePreviewOverlay::renderSize(
        int(info->width), int(info->height),
        model.selectionValue(FeatureTable::entry<VerticalReframe>()));
}

// Collects what a refresh needs, or nothing at all. It is nullopt when the editor has moved on to
// another line, when this line has no typography any more, or when the track or the media facts
// are missing; refresh() then hides the content.
std::optional<SubtitleTypographyInspector::Facts> SubtitleTypographyInspector::facts() const {
    const std::optional<SubtitleCue> edited = subtitles.editedSubtitleCue();
    const std::optional<SubtitleTrack>& track = subtitles.selectionSubtitles();
    if (!edited || edited->id != cue || !edited->typography || !track || !model.mediaInfo.get())
        return std::nullopt;
    Facts made;
    made.cue = *edited;
    // The style is resolved at the start of the line and not at the playhead, so the values shown
    // do not depend on where playback stands. Where no piece is found, the track's own style
    // serves.
    const std::optional<SubtitleTrack> piece = track->resolved(edited->start);
    made.style = piece ? piece->style : track->style;
    const QSize frame = frameSize();
    // Laid out without a mask: the result is used for the colours, sizes and centres of blocks
    // that have none of their own.
    made.layout = SubtitleTypographyRenderer::typographyOverlays(
        made.cue, made.style, frame.width(), frame.height(), std::nullopt);
    return made;
}

// This can differ from the editor's selection: when that names no block of the line, refresh()
// shows the first one, and edits must go to the block whose values are on show.
std::optional<QUuid> SubtitleTypographyInspector::shownBlockID() const {
    return shownBlock;
}

// The target is compared too, so that work on another line's subject does not show its progress
// here.
bool SubtitleTypographyInspector::showsSubjectProgress() const {
    return foreground &&
           (foreground->isPreparingForeground.get() || foreground->isTrackingForeground.get()) &&
           foreground->foregroundNoticeTarget == VideoForegroundTarget::subtitle(cue);
}

// Brings the widgets in line with the model. `refreshing` stays set throughout, so that a callback
// fired by a setter neither starts a second refresh nor writes through changeBlock(). Every way
// out has to clear the flag, the early return included, or the inspector would stop updating and
// ignore edits.
void SubtitleTypographyInspector::refresh() {
    if (refreshing)
        return;
    refreshing = true;
    const bool working = showsSubjectProgress();
    progress->setVisible(working);
    if (working) {
        progress->setTitle(model.operationText);
        progress->setProgress(model.progress);
    }
    content->setEnabled(!model.isBusy());
    const std::optional<Facts> now = facts();
    content->setVisible(now.has_value());
    if (!now) {
        // Forgets the block, so that a callback arriving later finds nothing to edit.
        shownBlock.reset();
        refreshing = false;
        return;
    }
    const SubtitleTypography& typography = *now->cue.typography;
    std::vector<QUuid> ids;
    for (const SubtitleBlock& block : typography.blocks)
        ids.push_back(block.id);
    // After a split, a merge or any other change of the blocks, the ticks may name blocks that are
    // gone, so merge mode ends.
    if (ids != shownIDs)
        mergeSelection.reset();
    shownIDs = ids;

    const std::optional<QUuid> selected = subtitles.subtitleTypographyBlockID.get();
    const SubtitleBlock* block = nullptr;
    for (const SubtitleBlock& candidate : typography.blocks)
        if (selected && candidate.id == *selected)
            block = &candidate;
    // With no selection, or one from elsewhere, the first block is taken; a line without blocks
    // leaves the pointer null and the block controls hidden.
    if (!block && !typography.blocks.empty())
        block = &typography.blocks.front();
    shownBlock = block ? std::optional<QUuid>(block->id) : std::nullopt;

    cueText->setText(now->cue.text);
    hint->setText(mergeSelection ? mergeHint : normalHint);
    rebuildGrid(*now, shownBlock);

    startMerge->setVisible(!mergeSelection && typography.blocks.size() >= 2);
    mergeRow->setVisible(mergeSelection.has_value());
    // mergeRange() decides whether the ticked blocks can become one. If the first and third of
    // three blocks are ticked and it finds no range, the button is off and the note about the gap
    // appears. With fewer than two ticks the note stays away, since there is no gap to fill yet.
    const bool contiguous = mergeSelection && typography.mergeRange(*mergeSelection).has_value();
    confirmMerge->setEnabled(contiguous);
    mergeGap->setVisible(mergeSelection && mergeSelection->size() > 1 && !contiguous);

    // While merging, the ticks replace the single chosen block, so its controls are hidden and
    // need no refill.
    blockControls->setVisible(!mergeSelection && block);
    if (!mergeSelection && block) {
        refreshBlockControls(*now, *block);
        refreshForeground(*now, *block);
    }
    refreshing = false;
}

// Shows one button per block, in the order of the blocks. refresh() also runs on job changes, so
// the displayed state is first flattened into strings and compared with the last one; without this
// the buttons would be replaced again and again while a job runs.
void SubtitleTypographyInspector::rebuildGrid(const Facts& facts,
                                              const std::optional<QUuid>& chosenBlock) {
    const CowVector<SubtitleWord> words = facts.cue.displayWords();
    // What the buttons show: rebuilt only when it changes.
    QStringList shownState{mergeSelection ? QStringLiteral("merge") : QStringLiteral("normal")};
    for (const SubtitleBlock& block : facts.cue.typography->blocks) {
        const bool chosen = mergeSelection ? mergeSelection->contains(block.id)
                                           : chosenBlock && *chosenBlock == block.id;
        // Whatever a button displays has to be part of this list. Something new drawn on the
        // buttons but left out here would not appear until another entry changes.
        shownState << block.id.toString() << QString::number(block.words.lower)
                   << blockText(block, words) << QString::number(chosen);
    }
    if (shownState == gridState)
        return;
    gridState = shownState;
    // A button may be the sender of the click that led here: it leaves the grid now and is
    // deleted once its signal has returned.
    for (QPushButton* button : blockButtons) {
        button->hide();
        button->setParent(nullptr);
        button->deleteLater();
    }
    blockButtons.clear();
    for (const SubtitleBlock& block : facts.cue.typography->blocks) {
        const bool chosen = mergeSelection ? mergeSelection->contains(block.id)
                                           : chosenBlock && *chosenBlock == block.id;
        const QString text = blockText(block, words);
        auto* button = new QPushButton(text, grid);
        button->setObjectName(QStringLiteral("subtitleTypography.block.") +
                              QString::number(block.words.lower));
        button->setAutoDefault(false);
        button->setCheckable(true);
        // Set before the signal is connected, so that building the grid does not call select().
        button->setChecked(chosen);
        button->setToolTip(text);
        button->setMinimumWidth(minimumColumn);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setStyleSheet(buttonStyle(chosen));
        if (mergeSelection)
            button->setIcon(
                chosen ? symbol(QStringLiteral("checkmark.circle.fill"), EditorTheme::accent())
                       : symbol(QStringLiteral("circle"), EditorTheme::secondary()));
        const QUuid id = block.id;
        // The buttons are made again from the model after every choice.
        connect(button, &QPushButton::toggled, this, [this, id] { select(id); });
        // A child made under a parent that is already visible stays hidden until it is shown.
        button->show();
        blockButtons.push_back(button);
    }
    placeGrid();
}

// Fits as many columns as the width allows. The spacing is added on both sides of the division
// because n columns have n - 1 gaps: at a width of 300, 305 / 90 gives 3 columns, and the button
// at index 4 goes to row 1, column 1. A grid narrower than one button still gets one column.
void SubtitleTypographyInspector::placeGrid() {
    const int available = std::max(grid->width(), minimumColumn);
    const int columns = std::max(1, (available + gridSpacing) / (minimumColumn + gridSpacing));
    for (std::size_t i = 0; i < blockButtons.size(); ++i) {
        // A button already in the layout has to leave its old cell before it gets a new one; for a
        // new button this does nothing.
        gridLayout->removeWidget(blockButtons[i]);
        gridLayout->addWidget(blockButtons[i], int(i) / columns, int(i) % columns);
    }
}

// A new width can change the number of columns. The existing buttons are moved and not rebuilt, so
// the check in rebuildGrid() does not stand in the way.
void SubtitleTypographyInspector::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeGrid();
}

// A click has two meanings. In merge mode it flips the block's tick, which is kept here and leaves
// the editor untouched; otherwise the editor is told the new selection, and refresh() reads it
// back from there.
void SubtitleTypographyInspector::select(const QUuid& block) {
    if (mergeSelection) {
        if (mergeSelection->contains(block))
            mergeSelection->remove(block);
        else
            mergeSelection->insert(block);
        refresh();
        return;
    }
    subtitles.selectSubtitleBlock(block, true);
    refresh();
}

// Fills the controls from the block, and where the block leaves a value open, from the layout. A
// block without a font size that is laid out at 48 shows 48, yet its own field stays unset until
// the user moves the control. The fixed values (white, 36 and 0.5) serve when the layout has no
// entry for the block.
void SubtitleTypographyInspector::refreshBlockControls(const Facts& facts,
                                                       const SubtitleBlock& block) {
    const auto laid = std::find_if(facts.layout.begin(), facts.layout.end(),
                                   [&](const VideoTextOverlay& o) { return o.id == block.id; });
    const VideoTextOverlay* overlay = laid != facts.layout.end() ? &*laid : nullptr;

    const std::int64_t words = block.words.upper - block.words.lower;
    splitButton->setVisible(words >= 2);
    // Splitting replaces one block by as many as it has words. With five blocks, splitting one of
    // three words gives 5 + 3 - 1 = 7, which must not exceed the maximum; otherwise the button is
    // visible but off.
    splitButton->setEnabled(std::int64_t(SubtitleTypography::maximumBlocks) >=
                            std::int64_t(facts.cue.typography->blocks.size()) + words - 1);

    // While the colour picker is open, its value is left alone, so that a refresh does not
    // interfere with the user's choice.
    if (!color->isPresented())
        color->setValue(
            block.color.value_or(overlay ? overlay->style.textColor : VideoRGBA::white));

    // The parameters are read, changed and set again, which keeps the title, the limits and the
    // unit from the constructor.
    FilledValueControl::Parameters sizeParameters = size->parameters();
    sizeParameters.value = block.fontSize.value_or(overlay ? overlay->style.fontSize : 36);
    size->setParameters(sizeParameters);

    PairedIconValueControl::Parameters place = position->parameters();
    place.first = block.centerX.value_or(overlay ? overlay->centerX : 0.5);
    place.second = block.centerY.value_or(overlay ? overlay->centerY : 0.5);
    position->setParameters(place);

    {
        const QSignalBlocker quiet(animation);
        int index = 0;
        if (block.animation)
            index = int(std::find(allVideoTextEnterAnimations.begin(),
                                  allVideoTextEnterAnimations.end(), *block.animation) -
                        allVideoTextEnterAnimations.begin()) +
                    1;
        animation->setCurrentIndex(index);
    }
    {
        const QSignalBlocker quiet(timing);
        timing->setCurrentIndex(int(std::find(allSubtitleBlockTimings.begin(),
                                              allSubtitleBlockTimings.end(), block.timing) -
                                    allSubtitleBlockTimings.begin()));
    }
    showRange->setVisible(block.timing == SubtitleBlockTiming::custom);
    PairedIconValueControl::Parameters range = showRange->parameters();
    // Custom times run from 0 to the length of the line: one from 12.0 to 14.5 s allows 0 to 2.5.
    // If the end lies before the start, the upper limit becomes 0 and not negative, so it never
    // falls below the lower one.
    const double length = facts.cue.end - facts.cue.start;
    range.first = block.showFrom;
    range.second = block.showUntil;
    range.firstLower = range.secondLower = 0;
    range.firstUpper = range.secondUpper = std::max(length, 0.0);
    showRange->setParameters(range);
}

// Without a mask there is just the button that chooses a subject; with one, the box for this block
// and the row for the mask take its place. The mask is shared by the line, while `behindObject`
// belongs to the block.
void SubtitleTypographyInspector::refreshForeground(const Facts& facts,
                                                    const SubtitleBlock& block) {
    if (!foreground)
        return;
    const VideoForegroundTarget target = VideoForegroundTarget::subtitle(cue);
    const std::optional<VideoForegroundMask>& mask = facts.cue.typography->foreground;
    chooseForeground->setVisible(!mask);
    behind->setVisible(mask.has_value());
    maskRow->setVisible(mask.has_value());
    {
        const QSignalBlocker quiet(behind);
        behind->setChecked(block.behindObject);
    }
    // One button serves two cases and runs the same action in both; foregroundReady() for this
    // line decides which label it carries.
    reselect->setText(foreground->foregroundReady(target) ? QStringLiteral("Выбрать объект заново")
                                                          : QStringLiteral("Пересчитать маску"));
    review->setVisible(mask && mask->needsReview());
    // The notice is shown only if it was raised for this line; otherwise nullopt is passed.
    InspectorNotice::show(*notice, foreground->foregroundNoticeTarget == target
                                       ? foreground->foregroundNotice.get()
                                       : std::nullopt);
}

// The way by which the controls change single fields of the shown block. The check of `refreshing`
// matters: if a setter in refresh() reported its value, an automatic size or place would be
// written into the block as its own. Without a shown block nothing happens.
void SubtitleTypographyInspector::changeBlock(const std::function<void(SubtitleBlock&)>& change) {
    if (refreshing)
        return;
    if (const std::optional<QUuid> block = shownBlockID())
        subtitles.updateSubtitleBlock(*block, cue, change);
}

// The begin differs from that of the style controls, but the end is the same call, as it is for
// drags on the preview. Begin and end have to come in pairs.
void SubtitleTypographyInspector::scrub(bool editing) {
    if (editing)
        subtitles.beginSubtitleTypographyDrag();
    else
        subtitles.endSubtitleStyleDrag();
}

} // namespace morvane
