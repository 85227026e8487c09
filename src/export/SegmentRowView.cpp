/*
 * Builds one fragment's row out of child widgets and turns clicks, drags and menu choices into
 * model commands. The constructor creates the widgets once and ends with refresh, which rewrites
 * what depends on the fragment, its place in the list or the busy state. The row holds the
 * fragment's id rather than the fragment, so what it shows is as old as the last refresh. A drag
 * starts in the event filter on the handle and carries the id as text; the row it lands on parses
 * that text in handleDrop and asks the model for the move.
 */
#include "export/SegmentRowView.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "export/ExportViewStyle.h"
#include "export/SegmentNameField.h"
#include "platform/Uuid.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

QWidget* badge(const QString& icon, const QString& text, QWidget* parent) {
    return ExportViewStyle::symbolLabel(icon, text, 10, EditorTheme::accent(), QFont::Normal,
                                        parent);
}

} // namespace

// The segment is read only while the constructor runs. The click handlers pass the stored id to
// the model, so they still reach the right fragment after the list has been reordered.
SegmentRowView::SegmentRowView(EditorViewModel& model, const ClipSegment& segment, QWidget* parent)
    : QFrame(parent), model(model), id(segment.id) {
    setObjectName(QStringLiteral("segmentRow"));
    setAcceptDrops(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(9);

    auto* handleColumn = new QVBoxLayout;
    handleColumn->setSpacing(5);
    handle = new QLabel(this);
    handle->setObjectName(QStringLiteral("dragHandle"));
    handle->setPixmap(SymbolIcons::pixmap(QStringLiteral("line.3.horizontal"), QSizeF(12, 12),
                                          EditorTheme::secondary(), 2));
    handle->setContentsMargins(0, 5, 0, 5);
    handle->setCursor(Qt::OpenHandCursor);
    handle->setToolTip(QStringLiteral("Перетащить фрагмент"));
    // A label has no press signal, so the press that starts a drag is caught in eventFilter.
    handle->installEventFilter(this);
    number = new QLabel(this);
    number->setFont(ExportViewStyle::monospacedFont(9));
    number->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    number->setAlignment(Qt::AlignHCenter);
    handleColumn->addWidget(handle, 0, Qt::AlignHCenter);
    handleColumn->addWidget(number, 0, Qt::AlignHCenter);
    row->addLayout(handleColumn);

    play = new QToolButton(this);
    play->setObjectName(QStringLiteral("playSegment"));
    // Plain icon buttons: no bevel padding around their symbols.
    play->setAutoRaise(true);
    play->setIconSize(QSize(18, 18));
    play->setFixedSize(20, 20);
    play->setToolTip(QStringLiteral("Выбрать и просмотреть фрагмент"));
    connect(play, &QToolButton::clicked, this, [this] { this->model.selectSegment(id); });
    row->addWidget(play, 0, Qt::AlignVCenter);

    auto* details = new QVBoxLayout;
    details->setSpacing(7);
    name = new SegmentNameField(model, id, segment.name, this);
    details->addWidget(name);
    range = new QLabel(this);
    range->setFont(ExportViewStyle::monospacedFont(9));
    range->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    // One line that never widens the row past the sidebar: cut at the end where it has to be.
    range->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The cut text depends on the label's width, which the layout sets later and changes with the
    // sidebar. Each resize reaches eventFilter, which cuts the text again.
    range->installEventFilter(this);
    details->addWidget(range);
    // All three badges are created up front and refresh only shows or hides them. The first two
    // exclude each other: stackedLayout decides which one appears.
    trackingBadge =
        badge(QStringLiteral("person.crop.rectangle"), QStringLiteral("9:16 · отслеживание"), this);
    halvesBadge =
        badge(QStringLiteral("rectangle.split.1x2"), QStringLiteral("9:16 · две половины"), this);
    subtitlesBadge = badge(QStringLiteral("captions.bubble"), QStringLiteral("Субтитры"), this);
    details->addWidget(trackingBadge);
    details->addWidget(halvesBadge);
    details->addWidget(subtitlesBadge);
    audioOnly = new QCheckBox(QStringLiteral("Только звук"), this);
    audioOnly->setObjectName(QStringLiteral("segmentAudioOnly"));
    audioOnly->setFont(ExportViewStyle::font(10));
    // clicked fires for the user's action but not for setChecked, so refresh can set the box
    // without sending a command back to the model. With toggled it would.
    connect(audioOnly, &QCheckBox::clicked, this,
            [this](bool value) { this->model.setSegmentAudioOnly(id, value); });
    details->addWidget(audioOnly);
    issue = new QLabel(this);
    issue->setObjectName(QStringLiteral("segmentIssue"));
    issue->setFont(ExportViewStyle::font(10));
    issue->setStyleSheet(ExportViewStyle::textColor(ExportViewStyle::warning()));
    issue->setWordWrap(true);
    details->addWidget(issue);
    row->addLayout(details, 1);

    remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("removeSegment"));
    remove->setAutoRaise(true);
    remove->setIconSize(QSize(10, 10));
    remove->setFixedSize(14, 14);
    remove->setIcon(QIcon(
        SymbolIcons::pixmap(QStringLiteral("xmark"), QSizeF(10, 10), EditorTheme::secondary(), 2)));
    remove->setToolTip(QStringLiteral("Удалить фрагмент"));
    connect(remove, &QToolButton::clicked, this, [this] { this->model.removeSegment(id); });
    row->addWidget(remove, 0, Qt::AlignTop);

    // Index 0 is provisional: the row shows number 1 and canMoveUp stays false until refresh is
    // called with the real place.
    refresh(segment, 0);
}

