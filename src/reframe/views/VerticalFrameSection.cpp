/*
 * Builds the inspector section for the vertical frame and keeps it in step with the model. The
 * constructor creates the blocks for a layout, for no plan and for tracking once; `refresh` then
 * shows the one that suits the current plan and fills it. User actions go straight to the editing
 * components, and the section changes its display when the model reports back. Document, selection
 * and job changes run the full `refresh`, while movements of the playhead go through
 * `followPlayhead`, which settles for `refreshTime` as long as the plan equals `shownPlan`.
 */
#include "reframe/views/VerticalFrameSection.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/InspectorNotice.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/SegmentedPicker.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "reframe/VerticalLayoutMode.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/SmartLayoutEditing.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "reframe/editing/VerticalTrackingEditing.h"
#include "reframe/views/ManualReframeInspector.h"
#include "reframe/views/ReframeViewStyle.h"
#include "reframe/views/SmartLayoutInspector.h"
#include "reframe/views/StackedLayoutInspector.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace morvane {

namespace {

namespace Style = ReframeViewStyle;

// The order of the segments. The picker's index is looked up here when the user switches, and
// `refresh` searches it the other way round, so titles and modes move together if the order
// changes.
constexpr std::array modes{VerticalLayoutMode::tracking, VerticalLayoutMode::stacked,
                           VerticalLayoutMode::smart};

QStringList modeTitles() {
    QStringList titles;
    for (const VerticalLayoutMode each : modes)
        titles << verticalLayoutModeTitle(each);
    return titles;
}

// Installs the layout on the widget, which must not have one yet. Without margins, nested blocks
// line up with the section's edge instead of being indented at each level.
QVBoxLayout* column(QWidget* widget, int spacing = 12) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// The widgets come first, then the subscriptions, then the first `refresh`, which uses nearly all
// the member pointers and would fail on one not yet created.
VerticalFrameSection::VerticalFrameSection(EditorViewModel& model,
                                           const ReframeComponents& reframeComponents,
                                           QWidget* parent)
    : QWidget(parent), model(model), reframe(reframeComponents) {
    setObjectName(QStringLiteral("verticalSection"));
    QVBoxLayout* outer = column(this);
    outer->addWidget(ExportViewStyle::sectionTitle(QStringLiteral("ВЕРТИКАЛЬНЫЙ КАДР"),
                                                   QStringLiteral("rectangle.portrait"), this));
    // A child of the section and not of `body`: `refresh` disables `body` while the model is busy,
    // and the cancel action has to stay usable just then.
    progress = new LatticeProgressPanel(
        {}, 0, [this] { reframe.smart.cancelSmartLayout(); }, this);
    progress->setObjectName(QStringLiteral("smartLayoutProgress"));
    outer->addWidget(progress);

    body = new QWidget(this);
    QVBoxLayout* inner = column(body);
    VerticalReframeEditing& vertical = reframe.vertical;
    // The lambda captures the editing object that `vertical` refers to, not the local name, so it
    // stays valid after the constructor returns as long as that object lives.
    mode = new SegmentedPicker(
        modeTitles(),
        [&vertical](int index) { vertical.setVerticalLayoutMode(modes.at(std::size_t(index))); },
        body);
    mode->setAccessibleName(QStringLiteral("Режим 9:16"));
    mode->setFixedWidth(292);
    inner->addWidget(mode);
    portrait = ExportViewStyle::note(
        QStringLiteral("Режим двух половин доступен для горизонтального видео."), 10, body);
    inner->addWidget(portrait);

    // Built into `body` together, so switching between plans only changes visibility and keeps the
    // widgets and their connections.
    layoutBlock = makeLayoutBlock();
    noPlanBlock = makeNoPlanBlock();
    trackingBlock = makeTrackingBlock();
    for (QWidget* each : {layoutBlock, noPlanBlock, trackingBlock})
        inner->addWidget(each);
    foot = ExportViewStyle::note({}, 10, body);
    inner->addWidget(foot);
    outer->addWidget(body);
    outer->addStretch(1);

    // Jobs are included because progress and the busy state are shown here as well.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    // A hidden section catches up with the playhead when it is shown.
    model.subscribe({Topic::transport}, this, [this] {
        if (isVisible())
            followPlayhead();
    });
    refresh();
}

// Runs with each movement of the playhead while the section is visible. Comparing the plans spares
// the full rebuild of texts, pickers and inspectors unless another plan has come into force.
void VerticalFrameSection::followPlayhead() {
    // In a montage the plan in force follows the playhead.
    if (reframe.vertical.verticalEditingPlan() != shownPlan.optional())
        refresh();
    else
        refreshTime();
}

// Transport changes were skipped while the section was hidden, so both the plan and the buttons
// that depend on time may be out of date.
void VerticalFrameSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followPlayhead();
}

