/*
 * Edits a whole subtitle track in a dialog: the shared style at the top, one row per line below,
 * and a footer for adding lines. The subtitle editor holds the track, and `refresh` redraws
 * everything from it after document or selection changes and after style edits made here. Typed
 * strings live in `edits`, keyed by line id, and rows reach them only through the two functions
 * given to them, so a draft outlives its row. `finishEditing` is the single way out: it merges the
 * drafts into the track, stores it, and closes only if the stored track equals the merged one.
 */
#include "subtitles/views/SubtitleEditorView.h"

#include "controls/AccentButtonStyle.h"
#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "subtitles/SubtitleTrackEdits.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/views/SubtitleAppearanceToggles.h"
#include "subtitles/views/SubtitleCueRow.h"
#include "subtitles/views/SubtitleDisplayModeControl.h"
#include "subtitles/views/SubtitlePositionControl.h"
#include "subtitles/views/SubtitleSizeControl.h"
#include "subtitles/views/SubtitleStylePicker.h"
#include "subtitles/views/SubtitleWordTimingControl.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace morvane {

namespace {

// Rows built at a time as the list scrolls.
constexpr std::size_t rowBatch = 40;

// The first part is the title shown and the second is the value kept in the style. `showStyle`
// matches on the second, and an entry's position here is its index in the picker.
const std::vector<SubtitleStylePicker::Entry> colors{{QStringLiteral("Белый"), "white"},
                                                     {QStringLiteral("Жёлтый"), "yellow"},
                                                     {QStringLiteral("Мятный"), "mint"}};

QPushButton* iconButton(const QString& symbol, const QString& tip, const QString& name,
                        QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setFlat(true);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    SymbolIcons::setButtonIcon(*button, symbol, QSizeF(15, 15), EditorTheme::primary());
    return button;
}

QLabel* label(const QString& text, const QString& name, double size, const QColor& color,
              QWidget* parent) {
    QLabel* made = ExportViewStyle::note(text, size, parent);
    made->setObjectName(name);
    made->setStyleSheet(ExportViewStyle::textColor(color));
    return made;
}

} // namespace

