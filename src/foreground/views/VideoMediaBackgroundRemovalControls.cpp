/*
 * Builds a panel with two alternative halves, one for an overlay without a background removal and
 * one for an overlay that has it, and keeps them in step with the model. Edits go out through
 * `removal`, and the jump goes through the model's transport. Changes come back through the model
 * subscription, which runs refresh(). There the overlay is looked up again by its id before
 * visibility, texts and the switch are set. The switch and jump handlers repeat that lookup, since
 * the overlay may have left the selection in the meantime.
 */
#include "foreground/views/VideoMediaBackgroundRemovalControls.h"

#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/InspectorNotice.h"
#include "controls/SymbolIcons.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "foreground/editing/BackgroundRemovalEditing.h"
#include "foreground/views/CutOutBlockParts.h"
#include "media/VideoMediaOverlay.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

using CutOutBlockParts::button;
using CutOutBlockParts::caption;

} // namespace

// Both halves are created once and live as long as the block; refresh() merely shows or hides
// them. It writes to widgets of either half without null checks, so all of them must exist before
// the first refresh at the end.
VideoMediaBackgroundRemovalControls::VideoMediaBackgroundRemovalControls(
    EditorViewModel& model, BackgroundRemovalEditing& removal, QUuid media, QWidget* parent)
    : QWidget(parent), model(model), removal(removal), shown(media) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addWidget(new EditorDivider(this));
    QWidget* title = ExportViewStyle::symbolLabel(
        QStringLiteral("person.crop.rectangle.badge.plus"), QStringLiteral("Удаление фона"), 12,
        EditorTheme::primary(), QFont::DemiBold, this);
    title->setObjectName(QStringLiteral("backgroundRemoval.title"));
    column->addWidget(title);

    withoutRemoval = new QWidget(this);
    auto* empty = new QVBoxLayout(withoutRemoval);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(9);
    hint = caption(QStringLiteral("Выберите объект в этой вставке. Фон станет прозрачным; "
                                  "основное видео останется видимым."),
                   EditorTheme::secondary(), withoutRemoval);
    hint->setObjectName(QStringLiteral("backgroundRemoval.hint"));
    empty->addWidget(hint);
    // The plain buttons of this block follow the style: their symbols take its text colour.
    QPushButton* start =
        button(QStringLiteral("Удалить фон…"), "backgroundRemoval.start", withoutRemoval);
    SymbolIcons::setButtonIcon(*start, QStringLiteral("viewfinder"), QSizeF(13, 13),
                               start->palette().color(QPalette::ButtonText));
    // The constructor's parameters hide the members of the same names, so the lambdas reach
    // `removal` and `model` through `this->`. The id is read from `shown` at the click.
    connect(start, &QPushButton::clicked, this,
            [this] { this->removal.prepareBackgroundRemoval(shown); });
    empty->addWidget(start, 0, Qt::AlignLeft);
    column->addWidget(withoutRemoval);

    withRemoval = new QWidget(this);
    auto* present = new QVBoxLayout(withRemoval);
    present->setContentsMargins(0, 0, 0, 0);
    present->setSpacing(9);
    enabled = new QCheckBox(QStringLiteral("Оставить только объект"), withRemoval);
    enabled->setObjectName(QStringLiteral("backgroundRemoval.enabled"));
    enabled->setFont(ExportViewStyle::font(12));
    enabled->setStyleSheet(ExportViewStyle::textColor(EditorTheme::primary()));
    connect(enabled, &QCheckBox::toggled, this, [this](bool on) {
        const VideoMediaOverlay* current = overlay();
        if (!current || !current->backgroundRemoval)
            return;
        // The stored removal is copied whole and one flag changed, so its object selection and
        // masks go back as they were. Switching off therefore keeps the removal, unlike the trash
        // button, which passes no removal at all.
        VideoMediaBackgroundRemoval copy = *current->backgroundRemoval;
        copy.foreground.region.enabled = on;
        this->removal.setBackgroundRemoval(copy, shown);
        // A refused change springs back.
        refresh();
    });
    present->addWidget(enabled);

    issueRow = new QWidget(withRemoval);
    auto* issueLine = new QHBoxLayout(issueRow);
    issueLine->setContentsMargins(0, 0, 0, 0);
    issueLine->setSpacing(5);
    auto* issueIcon = new QLabel(issueRow);
    issueIcon->setFixedSize(14, 14);
    // Rendered once for the device pixel ratio at construction; refresh() toggles the row around
    // it and leaves the icon alone.
    issueIcon->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle"),
                                             QSizeF(13, 13), EditorTheme::systemOrange(),
                                             devicePixelRatioF()));
    issueLine->addWidget(issueIcon, 0, Qt::AlignTop);
    issue = caption({}, EditorTheme::systemOrange(), issueRow);
    issue->setObjectName(QStringLiteral("backgroundRemoval.issue"));
    issueLine->addWidget(issue, 1);
    present->addWidget(issueRow);

    review =
        caption(QStringLiteral("Есть участки для проверки: при потере объекта вставка скрывается."),
                EditorTheme::systemOrange(), withRemoval);
    review->setObjectName(QStringLiteral("backgroundRemoval.review"));
    present->addWidget(review);
    jump =
        button(QStringLiteral("Перейти к потере объекта"), "backgroundRemoval.jump", withRemoval);
    connect(jump, &QPushButton::clicked, this, [this] {
        const VideoMediaOverlay* current = overlay();
        if (!current)
            return;
        // The time is worked out anew at the click, so an overlay moved or trimmed since the
        // button appeared still gives the right place.
        if (const std::optional<double> time = reviewJumpTime(*current))
            this->model.transport().scrub(*time);
    });
    present->addWidget(jump, 0, Qt::AlignLeft);

    auto* actions = new QHBoxLayout;
    QPushButton* rechoose =
        button(QStringLiteral("Выбрать объект заново"), "backgroundRemoval.rechoose", withRemoval);
    connect(rechoose, &QPushButton::clicked, this,
            [this] { this->removal.prepareBackgroundRemoval(shown); });
    actions->addWidget(rechoose);
    actions->addStretch(1);
    actions->addSpacing(4);
    QPushButton* remove = button({}, "backgroundRemoval.remove", withRemoval);
    remove->setToolTip(QStringLiteral("Вернуть исходный фон"));
    remove->setAccessibleName(remove->toolTip());
    SymbolIcons::setButtonIcon(*remove, QStringLiteral("trash"), QSizeF(13, 13),
                               remove->palette().color(QPalette::ButtonText));
    // An empty optional stands for "no removal" here; once it is stored, refresh() brings back the
    // half with the start button.
    connect(remove, &QPushButton::clicked, this,
            [this] { this->removal.setBackgroundRemoval(std::nullopt, shown); });
    actions->addWidget(remove);
    present->addLayout(actions);
    column->addWidget(withRemoval);

    notice = caption({}, EditorTheme::secondary(), this);
    notice->setObjectName(QStringLiteral("backgroundRemoval.notice"));
    column->addWidget(notice);
    // Height to spare stays under the block: the column is as tall as its captions at its width,
    // which a top alignment would cut to their heights at their preferred widths.
    column->addStretch(1);

    // Selection is among the topics because overlay() searches the selected overlays, so a change
    // of selection alone can make the block appear or go empty.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    refresh();
}

