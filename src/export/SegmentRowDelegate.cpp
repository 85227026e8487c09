/*
 * Lays out, paints and hit-tests one fragment's row, and opens its name editor. One function,
 * geometry(), computes the rectangles from the row's position, its width and its RowShape; sizes,
 * painting, part lookup, tooltips and the editor's place come from it, so they agree as long as
 * they get the same width and shape. Row content is read from SegmentListModel, and a model of
 * another type yields no painting, size or editor. Clicks are not handled here: the view asks
 * partAt() and acts.
 */
#include "export/SegmentRowDelegate.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "document/ClipSegment.h"
#include "editor/EditorViewModel.h"
#include "export/SegmentNameField.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// The gap below each card, the card's padding and the spacings of its columns and lines.
constexpr int gap = 8;
constexpr int padding = 10;
constexpr int columnSpacing = 9;
constexpr int lineSpacing = 7;
constexpr int handleWidth = 14;
constexpr int handleHeight = 22;
constexpr int playSize = 24;
constexpr int removeSize = 20;
constexpr int nameHeight = 24;
constexpr int pencilSize = 16;
constexpr int rangeHeight = 14;
constexpr int badgeHeight = 16;
constexpr int checkHeight = 18;

// Null for an index of another model or an invalid index; callers check before use.
const SegmentListModel* listOf(const QModelIndex& index) {
    return qobject_cast<const SegmentListModel*>(index.model());
}

// QRect::center() rounds down for even sizes, and adding 1 gives the true middle: a box at x 10 of
// width 14 has center 16, and 17 is 10 + 7. The pixmap is measured in logical pixels, so a
// high-resolution image is still centered.
void drawSymbol(QPainter* painter, const QString& symbol, const QRect& box, double size,
                const QColor& color) {
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QPixmap image = SymbolIcons::pixmap(symbol, QSizeF(size, size), color, ratio);
    const QSizeF shown = image.deviceIndependentSize();
    painter->drawPixmap(QPointF(box.center().x() + 1 - shown.width() / 2,
                                box.center().y() + 1 - shown.height() / 2),
                        image);
}

} // namespace

// The rectangles of one row, in the coordinates of the row rectangle passed in. Badges and issue
// stay null when the shape has none. The height includes the gap below the card, which the card
// itself does not.
struct SegmentRowDelegate::Geometry {
    QRect card;
    QRect handle;
    QRect number;
    QRect play;
    QRect name;
    QRect pencil;
    QRect range;
    QRect badges[2];
    QRect audioOnly;
    QRect issue;
    QRect remove;
    int height = 0;
};

SegmentRowDelegate::SegmentRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), nameFont(ExportViewStyle::font(12, QFont::Medium)),
      smallFont(ExportViewStyle::font(10)), monospaced(ExportViewStyle::monospacedFont(9)) {}

// Wraps like the drawing in paint(), with the same font, so the reserved height fits the text. The
// rectangle is very tall so that only the width limits it, and a width below 1 is raised to 1.
int SegmentRowDelegate::issueHeight(const QString& text, int width) const {
    return QFontMetrics(smallFont)
        .boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, text)
        .height();
}

// Only the row's left, top and width count, never its height, which lets sizeHint() pass a height
// of 0. For a row at 0,0 of width 300, left and top are 10 and right is 299 - 10 = 289, because
// QRect::right() is the last pixel inside.
SegmentRowDelegate::Geometry
SegmentRowDelegate::geometry(const QRect& row, const SegmentListModel::RowShape& shape) const {
    Geometry g;
    const int left = row.left() + padding;
    const int top = row.top() + padding;
    const int right = row.right() - padding;
    g.handle = QRect(left, top, handleWidth, handleHeight);
    // Six pixels wider than the handle on both sides, so the number stays centered under it with
    // room for more digits.
    g.number = QRect(left - 6, top + handleHeight, handleWidth + 12, 12);
    // The + 1 makes the button end on the last inner pixel: at width 300 it covers 270 to 289.
    g.remove = QRect(right - removeSize + 1, top, removeSize, removeSize);
    // At width 300 this is 10 + 14 + 9 + 24 + 9 = 66, the left edge shared by the name and the
    // lines below it.
    const int detailsLeft = left + handleWidth + columnSpacing + playSize + columnSpacing;
    // The name line stops before the pencil and the delete button; the lines below it reach the
    // card's padding.
    const int nameLineWidth = std::max(g.remove.left() - columnSpacing - detailsLeft, 1);
    const int detailsWidth = std::max(right + 1 - detailsLeft, 1);
    int y = top;
    g.name = QRect(detailsLeft, y, std::max(nameLineWidth - pencilSize - 6, 1), nameHeight);
    g.pencil = QRect(detailsLeft + nameLineWidth - pencilSize, y + (nameHeight - pencilSize) / 2,
                     pencilSize, pencilSize);
    y += nameHeight + lineSpacing;
    g.range = QRect(detailsLeft, y, detailsWidth, rangeHeight);
    y += rangeHeight + lineSpacing;
    int badges = 0;
    // The two 9:16 badges share one slot, so at most one of them may be set for a row. Slots fill
    // without holes, in the order in which paint() takes them.
    for (bool shown : {shape.trackingBadge || shape.halvesBadge, shape.subtitlesBadge}) {
        if (!shown)
            continue;
        g.badges[badges++] = QRect(detailsLeft, y, detailsWidth, badgeHeight);
        y += badgeHeight + lineSpacing;
    }
    // The box and its label, as far as the label reaches.
    const int checkWidth =
        QFontMetrics(smallFont).horizontalAdvance(QStringLiteral("Только звук")) + 28;
    g.audioOnly = QRect(detailsLeft, y, std::min(checkWidth, detailsWidth), checkHeight);
    y += checkHeight;
    // The issue comes last, as its height depends on the wrapping; bottom() + 1 turns its last
    // pixel into the next free one.
    if (shape.issue) {
        y += lineSpacing;
        g.issue = QRect(detailsLeft, y, detailsWidth, issueHeight(*shape.issue, detailsWidth));
        y = g.issue.bottom() + 1;
    }
    // Without badges or issue the checkbox ends at 80 and the number at 44, so the card is 80 + 10
    // = 90 tall; one badge adds 16 + 7 = 23.
    const int bottom = std::max(y, g.number.bottom() + 1) + padding;
    g.card = QRect(row.left(), row.top(), row.width(), bottom - row.top());
    // Placed last because it is centered on the finished card: at height 90 the center is 44 and
    // the top 33, leaving 33 pixels above and below.
    g.play = QRect(left + handleWidth + columnSpacing, g.card.center().y() - playSize / 2 + 1,
                   playSize, playSize);
    // The row is taller than its card by the gap: 98 for a card of 90.
    g.height = g.card.height() + gap;
    return g;
}