// Builds the empty message and the track area side by side, and `refresh` later shows one of them.
// The final `refresh` touches the buttons, labels, style controls and list, so all of these have
// to be created before it runs.
SubtitleEditorView::SubtitleEditorView(EditorViewModel& editor, SubtitleEditing& subtitlesComponent,
                                       QWidget* parent)
    : QDialog(parent), model(editor), subtitleEditing(subtitlesComponent) {
    setObjectName(QStringLiteral("subtitleEditor"));
    setWindowTitle(QStringLiteral("Субтитры"));
    setFixedSize(850, 650);
    setAutoFillBackground(true);
    // `this->` is required: the new local is already in scope in its own initializer and hides the
    // method of the same name.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, EditorTheme::surface());
    palette.setColor(QPalette::Highlight, EditorTheme::accent());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(22, 22, 22, 22);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Субтитры"), this);
    title->setFont(ExportViewStyle::font(17, QFont::Bold));
    titles->addWidget(title);
    QLabel* subtitle =
        label(QStringLiteral("Таймкоды текущего монтажа. Измените реплику и нажмите «Применить»."),
              QStringLiteral("subtitle"), 10, EditorTheme::secondary(), this);
    subtitle->setWordWrap(false);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    undo = iconButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Отменить правку"),
                      QStringLiteral("undo"), this);
    // Undo and redo act on the editor's document, not on typed text. Their effect comes back
    // through `refresh`, where only rows whose line really changed lose their draft.
    connect(undo, &QPushButton::clicked, this, [this] { model.undo(); });
    header->addWidget(undo);
    redo = iconButton(QStringLiteral("arrow.uturn.forward"), QStringLiteral("Повторить правку"),
                      QStringLiteral("redo"), this);
    connect(redo, &QPushButton::clicked, this, [this] { model.redo(); });
    header->addWidget(redo);
    auto* done = new QPushButton(QStringLiteral("Готово"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setAutoDefault(false);
    AccentButtonStyle::apply(*done);
    connect(done, &QPushButton::clicked, this, [this] { finishEditing(); });
    header->addWidget(done);
    column->addLayout(header);
    column->addWidget(new EditorDivider(this));

    emptyState = label(QStringLiteral("Субтитры удалены. Отмена вернёт их."),
                       QStringLiteral("emptyState"), 13, EditorTheme::secondary(), this);
    emptyState->setAlignment(Qt::AlignCenter);
    column->addWidget(emptyState, 1);

    // The track: style, lines, footer.
    trackArea = new QWidget(this);
    trackArea->setObjectName(QStringLiteral("trackArea"));
    auto* track = new QVBoxLayout(trackArea);
    track->setContentsMargins(0, 0, 0, 0);
    track->setSpacing(0);
    SubtitleStyle initial;
    // With no track yet the style controls start from a default style; `showStyle` gives them the
    // real one as soon as a track exists.
    if (const std::optional<SubtitleTrack>& shown = subtitles().selectionSubtitles())
        initial = shown->style;
    styleBlock = makeStyleBlock(initial);
    track->addWidget(styleBlock);
    track->addWidget(new EditorDivider(trackArea));

    list = new QScrollArea(trackArea);
    list->setObjectName(QStringLiteral("cueList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->viewport()->setAutoFillBackground(false);
    auto* rowsWidget = new QWidget(list);
    rowsWidget->setAutoFillBackground(false);
    listColumn = new QVBoxLayout(rowsWidget);
    listColumn->setContentsMargins(18, 18, 18, 18);
    listColumn->setSpacing(10);
    // The stretch stays the last item, because `showRows` inserts each row at its line's index,
    // ahead of it. It keeps a short list at the top instead of spreading the rows over the height.
    listColumn->addStretch(1);
    list->setWidget(rowsWidget);
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &SubtitleEditorView::followScroll);
    connect(list->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &SubtitleEditorView::followScroll);
    track->addWidget(list, 1);

    refusal = label(
        QStringLiteral("Проверьте таймкоды и текст. Неприменённые правки сохранены в редакторе."),
        QStringLiteral("validationMessage"), 10, ExportViewStyle::warning(), trackArea);
    refusal->setContentsMargins(10, 10, 10, 10);
    track->addWidget(refusal);
    track->addWidget(new EditorDivider(trackArea));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 18, 18, 18);
    summary = label(QString(), QStringLiteral("summary"), 10, EditorTheme::secondary(), trackArea);
    footer->addWidget(summary, 1);
    auto* add = new QPushButton(QStringLiteral("Добавить реплику"), trackArea);
    add->setObjectName(QStringLiteral("addCue"));
    add->setAutoDefault(false);
    add->setToolTip(QStringLiteral("Добавить в свободном месте от курсора. Если курсор внутри "
                                   "реплики, новая появится после неё."));
    connect(add, &QPushButton::clicked, this, [this] { subtitles().addSubtitleCue(); });
    footer->addWidget(add);
    track->addLayout(footer);
    column->addWidget(trackArea, 1);

    model.subscribe({Topic::document, Topic::selection}, this, [this] { refresh(); });
    refresh();
}

// Creates the controls that `showStyle` later updates, so it has to run before the first
// `refresh`. Size, position, word timing, display mode and the toggles receive the subtitle editor
// themselves, while the colour picker and the outline box go through `changeStyle`.
QWidget* SubtitleEditorView::makeStyleBlock(const SubtitleStyle& style) {
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("styleBlock"));
    block->setFont(ExportViewStyle::font(12));
    block->setAutoFillBackground(true);
    QPalette palette = block->palette();
    palette.setColor(QPalette::Window, EditorTheme::withOpacity(EditorTheme::raised(), 0.35));
    block->setPalette(palette);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    auto* first = new QHBoxLayout;
    first->setSpacing(24);
    textSize = new SubtitleSizeControl(subtitles(), style, block);
    // At least as wide as before, and wide enough for the whole title beside the value.
    textSize->setMinimumWidth(220);
    first->addWidget(textSize);
    color = new SubtitleStylePicker(QStringLiteral("Цвет"), block);
    color->setObjectName(QStringLiteral("subtitleColor"));
    color->setMinimumWidth(160);
    // Holding `value` by reference is fine here, since `changeStyle` runs the edit before it
    // returns.
    color->onPick = [this](const QVariant& value) {
        changeStyle([&](SubtitleStyle& changed) { changed.color = value.toString(); });
    };
    first->addWidget(color);
    position = new SubtitlePositionControl(subtitles(), style, block);
    position->setMinimumWidth(190);
    first->addWidget(position);
    outline = new QCheckBox(QStringLiteral("Обводка"), block);
    outline->setObjectName(QStringLiteral("outline"));
    connect(outline, &QCheckBox::toggled, this, [this](bool checked) {
        changeStyle([checked](SubtitleStyle& changed) { changed.outline = checked; });
    });
    first->addWidget(outline);
    first->addStretch(1);
    column->addLayout(first);

    wordTiming = new SubtitleWordTimingControl(subtitles(), style, block);
    wordTiming->setMaximumWidth(440);
    column->addWidget(wordTiming, 0, Qt::AlignLeft);

    auto* third = new QHBoxLayout;
    third->setSpacing(24);
    displayMode = new SubtitleDisplayModeControl(subtitles(), style, block);
    displayMode->setMinimumWidth(240);
    third->addWidget(displayMode);
    appearance = new SubtitleAppearanceToggles(subtitles(), style, true, block);
    third->addWidget(appearance);
    third->addStretch(1);
    third->addWidget(label(QStringLiteral("Оформление — в видео; SRT содержит текст и время."),
                           QStringLiteral("styleNote"), 10, EditorTheme::secondary(), block));
    column->addLayout(third);

    timingNote = label(QStringLiteral("В репликах без таймингов слов показ и подсветка "
                                      "приблизительные. Повторное распознавание получит тайминги "
                                      "слов и заменит текст."),
                       QStringLiteral("timingNote"), 10, EditorTheme::secondary(), block);
    column->addWidget(timingNote);
    return block;
}