// Finds the overlay by id in the current selection, or gives null when it is not there. Callers
// use the pointer within one handler and do not keep it: after a change is handed over, refresh()
// fetches a new one.
const VideoMediaOverlay* VideoMediaBackgroundRemovalControls::overlay() const {
    for (const VideoMediaOverlay& candidate :
         model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()))
        if (candidate.id == shown)
            return &candidate;
    return nullptr;
}

// Converts the first review time from the file's clock to the timeline. With start 5, end 9 and
// sourceOffset 10, a review time of 12 gives 12 + 5 - 10 = 7. A review time of 8 gives 3, which
// lies before the overlay, and is raised to 5.
std::optional<double>
VideoMediaBackgroundRemovalControls::reviewJumpTime(const VideoMediaOverlay& overlay) {
    if (overlay.kind != VideoMediaKind::video || !overlay.backgroundRemoval)
        return std::nullopt;
    const std::optional<double> review = overlay.backgroundRemoval->foreground.firstReviewTime();
    if (!review)
        return std::nullopt;
    // Mask times are source times of the file; the overlay shows `sourceOffset` at `start`.
    const double time = *review + overlay.start - overlay.sourceOffset;
    // std::clamp requires its lower bound not to exceed the upper one; the inner max keeps that
    // true even for an overlay whose end lies before its start, and the result is then the start.
    return std::clamp(time, overlay.start, std::max(overlay.start, overlay.end));
}

// Redraws everything from the stored overlay. It can run at any moment, from the subscription or
// right after an edit, and must not itself cause an edit.
void VideoMediaBackgroundRemovalControls::refresh() {
    const VideoMediaOverlay* current = overlay();
    const bool has = current && current->backgroundRemoval;
    // With no overlay found both halves are hidden, leaving the title and the notice.
    withoutRemoval->setVisible(current && !has);
    withRemoval->setVisible(has);
    if (has) {
        const VideoMediaBackgroundRemoval& stored = *current->backgroundRemoval;
        if (enabled->isChecked() != stored.foreground.region.enabled) {
            // setChecked emits toggled, whose handler writes to the removal and calls refresh()
            // again; blocking the signal keeps a redraw from turning into an edit.
            const QSignalBlocker quiet(enabled);
            enabled->setChecked(stored.foreground.region.enabled);
        }
        const std::optional<QString> message =
            removal.backgroundRemovalReadinessIssue(*current, std::nullopt, std::nullopt);
        issue->setText(message.value_or(QString()));
        issueRow->setVisible(message.has_value());
        // The line and the button have separate conditions: a picture whose removal needs review
        // shows the line without the button, since reviewJumpTime() gives nothing for a picture.
        review->setVisible(stored.foreground.needsReview());
        jump->setVisible(reviewJumpTime(*current).has_value());
    }
    // Stands outside the branch because the notice belongs to the feature, not to a stored
    // removal, and may have to appear while there is none.
    InspectorNotice::show(*notice, removal.backgroundRemovalNotice.get());
}

} // namespace morvane
