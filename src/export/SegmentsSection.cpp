/*
 * Lays out the fragments page once and then mirrors the model into it. User actions call commands
 * on the model or its export workflow, and the page changes when the model announces a change. Two
 * refreshes share the work: refreshJoinedReadiness fills the joined export's detail and duration
 * and runs on document changes only, while refresh sets visibility, enabled states and the
 * remaining values and also runs when jobs start or end. Both run once at the end of the
 * constructor to fill the new widgets.
 */
#include "export/SegmentsSection.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SegmentedPicker.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "document/ClipSegment.h"
#include "editor/EditorViewModel.h"
#include "export/SegmentListView.h"
#include "export/editing/ExportEditing.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace morvane {

SegmentsSection::SegmentsSection(EditorViewModel& model, QWidget* parent)
    : QWidget(parent), model(model) {
    setObjectName(QStringLiteral("segmentsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(ExportViewStyle::sectionTitle(QStringLiteral("ФРАГМЕНТЫ"),
                                                    QStringLiteral("square.stack"), this),
                      1);
    count = new QLabel(this);
    count->setObjectName(QStringLiteral("segmentCount"));
    count->setFont(ExportViewStyle::monospacedFont(10));
    count->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    header->addWidget(count);
    column->addLayout(header);

    replace = new QPushButton(QStringLiteral("Заменить оригинал на таймлайне"), this);
    replace->setObjectName(QStringLiteral("replaceOriginal"));
    replace->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("rectangle.on.rectangle"),
                                               QSizeF(13, 13), EditorTheme::primary(), 2)));
    replace->setToolTip(QStringLiteral("Фрагменты станут частями основного таймлайна в порядке "
                                       "списка, со своими настройками и эффектами."));
    // The action is set after construction, so it is looked up at the click and not captured here.
    connect(replace, &QPushButton::clicked, this, [this] {
        if (replaceBase)
            replaceBase();
    });
    column->addWidget(replace);

    emptyHint = ExportViewStyle::note(
        QStringLiteral(
            "Добавьте выбранный диапазон, чтобы сохранить несколько моментов за один раз."),
        12, this);
    column->addWidget(emptyHint);

    // Titles follow the order of allFragmentExportModes, and the picker's index is used to look
    // the mode up in that same list. refresh sets the picker to 1 for joined and 0 otherwise, so a
    // change of the list's order has to be made there too.
    QStringList titles;
    for (const FragmentExportMode each : allFragmentExportModes)
        titles.append(title(each));
    mode = new SegmentedPicker(
        titles,
        [this](int index) {
            this->model.exporting().setFragmentExportMode(
                allFragmentExportModes[std::size_t(index)]);
        },
        this);
    mode->setAccessibleName(QStringLiteral("Экспорт фрагментов"));
    column->addWidget(mode);

    normalize = new QCheckBox(QStringLiteral("Выровнять громкость"), this);
    normalize->setFont(ExportViewStyle::font(12));
    normalize->setToolTip(QStringLiteral("Привести звук каждого фрагмента к общей громкости при "
                                         "сборке. Применяется только к экспорту одним файлом."));
    // toggled also fires when code changes the box, which is why refresh blocks the signal before
    // it copies the model's value in.
    connect(normalize, &QCheckBox::toggled, this,
            [this](bool value) { this->model.exporting().setNormalizeJoinedAudio(value); });
    column->addWidget(normalize);
    detail = ExportViewStyle::note(QString(), 11, this);
    detail->setObjectName(QStringLiteral("joinedDetail"));
    column->addWidget(detail);
    durationRow = ExportViewStyle::symbolLabel(QStringLiteral("clock"), QString(), 11,
                                               EditorTheme::accent(), QFont::Normal, this);
    // Finds the label inside the symbol row by its object name and then renames it, so a later
    // search for "text" in this row would no longer find it. The lookup has to succeed, as the
    // pointer is used at once.
    duration = durationRow->findChild<QLabel*>(QStringLiteral("text"));
    duration->setObjectName(QStringLiteral("joinedDuration"));
    duration->setFont(ExportViewStyle::monospacedFont(11));
    column->addWidget(durationRow);
    reorderHint = ExportViewStyle::note(
        QStringLiteral("Перетащите ≡, чтобы изменить порядок фрагментов."), 10, this);
    column->addWidget(reorderHint);

    rows = new SegmentListView(model, this);
    column->addWidget(rows);

    add = new QPushButton(QStringLiteral("Добавить фрагмент"), this);
    add->setObjectName(QStringLiteral("addSegment"));
    add->setIcon(QIcon(
        SymbolIcons::pixmap(QStringLiteral("plus"), QSizeF(12, 12), EditorTheme::primary(), 2)));
    add->setToolTip(QStringLiteral("Добавить текущий диапазон · Ctrl+D"));
    connect(add, &QPushButton::clicked, this, [this] { this->model.addSegment(); });
    column->addWidget(add);

    // The joined export's readiness follows the document alone; the rest also the busy state.
    model.subscribe({Topic::document}, this, [this] { refreshJoinedReadiness(); });
    model.subscribe({Topic::document, Topic::jobs}, this, [this] { refresh(); });
    refreshJoinedReadiness();
    refresh();
}

// Refreshes at once because the button's visibility depends on whether an action is set; an empty
// function hides it again.
void SegmentsSection::setReplaceBaseAction(std::function<void()> action) {
    replaceBase = std::move(action);
    refresh();
}

// Works the joined plan out anew, so it is kept out of refresh, which also runs on each job
// change. With an empty list or separate files it stops early and the old detail text stays in its
// label, which refresh hides.
void SegmentsSection::refreshJoinedReadiness() {
    const bool shown =
        !model.segments->empty() && model.fragmentExportMode == FragmentExportMode::joined;
    // The duration is hidden first and shown again only if a plan can be made, so a stale length
    // never stays beside a refusal.
    durationRow->setVisible(false);
    if (!shown)
        return;
    detail->setText(model.exporting().joinedExportDetail());
    // The detail line doubles as the error line: when there is an issue, the text above is that
    // issue and takes the warning colour.
    detail->setStyleSheet(ExportViewStyle::textColor(model.exporting().joinedExportIssue()
                                                         ? ExportViewStyle::warning()
                                                         : EditorTheme::secondary()));
    if (const auto plan = model.exporting().joinedExportPlan()) {
        duration->setText(TimecodeFormatter::string(plan->duration(), true));
        durationRow->setVisible(true);
    }
}

// Leaves the duration row alone; its visibility belongs to refreshJoinedReadiness.
void SegmentsSection::refresh() {
    const bool busy = model.isBusy();
    const bool empty = model.segments->empty();
    count->setText(QString::number(model.segments->size()));
    replace->setVisible(bool(replaceBase));
    replace->setEnabled(!empty && !busy);
    emptyHint->setVisible(empty);

    const bool joined = model.fragmentExportMode == FragmentExportMode::joined;
    mode->setVisible(!empty);
    mode->setEnabled(!busy);
    mode->setCurrent(joined ? 1 : 0);
    normalize->setVisible(!empty && joined);
    {
        // Without the blocker, setChecked would emit toggled and send the value just read from the
        // model back to it as a new command.
        const QSignalBlocker quiet(normalize);
        normalize->setChecked(model.normalizeJoinedAudio);
    }
    // Levelling needs sound in the source: with no audio tracks the box is disabled but keeps its
    // stored value.
    normalize->setEnabled(!busy && !model.audioTracks().empty());
    detail->setVisible(!empty && joined);
    reorderHint->setVisible(!empty);

    rows->setVisible(!empty);
    add->setEnabled(!busy);
}

} // namespace morvane
