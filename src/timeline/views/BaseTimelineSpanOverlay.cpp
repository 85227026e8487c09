/*
 * Lays the parts of the main track out as tags and grips in strip coordinates and turns clicks,
 * drags and menu choices into track commands. refresh() rebuilds the list of slices from the
 * model, and the callbacks work on that list until the next refresh, finding a part by tag index
 * or by the selected id. A trim drag runs through begin, trim and end: the first freezes the span
 * and the duration, and the other two do nothing without them. Some commands act on the selection
 * rather than on an id, so select() has to come before them.
 */
#include "timeline/views/BaseTimelineSpanOverlay.h"

#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "timeline/editing/BaseMediaImportEditing.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "timeline/views/SpanRenamePopover.h"
#include "timeline/views/TimelineGeometry.h"
#include "timeline/views/TimelineLabelGeometry.h"
#include "timeline/views/TimelineSpanTags.h"
#include "timeline/views/TimelineTrimGrip.h"

#include <QMenu>
#include <QWidget>

#include <algorithm>

namespace morvane {

using TimelineGeometry::filmstripHeight;

BaseTimelineSpanOverlay::BaseTimelineSpanOverlay(EditorViewModel& editor,
                                                 BaseMediaImportEditing& importsComponent,
                                                 QWidget& parent)
    : QObject(&parent), model(editor), imports(importsComponent), strip(parent),
      nameTags(new TimelineSpanTags(&parent)), leading(new TimelineTrimGrip(true, &parent)),
      trailing(new TimelineTrimGrip(false, &parent)) {
    // A tag reports its position in the list from the last refresh(). The bounds checks here and
    // below ignore an index that has outlived that list.
    nameTags->onClick = [this](std::size_t index) {
        if (index < shown.size())
            select(shown[index].spanID);
    };
    nameTags->onDoubleClick = [this](std::size_t index) {
        if (index < shown.size())
            startRenaming(shown[index]);
    };
    nameTags->onMenu = [this](std::size_t index, QPoint at) {
        if (index >= shown.size())
            return;
        QMenu* menu = partMenu(shown[index]);
        // exec() runs a nested event loop, during which refresh() may replace `shown`; the menu's
        // actions therefore hold their own copies of the slice or its id. deleteLater() postpones
        // the deletion until control is back in the event loop.
        menu->exec(at);
        menu->deleteLater();
    };
    for (TimelineTrimGrip* grip : {leading, trailing}) {
        // Captured by value below, so each grip's callbacks remember which end of the part they
        // move.
        const bool start = grip == leading;
        grip->hide();
        grip->onClick = [this] {
            if (auto slice = selectedSlice())
                select(slice->spanID);
        };
        grip->onBegin = [this, start] { beginTrim(start); };
        grip->onDrag = [this, start](double translation) { trim(start, translation); };
        grip->onEnd = [this] { endTrim(); };
        grip->onMenu = [this](QPoint at) {
            if (auto slice = selectedSlice()) {
                QMenu* menu = partMenu(*slice);
                menu->exec(at);
                menu->deleteLater();
            }
        };
    }
}

std::optional<QString> BaseTimelineSpanOverlay::detail(const BaseTimelineSlice& slice,
                                                       double partWidth) {
    // The limit is exclusive: a part exactly 130 wide shows no length.
    if (partWidth > 130)
        return TimecodeFormatter::string(slice.duration());
    return std::nullopt;
}

void BaseTimelineSpanOverlay::refresh(double stripWidth, bool showsWaveform) {
    width = stripWidth;
    shown = model.baseTimeline->has_value() ? model.baseTimeline.get()->slices()
                                            : std::vector<BaseTimelineSlice>{};
    // The lower bound keeps the divisions below defined when the duration is zero.
    const double scale = std::max(model.duration(), 0.001);
    const std::optional<QUuid> selected = model.selectedTimelineID(TimelineSelection::Kind::base);
    std::vector<TimelineSpanTags::Tag> tags;
    tags.reserve(shown.size());
    // Tags are added in the order of `shown`, one per slice, because the tag callbacks use the
    // tag's index to look up the slice.
    for (const BaseTimelineSlice& slice : shown) {
        // Display time maps linearly to the strip: with a width of 1000 and a duration of 20, a
        // slice from 5 to 10 gets x0 = 250 and w = 250. Its tag starts at 255 and is fitted to
        // 240, which leaves a margin of 5 on either side.
        const double x0 = width * slice.displayStart / scale;
        const double w = width * slice.displayEnd / scale - x0;
        const auto length = detail(slice, w);
        const QString name = slice.displayName();
        const double tagWidth = TimelineLabelGeometry::width(name, length, w - 10, QFont::DemiBold);
        tags.push_back({QRectF(x0 + 5, 2, tagWidth, 18), name, length, selected == slice.spanID,
                        QStringLiteral("%1 · %2. Двойной щелчок — переименовать. Delete — "
                                       "удалить со сдвигом соседних.")
                            .arg(name, TimecodeFormatter::string(slice.duration()))});
    }
    nameTags->setGeometry(strip.rect());
    nameTags->setTags(std::move(tags));
    const auto slice = selectedSlice();
    const double gripHeight = showsWaveform ? 20 : 33;
    // With a waveform, the centre lies half the grip's height of 20 plus 1 above the filmstrip's
    // lower edge, so the grip ends 1 short of it. Without one, the grip of 33 is centred on the
    // filmstrip.
    const double centreY = showsWaveform ? filmstripHeight - 10 - 1 : filmstripHeight / 2;
    for (TimelineTrimGrip* grip : {leading, trailing}) {
        grip->setVisible(slice.has_value());
        grip->setCompact(showsWaveform);
        if (!slice)
            continue;
        const double edge =
            width * (grip == leading ? slice->displayStart : slice->displayEnd) / scale;
        // The grip is 18 wide, hence the 9 to the left of its centre. toAlignedRect() rounds
        // outwards to whole coordinates, so the widget may come out slightly larger.
        const double centre = TimelineGeometry::gripCentre(edge, width);
        grip->setGeometry(
            QRectF(centre - 9, centreY - gripHeight / 2, 18, gripHeight).toAlignedRect());
    }
}

// Searches the slices of the last refresh(), so a selected part that is not among them gives none.
// The result is a copy and stays valid when `shown` is rebuilt.
std::optional<BaseTimelineSlice> BaseTimelineSpanOverlay::selectedSlice() const {
    const std::optional<QUuid> selected = model.selectedTimelineID(TimelineSelection::Kind::base);
    for (const BaseTimelineSlice& slice : shown)
        if (selected == slice.spanID)
            return slice;
    return std::nullopt;
}

void BaseTimelineSpanOverlay::select(const QUuid& id) {
    model.baseTrack().selectBaseSpan(id);
    if (focusSelection)
        focusSelection();
}

void BaseTimelineSpanOverlay::beginTrim(bool) {
    const auto slice = selectedSlice();
    if (!slice || !model.baseTimeline->has_value())
        return;
    // The slice only identifies the part; the source range that trim() starts from is taken from
    // the span with the same id.
    for (const BaseTimelineSpan& span : model.baseTimeline.get()->spans)
        if (span.id == slice->spanID)
            gestureSpan = span;
    if (!gestureSpan)
        return;
    gestureDuration = model.duration();
    // Selects by the copied span, then opens the gesture. The track records its undo step at that
    // point, so no trim step may come earlier.
    select(gestureSpan->id);
    model.baseTrack().beginBaseTimelineAdjustment(gestureSpan->id);
}

void BaseTimelineSpanOverlay::trim(bool start, double translation) {
    if (!gestureSpan || !gestureDuration)
        return;
    // The drag distance becomes time at the scale frozen by beginTrim(), since trimming can change
    // the duration while the drag runs. With a duration of 20 and a width of 1000, a translation
    // of 50 gives 1: the start grip moves sourceStart by 1 and leaves sourceEnd, and the end grip
    // does the reverse. The delta is added to the frozen range, not to the previous step, and is
    // passed on without clamping.
    const double delta = *gestureDuration * translation / std::max(width, 1.0);
    model.baseTrack().trimBaseSpan(gestureSpan->id, gestureSpan->sourceStart + (start ? delta : 0),
                                   gestureSpan->sourceEnd + (start ? 0 : delta), start);
}

void BaseTimelineSpanOverlay::endTrim() {
    if (!gestureSpan)
        return;
    // Cleared before the track is told, so a further end without a new begin returns above and
    // closes nothing twice.
    gestureSpan.reset();
    gestureDuration.reset();
    model.baseTrack().endBaseTimelineAdjustment();
}

QMenu* BaseTimelineSpanOverlay::partMenu(const BaseTimelineSlice& slice) {
    auto* menu = new QMenu(&strip);
    // Read once while the menu is built; the enabled states do not follow later changes while it
    // is open.
    const bool busy = model.isBusy();
    const QUuid id = slice.spanID;
    QAction* rename =
        menu->addAction(QStringLiteral("Переименовать…"), [this, slice] { startRenaming(slice); });
    rename->setEnabled(!busy);
    // The editor refuses these itself while it is busy.
    menu->addAction(QStringLiteral("Вставить перед частью…"),
                    [this, at = slice.displayStart] { imports.importBaseMedia(at, std::nullopt); });
    menu->addAction(QStringLiteral("Заменить видеоряд части…"), [this, id] {
        // The replacement takes no id and works on the selected part, so the part of this menu is
        // selected first.
        select(id);
        imports.replaceSelectedBaseMedia();
    });
    menu->addSeparator();
    QAction* left = menu->addAction(QStringLiteral("Переместить влево"),
                                    [this, id] { model.baseTrack().moveBaseSpan(id, -1); });
    left->setEnabled(slice.spanIndex > 0 && !busy);
    const int count =
        model.baseTimeline->has_value() ? int(model.baseTimeline.get()->spans.size()) : 0;
    QAction* right = menu->addAction(QStringLiteral("Переместить вправо"),
                                     [this, id] { model.baseTrack().moveBaseSpan(id, 1); });
    // The last part cannot move right: with 3 spans and index 2, 2 + 1 < 3 is false. Without a
    // track the count is 0 and the action is disabled as well.
    right->setEnabled(slice.spanIndex + 1 < count && !busy);
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Удалить часть со сдвигом"), [this, id] {
        // removeSelectedBaseSpan() also goes by the selection; without this line it could remove a
        // different part.
        select(id);
        model.baseTrack().removeSelectedBaseSpan();
    });
    remove->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("trash"), {14, 14}, Qt::red)));
    remove->setEnabled(!busy);
    return menu;
}

void BaseTimelineSpanOverlay::startRenaming(const BaseTimelineSlice& slice) {
    if (model.isBusy())
        return;
    select(slice.spanID);
    // At most one rename window stays open. The QPointer turns null when the window is destroyed,
    // so a window that is already gone is not touched.
    if (popover)
        popover->close();
    popover = new SpanRenamePopover(slice.name.value_or(QString()), slice.displayName(), &strip);
    // Only the id is kept for the commit, so the name goes to the span with that id even if the
    // slices were rebuilt in the meantime.
    const QUuid id = slice.spanID;
    popover->onCommit = [this, id](const QString& name) {
        model.baseTrack().renameBaseSpan(id, name);
    };
    // Puts the window at the strip's left edge, just below the filmstrip, in screen coordinates.
    popover->move(strip.mapToGlobal(QPoint(0, int(filmstripHeight))));
    popover->show();
}

} // namespace morvane