// Has to run again after a change of the fragment, the selection, the order or the busy state,
// since the row does not watch the model itself. The index is also stored, because the move
// commands count from it.
void SegmentRowView::refresh(const ClipSegment& segment, int index) {
    position = index;
    const bool isSelected = model.selectedSegmentID.get() == segment.id;
    const bool busy = model.isBusy();
    number->setText(QString::number(index + 1));
    handle->setAccessibleName(QStringLiteral("Перетащить «") + segment.name + u'»');
    play->setIcon(QIcon(SymbolIcons::pixmap(
        isSelected ? QStringLiteral("play.circle.fill") : QStringLiteral("play.circle"),
        QSizeF(18, 18), isSelected ? EditorTheme::accent() : EditorTheme::secondary(), 2)));
    name->setSegmentName(segment.name);
    // The uncut text is kept apart from the label, so that a row that grows wider can show more of
    // it again.
    rangeText = TimecodeFormatter::string(segment.start, true) + QStringLiteral(" → ") +
                TimecodeFormatter::string(segment.end, true);
    showRange();
    // A sound-only fragment has no picture, so its 9:16 badges are hidden even while the reframe
    // is still stored.
    const bool vertical = segment.verticalReframe && !segment.audioOnly;
    trackingBadge->setVisible(vertical && !segment.verticalReframe->stackedLayout);
    halvesBadge->setVisible(vertical && segment.verticalReframe->stackedLayout.has_value());
    subtitlesBadge->setVisible(segment.subtitles.has_value());
    audioOnly->setChecked(segment.audioOnly);
    audioOnly->setAccessibleName(QStringLiteral("Только звук · ") + segment.name);
    // Only added sound that overlaps the fragment's range counts; a clip lying wholly outside it
    // does not enable the box.
    const bool hasOwnSound = std::any_of(
        segment.audioClips.begin(), segment.audioClips.end(),
        [&](const VideoAudioClip& clip) { return clip.intersects(segment.start, segment.end); });
    // A fragment that is already sound only keeps the box enabled even with no track chosen;
    // otherwise the setting could not be switched off again.
    audioOnly->setEnabled(model.selectedAudioTrack().has_value() || segment.audioOnly ||
                          hasOwnSound);
    const std::optional<QString> refusal = model.segmentExportIssue(segment);
    issue->setText(refusal.value_or(QString()));
    issue->setVisible(refusal.has_value());
    setEnabled(!busy);
    // The selector names the object, so the card style does not spread to the child widgets; it
    // must match the object name set in the constructor. HexArgb keeps the alpha of the tinted
    // colours. The unselected card has a transparent border of the same 1 px, so selecting a row
    // does not shift its contents.
    setStyleSheet(
        QStringLiteral("#segmentRow { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(isSelected
                     ? EditorTheme::withOpacity(EditorTheme::accent(), 0.07).name(QColor::HexArgb)
                     : EditorTheme::raised().name(QColor::HexArgb),
                 isSelected
                     ? EditorTheme::withOpacity(EditorTheme::accent(), 0.3).name(QColor::HexArgb)
                     : QStringLiteral("transparent")));
}