// Returns the row and hands the title label and the cross back through the reference parameters.
// The title is empty until the caller or `refresh` sets it. The cross does the same in each block:
// it calls `removeVerticalReframe`.
QWidget* VerticalFrameSection::header(const QString& icon, QLabel*& title, QToolButton*& remove,
                                      const QString& removeHelp, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* symbol = new QLabel(row);
    symbol->setPixmap(SymbolIcons::pixmap(icon, QSizeF(13, 13), EditorTheme::accent(), 2));
    line->addWidget(symbol);
    title = Style::label({}, 11, EditorTheme::primary(), row);
    // The stretch goes to the title, which pushes the cross to the right edge.
    line->addWidget(title, 1);
    remove =
        Style::symbolButton(QStringLiteral("xmark"), removeHelp, EditorTheme::secondary(), row);
    connect(remove, &QToolButton::clicked, this,
            [this] { reframe.vertical.removeVerticalReframe(); });
    line->addWidget(remove);
    return row;
}

// Appends its row to the parent's layout, so the parent must already have a QVBoxLayout, as
// `column` gives it; the cast is not checked. The place in the block follows from when this is
// called.
QComboBox* VerticalFrameSection::resolutionPicker(QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->addWidget(Style::label(QStringLiteral("Разрешение"), 11, EditorTheme::primary(), parent));
    auto* picker = new QComboBox(parent);
    picker->setFont(ExportViewStyle::font(11));
    // The output width is the item's data, which `refresh` uses to find the entry again; the
    // visible text plays no part in it.
    picker->addItem(QStringLiteral("720 × 1280"), 720);
    picker->addItem(QStringLiteral("1080 × 1920"), 1080);
    // `activated` is emitted for a choice by the user, not when the index is set in code, so
    // `refresh` does not write the resolution back to the model.
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        reframe.vertical.setVerticalResolution(picker->itemData(index).toLongLong());
    });
    row->addWidget(picker, 1);
    static_cast<QVBoxLayout*>(parent->layout())->addLayout(row);
    return picker;
}

// Serves both the two halves and the smart layout. Both inspectors are created here, and `refresh`
// shows one of them.
QWidget* VerticalFrameSection::makeLayoutBlock() {
    auto* box = new QWidget(body);
    QVBoxLayout* layout = column(box);
    layout->addWidget(header(QStringLiteral("rectangle.split.1x2"), layoutHeader, removeLayout,
                             QStringLiteral("Убрать вертикальный кадр"), box));
    layoutWidth = resolutionPicker(box);
    smart = new SmartLayoutInspector(model, reframe, box);
    layout->addWidget(smart);
    notice = ExportViewStyle::note({}, 10, box);
    layout->addWidget(notice);
    stacked = new StackedLayoutInspector(model, reframe, box);
    layout->addWidget(stacked);
    return box;
}

// The montage part sits in a widget of its own so that it can be hidden as a whole, while the
// invitation to choose a person stays.
QWidget* VerticalFrameSection::makeNoPlanBlock() {
    auto* box = new QWidget(body);
    QVBoxLayout* layout = column(box);
    montage = new QWidget(box);
    QVBoxLayout* montageColumn = column(montage);
    // Local because this title is fixed; the cross is kept in a member.
    QLabel* montageTitle = nullptr;
    montageColumn->addWidget(
        header(QStringLiteral("rectangle.portrait"), montageTitle, removeMontage,
               QStringLiteral("Убрать общий вертикальный кадр монтажа"), montage));
    montageTitle->setText(QStringLiteral("9:16 · общий кадр монтажа"));
    montageColumn->addWidget(ExportViewStyle::note(
        QStringLiteral("Этот участок вписан в общий кадр. Можно выбрать объект для сопровождения."),
        10, montage));
    layout->addWidget(montage);
    layout->addWidget(ExportViewStyle::note(
        QStringLiteral(
            "Плавное кадрирование 9:16 вслед за выбранным человеком. Сначала задайте IN и OUT."),
        11, box));
    chooseSubject = Style::button(QStringLiteral("9:16 · выбрать человека…"),
                                  QStringLiteral("person.crop.rectangle"), 11, box);
    chooseSubject->setObjectName(QStringLiteral("vertical.chooseSubject"));
    connect(chooseSubject, &QPushButton::clicked, this,
            [this] { reframe.tracking.prepareTrackingSetup(); });
    layout->addWidget(chooseSubject);
    return box;
}