QRect SegmentRowDelegate::partRect(Part part, const QRect& row,
                                   const SegmentListModel::RowShape& shape) const {
    const Geometry g = geometry(row, shape);
    switch (part) {
    case Part::none:
        return {};
    case Part::handle:
        return g.handle;
    case Part::play:
        return g.play;
    case Part::name:
        return g.name;
    case Part::pencil:
        return g.pencil;
    case Part::audioOnly:
        return g.audioOnly;
    case Part::remove:
        return g.remove;
    }
    return {};
}

// The first rectangle containing the point wins. The handle's target includes the row number below
// it, so it is larger than what partRect() returns for the handle. Points on the range, badges or
// issue text give none.
SegmentRowDelegate::Part SegmentRowDelegate::partAt(const QPoint& point, const QRect& row,
                                                    const SegmentListModel::RowShape& shape) const {
    const Geometry g = geometry(row, shape);
    const std::pair<Part, QRect> parts[] = {
        {Part::handle, g.handle.united(g.number)},
        {Part::play, g.play},
        {Part::name, g.name},
        {Part::pencil, g.pencil},
        {Part::audioOnly, g.audioOnly},
        {Part::remove, g.remove},
    };
    for (const auto& [part, rect] : parts)
        if (rect.contains(point))
            return part;
    return Part::none;
}

// Audio only needs some sound: a selected audio track or an own clip that intersects the
// fragment's range. A fragment that is already audio only can be changed without either, so it can
// always be switched back.
bool SegmentRowDelegate::canChangeAudioOnly(const EditorViewModel& model,
                                            const ClipSegment& segment) {
    const bool hasOwnSound = std::any_of(
        segment.audioClips.begin(), segment.audioClips.end(),
        [&](const VideoAudioClip& clip) { return clip.intersects(segment.start, segment.end); });
    return model.selectedAudioTrack().has_value() || segment.audioOnly || hasOwnSound;
}