// Text can be dropped from other programs too, so it must parse as an id and belong to a fragment
// in the list before the model is called. A row dropped on itself passes these checks and reaches
// the model with both ids equal.
bool SegmentRowView::handleDrop(const QMimeData& data) {
    if (model.isBusy() || !data.hasText())
        return false;
    const std::optional<QUuid> dropped = Uuid::parse(data.text().trimmed());
    if (!dropped)
        return false;
    const bool known = std::any_of(model.segments->begin(), model.segments->end(),
                                   [&](const ClipSegment& s) { return s.id == *dropped; });
    if (!known)
        return false;
    model.moveSegmentOnto(*dropped, id);
    return true;
}

bool SegmentRowView::canMoveUp() const {
    return position > 0 && !model.isBusy();
}

bool SegmentRowView::canMoveDown() const {
    // With 3 fragments the row at position 2 gives 2 + 1 < 3, which is false, so the last row
    // cannot move down. The cast keeps the comparison signed.
    return position + 1 < int(model.segments->size()) && !model.isBusy();
}

// Does not check the range itself: at position 0 it would pass -1, so callers ask canMoveUp first,
// as the context menu does.
void SegmentRowView::moveUp() {
    model.moveSegment(id, position - 1);
}

void SegmentRowView::moveDown() {
    model.moveSegment(id, position + 1);
}

// Any text is accepted while it hovers; whether it names a fragment is decided at the drop, in
// handleDrop.
void SegmentRowView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void SegmentRowView::dropEvent(QDropEvent* event) {
    if (handleDrop(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// The menu is built anew for each request, so both entries take their enabled state from the
// current position and busy state.
void SegmentRowView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* up = menu.addAction(QStringLiteral("Выше"), this, &SegmentRowView::moveUp);
    up->setEnabled(canMoveUp());
    QAction* down = menu.addAction(QStringLiteral("Ниже"), this, &SegmentRowView::moveDown);
    down->setEnabled(canMoveDown());
    menu.exec(event->globalPos());
}

// The tooltip holds the full range only when the label had to cut it. Setting the text here does
// not cause another resize, because the label's horizontal size policy ignores its contents.
void SegmentRowView::showRange() {
    const QString shown =
        range->fontMetrics().elidedText(rangeText, Qt::ElideRight, range->width());
    range->setText(shown);
    range->setToolTip(shown == rangeText ? QString() : rangeText);
}

bool SegmentRowView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == range && event->type() == QEvent::Resize)
        showRange();
    if (watched == handle && event->type() == QEvent::MouseButtonPress && !model.isBusy()) {
        // The drag object takes ownership of the payload, and Qt disposes of the drag itself. exec
        // returns only when the drag has ended, so the drop on another row is handled before this
        // line is left.
        auto* drag = new QDrag(handle);
        auto* payload = new QMimeData;
        payload->setText(Uuid::text(id));
        drag->setMimeData(payload);
        drag->exec(Qt::MoveAction);
        // The press is consumed here, as the drag has already used it up. The resize case above
        // falls through instead, so the label still handles its own event.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace morvane