QWidget* VerticalFrameSection::makeTrackingBlock() {
    auto* box = new QWidget(body);
    QVBoxLayout* layout = column(box);
    layout->addWidget(header(QStringLiteral("person.crop.rectangle"), trackingHeader,
                             removeTracking, QStringLiteral("Убрать вертикальный кадр"), box));
    trackingHeader->setText(QStringLiteral("9:16 · человек в кадре"));
    trackingWidth = resolutionPicker(box);

    // Groups the warning, the link and the advice, so one `setVisible` call in `refresh` covers
    // them.
    losses = new QWidget(box);
    QVBoxLayout* lossColumn = column(losses, 6);
    QWidget* lossLine =
        ExportViewStyle::symbolLabel(QStringLiteral("exclamationmark.triangle"), {}, 10,
                                     ExportViewStyle::warning(), QFont::Normal, losses);
    // `symbolLabel` returns a row, so its label is looked up by object name. If that name changed,
    // this would be null and `refresh` would dereference it.
    lossText = lossLine->findChild<QLabel*>(QStringLiteral("text"));
    lossColumn->addWidget(lossLine);
    showLoss = Style::linkButton(QStringLiteral("Перейти к моменту потери"), 10,
                                 EditorTheme::accent(), losses);
    connect(showLoss, &QPushButton::clicked, this, [this] { reframe.tracking.showTrackingLoss(); });
    lossColumn->addWidget(showLoss);
    lossColumn->addWidget(ExportViewStyle::note(
        QStringLiteral("Найдите кадр, где человек снова виден, и продолжите отслеживание с него. "
                       "Путь до выбранного кадра сохранится."),
        10, losses));
    layout->addWidget(losses);

    VerticalTrackingEditing& tracking = reframe.tracking;
    // Starts from the current frame, unlike the link below, which makes the same request as
    // choosing a person for the first time.
    continueTracking = Style::button(QStringLiteral("Продолжить с текущего кадра…"),
                                     QStringLiteral("arrow.clockwise"), 11, box);
    continueTracking->setToolTip(
        QStringLiteral("Выберите объект под курсором. Пересчёт ограничен следующим ручным ключом "
                       "или концом участка; остальная траектория сохранится."));
    // Binds to the tracking object itself, as the mode picker does, so the local reference may end
    // with this method.
    connect(continueTracking, &QPushButton::clicked, this,
            [&tracking] { tracking.prepareTrackingContinuation(); });
    layout->addWidget(continueTracking);
    continueText = ExportViewStyle::note({}, 10, box);
    layout->addWidget(continueText);
    retrack = Style::linkButton(QStringLiteral("Пересчитать от начала участка…"), 10,
                                EditorTheme::accent(), box);
    connect(retrack, &QPushButton::clicked, this, [&tracking] { tracking.prepareTrackingSetup(); });
    layout->addWidget(retrack);

    auto* divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(Style::css(EditorTheme::line())));
    layout->addWidget(divider);
    manual = new ManualReframeInspector(model, reframe, box);
    layout->addWidget(manual);
    return box;
}