// Draws from the list's stored shape, the same one sizeHint() measured. The painter is shared
// between rows, so its state is saved first and restored at the end.
void SegmentRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const SegmentListModel* list = listOf(index);
    if (!list)
        return;
    const ClipSegment& segment = list->segment(index.row());
    const SegmentListModel::RowShape& shape = list->shape(index.row());
    const EditorViewModel& model = list->editor();
    const Geometry g = geometry(option.rect, shape);
    const bool selected = model.selectedSegmentID.get() == segment.id;
    const bool enabled = option.state.testFlag(QStyle::State_Enabled);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The enabled state comes from the item's flags; the opacity fades all that follows, including
    // the card.
    if (!enabled)
        painter->setOpacity(0.45);
    QPainterPath card;
    // Half a pixel inward puts the one-pixel outline on whole pixels and inside the card.
    card.addRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->fillPath(card, selected ? EditorTheme::withOpacity(EditorTheme::accent(), 0.07)
                                     : EditorTheme::raised());
    if (selected)
        painter->strokePath(card, QPen(EditorTheme::withOpacity(EditorTheme::accent(), 0.3), 1));

    drawSymbol(painter, QStringLiteral("line.3.horizontal"), g.handle, 12,
               EditorTheme::secondary());
    painter->setFont(monospaced);
    painter->setPen(EditorTheme::secondary());
    painter->drawText(g.number, Qt::AlignCenter, QString::number(index.row() + 1));
    drawSymbol(painter,
               selected ? QStringLiteral("play.circle.fill") : QStringLiteral("play.circle"),
               g.play, 18, selected ? EditorTheme::accent() : EditorTheme::secondary());

    // The name is left out while its editor lies over it, so the two texts do not show through
    // each other. An empty name is drawn as the placeholder the editor also shows.
    if (!option.state.testFlag(QStyle::State_Editing)) {
        painter->setFont(nameFont);
        painter->setPen(EditorTheme::primary());
        const QString name =
            segment.name.isEmpty() ? QStringLiteral("Название фрагмента") : segment.name;
        painter->drawText(
            g.name.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, g.name.width() - 2));
    }
    drawSymbol(painter, QStringLiteral("pencil"), g.pencil, 11, EditorTheme::accent());
    painter->setFont(monospaced);
    painter->setPen(EditorTheme::secondary());
    painter->drawText(g.range, Qt::AlignLeft | Qt::AlignVCenter,
                      TimecodeFormatter::string(segment.start, true) + QStringLiteral(" → ") +
                          TimecodeFormatter::string(segment.end, true));

    int badge = 0;
    // Takes the next slot on each call, so the calls below must keep the order of geometry().
    const auto drawBadge = [&](const QString& symbol, const QString& text) {
        const QRect box = g.badges[badge++];
        drawSymbol(painter, symbol, QRect(box.left(), box.top(), 12, box.height()), 12,
                   EditorTheme::accent());
        painter->setFont(smallFont);
        painter->setPen(EditorTheme::accent());
        painter->drawText(box.adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    if (shape.trackingBadge)
        drawBadge(QStringLiteral("person.crop.rectangle"), QStringLiteral("9:16 · отслеживание"));
    if (shape.halvesBadge)
        drawBadge(QStringLiteral("rectangle.split.1x2"), QStringLiteral("9:16 · две половины"));
    if (shape.subtitlesBadge)
        drawBadge(QStringLiteral("captions.bubble"), QStringLiteral("Субтитры"));

    // The style draws the checkbox into the rectangle that partAt() tests. The label must stay the
    // text measured in geometry(), in the same font, or it could be cut off.
    QStyleOptionButton check;
    check.rect = g.audioOnly;
    check.text = QStringLiteral("Только звук");
    check.fontMetrics = QFontMetrics(smallFont);
    check.palette = option.palette;
    check.state = segment.audioOnly ? QStyle::State_On : QStyle::State_Off;
    // The checkbox can be disabled in an enabled row, when the fragment has no sound to keep.
    if (enabled && canChangeAudioOnly(model, segment))
        check.state |= QStyle::State_Enabled;
    painter->setFont(smallFont);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_CheckBox, &check, painter, option.widget);

    if (shape.issue) {
        painter->setFont(smallFont);
        painter->setPen(ExportViewStyle::warning());
        painter->drawText(g.issue, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *shape.issue);
    }
    drawSymbol(painter, QStringLiteral("xmark"), g.remove, 10, EditorTheme::secondary());
    painter->restore();
}

// Uses the viewport's width because the issue text wraps to it; the option's width serves only
// when the widget is not an item view. The height is the card plus its gap.
QSize SegmentRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const SegmentListModel* list = listOf(index);
    if (!list)
        return {};
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    return {width, geometry(QRect(0, 0, width, 0), list->shape(index.row())).height};
}

// Returning null opens no editor. The field gets the fragment's id instead of the row, so it keeps
// naming the same fragment when rows move.
QWidget* SegmentRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const {
    const SegmentListModel* list = listOf(index);
    if (!list)
        return nullptr;
    const ClipSegment& segment = list->segment(index.row());
    auto* field = new SegmentNameField(list->editor(), segment.id, segment.name, parent);
    field->setFont(nameFont);
    return field;
}

// The view calls this when the editor opens and when the row's data changes, which is how undo and
// redo reach an open field.
void SegmentRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const SegmentListModel* list = listOf(index);
    if (auto* field = qobject_cast<SegmentNameField*>(editor); field && list)
        field->setSegmentName(list->segment(index.row()).name);
}

// Empty because the field stores the name while the user types; the default would write the text
// to the model a second time.
void SegmentRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

void SegmentRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
    if (const SegmentListModel* list = listOf(index))
        editor->setGeometry(geometry(option.rect, list->shape(index.row())).name);
}

// Only tooltips are handled here, other help events go to the base class. Parts without a tip,
// such as the checkbox, hide a tip left from a neighboring part.
bool SegmentRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    const SegmentListModel* list = listOf(index);
    if (!list || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString tip;
    switch (partAt(event->pos(), option.rect, list->shape(index.row()))) {
    case Part::handle:
        tip = QStringLiteral("Перетащить фрагмент");
        break;
    case Part::play:
        tip = QStringLiteral("Выбрать и просмотреть фрагмент");
        break;
    case Part::name:
    case Part::pencil:
        tip = QStringLiteral("Имя сохраняется при вводе и используется для файла при экспорте.");
        break;
    case Part::remove:
        tip = QStringLiteral("Удалить фрагмент");
        break;
    case Part::audioOnly:
    case Part::none:
        break;
    }
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return false;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

} // namespace morvane