// `QDialog::reject` is deliberately not called: it would hide the dialog even when a draft cannot
// be applied. The sheet goes away only through `closeSubtitleEditor`.
void SubtitleEditorView::reject() {
    // Escape and the window's close button are "Готово", with its checks.
    finishEditing();
}

void SubtitleEditorView::refresh() {
    const std::optional<SubtitleTrack>& track = subtitles().selectionSubtitles();
    undo->setEnabled(model.canUndo);
    redo->setEnabled(model.canRedo);
    // Exactly one of the two areas is visible: the message without a track, the style, list and
    // footer with one.
    emptyState->setVisible(!track);
    trackArea->setVisible(track.has_value());
    // Without a track the rows stay as they are: a redo brings the same lines back.
    if (!track)
        return;
    refusal->setVisible(refused);
    summary->setText(QString::number(track->cues.size()) + QStringLiteral(" реплик · ") +
                     TimecodeFormatter::string(track->start, true) + QStringLiteral(" — ") +
                     TimecodeFormatter::string(track->end, true));
    showStyle(*track);
    showRows(*track);
}

void SubtitleEditorView::showStyle(const SubtitleTrack& track) {
    const SubtitleStyle& style = track.style;
    textSize->setStyle(style);
    // A colour outside the list gives -1 instead of an index; "yellow" gives 1.
    const auto shownColor =
        std::find_if(colors.begin(), colors.end(), [&](const SubtitleStylePicker::Entry& entry) {
            return entry.second.toString() == style.color;
        });
    color->setEntries(colors, shownColor == colors.end() ? -1 : int(shownColor - colors.begin()));
    position->setStyle(style);
    {
        // `setChecked` emits `toggled` when the state changes, and the handler would store the
        // style again and call `refresh` from within this refresh. Blocking the signal keeps
        // displaying a style from becoming an edit.
        const QSignalBlocker quiet(outline);
        outline->setChecked(style.outline);
    }
    const bool words = style.displayMode == SubtitleDisplayMode::word;
    wordTiming->setStyle(style);
    wordTiming->setVisible(words);
    displayMode->setStyle(style);
    appearance->setStyle(style);
    // The note needs two things at once: a style that uses word timings, by highlighting or by
    // word mode, and at least one line without recognized words. One such line among fifty is
    // enough; with both style options off it stays hidden.
    timingNote->setVisible(
        (style.highlightWords || words) &&
        std::any_of(track.cues.begin(), track.cues.end(),
                    [](const SubtitleCue& cue) { return !cue.hasRecognizedWords(); }));
}