// Brings the whole section in line with the model. It may run at any time and as often as needed,
// since it derives each state from the model and not from the previous display.
void VerticalFrameSection::refresh() {
    VerticalReframeEditing& vertical = reframe.vertical;
    // Two different sources: `selection` is the value stored for the selection, `plan` the one
    // being edited, which in a montage can be that of the piece at the playhead.
    const std::optional<VerticalReframe>& selection =
        model.selectionValue(FeatureTable::entry<VerticalReframe>());
    const std::optional<VerticalReframe> plan = vertical.verticalEditingPlan();
    // Remembered for `followPlayhead`; without it, each movement of the playhead would look like a
    // change of plan.
    shownPlan = plan;
    const bool audioOnly = model.selectionAudioOnly;

    const bool preparing = reframe.smart.isPreparingSmartLayout.get();
    progress->setVisible(preparing);
    if (preparing) {
        progress->setTitle(model.operationText.get());
        progress->setProgress(model.progress.get());
    }
    body->setEnabled(!model.isBusy());
    mode->setEnabled(!audioOnly);
    // If no entry matches, the picker keeps its current segment.
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (modes[i] == vertical.verticalLayoutMode())
            mode->setCurrent(int(i));
    const std::optional<MediaInfo>& facts = model.mediaInfo.get();
    // A square video counts as not horizontal: 1080 × 1080 shows the note, 1920 × 1080 does not.
    // Without media information it stays hidden.
    portrait->setVisible(facts && facts->height >= facts->width);

    // A smart layout is part of the stacked layout, so it lands in the same block and is told
    // apart further down.
    if (plan && plan->stackedLayout)
        block = Block::stackedOrSmart;
    else if (plan)
        block = Block::tracking;
    else
        block = Block::noPlan;
    layoutBlock->setVisible(block == Block::stackedOrSmart);
    noPlanBlock->setVisible(block == Block::noPlan);
    trackingBlock->setVisible(block == Block::tracking);

    // The selection's own width comes first, then the plan's, then 720 when there is neither.
    const std::int64_t width =
        selection ? selection->outputWidth : (plan ? plan->outputWidth : 720);
    // Both pickers are set, including the one in a hidden block, so they agree when the block
    // changes. A width of 1080 selects the second entry; a width that is not listed gives index -1
    // and leaves the picker without a choice.
    for (QComboBox* picker : {layoutWidth, trackingWidth}) {
        const QSignalBlocker blocker(picker);
        picker->setCurrentIndex(picker->findData(qlonglong(width)));
    }

    if (block == Block::stackedOrSmart) {
        // Both dereferences hold because this block is chosen only for a plan with a stacked
        // layout.
        const StackedLayout& layout = *plan->stackedLayout;
        const bool isSmart = layout.smart.has_value();
        layoutHeader->setText(isSmart ? QStringLiteral("9:16 · умная раскладка")
                                      : QStringLiteral("9:16 · две половины"));
        smart->setVisible(isSmart);
        stacked->setVisible(!isSmart);
        if (isSmart) {
            // The layout active at the moment takes precedence; the one stored in the plan stands
            // in when there is none.
            const std::optional<SmartLayout> active = vertical.activeSmartLayout();
            smart->showLayout(active ? *active : *layout.smart, vertical.smartEditingSceneID());
        } else {
            stacked->showLayout(layout);
        }
        // For the two halves an empty value is passed, so a notice about the smart layout is not
        // handed on to them.
        InspectorNotice::show(*notice, isSmart ? vertical.smartLayoutNotice.get() : std::nullopt);
    } else if (block == Block::noPlan) {
        montage->setVisible(selection && selection->timelinePlans);
    } else {
        // Measured between the in and out points only, so a loss outside them raises no warning. A
        // total of 0.01 or less counts as none: 0.004 hides the group, 0.5 shows it.
        const double lost = plan->uncertainDuration(model.inPoint, model.outPoint);
        losses->setVisible(lost > 0.01);
        lossText->setText(QStringLiteral("Потеря объекта: ") +
                          TimecodeFormatter::string(lost, true));
        manual->showPlan(*plan);
        manual->setEnabled(!audioOnly);
    }

    // Audio export is tested first, because its text applies whatever the layout mode is.
    if (audioOnly)
        foot->setText(QStringLiteral("Кадрирование не применяется к экспорту звука."));
    else if (vertical.verticalLayoutMode() == VerticalLayoutMode::tracking)
        foot->setText(QStringLiteral("Для этого фрагмента: точный срез с перекодированием. "
                                     "Расширение диапазона потребует нового анализа."));
    else
        foot->setText(QStringLiteral("Для этого фрагмента: точный срез, MP4 9:16. Настройки "
                                     "блоков сохраняются в проекте."));
    // Last step, so a full refresh also covers what depends on time and `followPlayhead` needs to
    // call only one of the two.
    refreshTime();
}

// Holds what can change with the playhead under an unchanged plan, and stays small because it runs
// during playback. It sets the buttons of hidden blocks too, so they are right as soon as their
// block appears.
void VerticalFrameSection::refreshTime() {
    const VerticalTrackingEditing& tracking = reframe.tracking;
    const bool canConfigure = tracking.canConfigureTracking();
    // This button and the link for tracking anew make the same request, hence the shared
    // condition.
    chooseSubject->setEnabled(canConfigure);
    retrack->setEnabled(canConfigure);
    const bool canContinue = tracking.canContinueTracking();
    continueTracking->setEnabled(canContinue);
    // The text changes together with the button, so a disabled button comes with its reason.
    continueText->setText(canContinue
                              ? QStringLiteral("Готовое начало и будущие ручные ключи сохранятся.")
                              : QStringLiteral("Нужен участок не короче ¼ секунды до следующего "
                                               "ручного ключа или конца фрагмента."));
}

} // namespace morvane