void SubtitleEditorView::showRows(const SubtitleTrack& track) {
    const auto& cues = track.cues;
    // A line added inside the built part keeps the part's last row.
    if (cues.size() > shownCues)
        built += cues.size() - shownCues;
    shownCues = cues.size();
    // The upper bound keeps the loops below inside `cues`: with 12 lines the minimum of 40 is cut
    // back to 12.
    built = std::min(std::max(built, rowBatch), cues.size());

    std::set<QUuid> wanted;
    for (std::size_t i = 0; i < built; ++i)
        wanted.insert(cues[i].id);
    for (auto it = rows.begin(); it != rows.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        // Taking a widget out of the layout does not hide it, and deletion waits for the event
        // loop, so it is hidden by hand. The delay matters because the row's own delete button may
        // be the caller further up the stack. Its entry in `edits` stays, so a line brought back
        // by undo finds its draft again.
        listColumn->removeWidget(it->second);
        it->second->hide();
        it->second->deleteLater();
        it = rows.erase(it);
    }
    for (std::size_t i = 0; i < built; ++i) {
        const SubtitleCue& cue = cues[i];
        // `operator[]` adds a null pointer for an id it has not seen, and the reference lets the
        // new row be written straight into the map.
        SubtitleCueRow*& row = rows[cue.id];
        if (!row) {
            // The lambdas outlive this call, while `cue` refers into a track that a later edit can
            // replace, so they capture a copy of the id. They look the draft up on each use rather
            // than keeping an iterator or a reference to it.
            const QUuid id = cue.id;
            row = new SubtitleCueRow(
                model, subtitles(), cue,
                {[this, id]() -> std::optional<SubtitleCueDraft> {
                     const auto found = edits.find(id);
                     if (found == edits.end())
                         return std::nullopt;
                     return found->second;
                 },
                 [this, id](const SubtitleCueDraft& draft) { edits[id] = draft; }},
                [this, id] { finishEditing(id); }, list->widget());
        } else {
            row->setCue(cue);
        }
        // Rows move only when the order changed, so a focused field keeps its focus.
        if (listColumn->indexOf(row) != int(i)) {
            listColumn->removeWidget(row);
            listColumn->insertWidget(int(i), row);
        }
    }
}

void SubtitleEditorView::followScroll() {
    const QScrollBar* bar = list->verticalScrollBar();
    if (built < shownCues && bar->value() >= bar->maximum() - bar->pageStep()) {
        built += rowBatch;
        refresh();
    }
}

// Edits a copy of the style and hands it over whole, so the other style settings keep their
// values. The `refresh` afterwards sets the controls to what the editor actually holds, even if it
// did not take the change.
void SubtitleEditorView::changeStyle(const std::function<void(SubtitleStyle&)>& edit) {
    const std::optional<SubtitleTrack>& track = subtitles().selectionSubtitles();
    if (!track)
        return;
    SubtitleStyle changed = track->style;
    edit(changed);
    subtitles().setSubtitleStyle(changed);
    refresh();
}

// Uses `find`, since `operator[]` would leave a null row in the map that `showRows` relies on. A
// line without a row gives null.
SubtitleCueRow* SubtitleEditorView::row(const QUuid& cue) const {
    const auto found = rows.find(cue);
    return found == rows.end() ? nullptr : found->second;
}

// Without a track there is nothing to store, so the sheet just closes and any drafts are dropped
// with it. Otherwise a failure at either step, merging or storing, sets `refused` and returns
// before the close, so a requested typography editor does not open either.
void SubtitleEditorView::finishEditing(const std::optional<QUuid>& typographyCue) {
    SubtitleEditing& editing = subtitles();
    const std::optional<SubtitleTrack> track = editing.selectionSubtitles();
    if (!track) {
        editing.closeSubtitleEditor();
        return;
    }
    // The merge works on a local copy and yields no value if the drafts cannot be applied, in
    // which case nothing is sent to the editor. All drafts therefore go in together or not at all.
    const std::optional<SubtitleTrack> edited = SubtitleTrackEdits::applyingDrafts(*track, edits);
    if (edited)
        editing.setSubtitleTrack(edited);
    // The editor refuses quietly while a job runs: the drafts stay until it stores them.
    if (!edited || editing.selectionSubtitles() != edited) {
        refused = true;
        refresh();
        return;
    }
    // From here on only the local reference and the argument are used, no member of the sheet.
    // Keep it that way, so that the last step still works if closing destroys the sheet.
    // Typography opens after the close, once the merged track is stored.
    editing.closeSubtitleEditor();
    if (typographyCue)
        editing.editSubtitleTypography(*typographyCue);
}

} // namespace morvane
