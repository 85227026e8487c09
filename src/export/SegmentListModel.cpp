/*
 * Presents the editor's segments as a flat Qt list, working from its own snapshot instead of the
 * live data. Beside the snapshot it keeps one computed shape per row, with badges and the export
 * issue, and the editor state that rows depend on. refresh() compares all this with the live model
 * and emits a reset, row changes or a layout change, depending on what differs. The snapshot and
 * the shapes must keep the same length and order, since a row number indexes both.
 */
#include "export/SegmentListModel.h"

#include "document/ClipSegment.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "reframe/VerticalReframe.h"

#include <algorithm>

namespace morvane {

SegmentListModel::SegmentListModel(EditorViewModel& model, QObject* parent)
    : QAbstractListModel(parent), model(model) {
    shown = model.segments;
    current = context();
    reshape();
}

// A valid parent is a row, and rows of a flat list have no children.
int SegmentListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown.size());
}

QVariant SegmentListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return segment(index.row()).name;
    return {};
}

Qt::ItemFlags SegmentListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || current.busy)
        return Qt::NoItemFlags;
    // Rows are not selectable for the view; the selected segment is tracked by its id in the
    // context.
    return Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

// The row must lie between 0 and rowCount() - 1; it is not checked here.
const ClipSegment& SegmentListModel::segment(int row) const {
    return shown[std::size_t(row)];
}

const SegmentListModel::RowShape& SegmentListModel::shape(int row) const {
    return shapes[std::size_t(row)];
}

int SegmentListModel::row(const QUuid& id) const {
    const auto found = std::find_if(shown.begin(), shown.end(),
                                    [&](const ClipSegment& segment) { return segment.id == id; });
    return found == shown.end() ? -1 : int(found - shown.begin());
}

SegmentListModel::Context SegmentListModel::context() const {
    return {model.selectedSegmentID.get(), model.isBusy(), model.selectedAudioTrack().has_value()};
}

SegmentListModel::RowShape SegmentListModel::shapeOf(const ClipSegment& segment) const {
    RowShape shape;
    // An audio-only segment gets neither reframe badge, and a reframed one gets exactly one of the
    // two.
    const bool vertical = segment.verticalReframe && !segment.audioOnly;
    shape.trackingBadge = vertical && !segment.verticalReframe->stackedLayout;
    shape.halvesBadge = vertical && segment.verticalReframe->stackedLayout.has_value();
    shape.subtitlesBadge = segment.subtitles.has_value();
    shape.issue = model.exporting().segmentExportIssue(segment);
    return shape;
}

void SegmentListModel::reshape() {
    shapes.clear();
    shapes.reserve(shown.size());
    for (const ClipSegment& segment : shown)
        shapes.push_back(shapeOf(segment));
}

void SegmentListModel::refresh() {
    const CowVector<ClipSegment>& segments = model.segments.get();
    const Context now = context();
    if (!segments.sharesStorageWith(shown)) {
        // Rows count as the same when the ids match in the same order, so swapping two segments
        // leads to a reset.
        const bool sameRows =
            segments.size() == shown.size() &&
            std::equal(segments.begin(), segments.end(), shown.begin(),
                       [](const ClipSegment& a, const ClipSegment& b) { return a.id == b.id; });
        if (!sameRows) {
            beginResetModel();
            shown = segments;
            current = now;
            reshape();
            endResetModel();
            return;
        }
        // The snapshot is replaced before any signal goes out, so a view that asks for data in
        // response reads the new segments; the old copy serves only to find the changed rows.
        const CowVector<ClipSegment> previous = std::exchange(shown, segments);
        bool reshaped = false;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] == previous[i])
                continue;
            RowShape changed = shapeOf(shown[i]);
            reshaped = reshaped || !(changed == shapes[i]);
            shapes[i] = std::move(changed);
            const QModelIndex changedRow = index(int(i));
            emit dataChanged(changedRow, changedRow);
        }
        if (reshaped) {
            // The rows keep their places, so no persistent index needs moving between these two
            // signals; they make views lay the rows out again.
            emit layoutAboutToBeChanged();
            emit layoutChanged();
        }
    }
    if (!(now == current)) {
        // The readiness texts are read again with the state they depend on; another selected
        // row only repaints.
        const bool rereads = now.busy != current.busy || now.hasAudioTrack != current.hasAudioTrack;
        current = now;
        if (rereads) {
            // reshape() begins by clearing the vector, so it can refill the one just moved from.
            std::vector<RowShape> previous = std::move(shapes);
            reshape();
            if (previous != shapes) {
                emit layoutAboutToBeChanged();
                emit layoutChanged();
            }
        }
        // Both the old and the new selected row need repainting, so the whole range is reported.
        // An empty list has no valid first or last index to send.
        if (!shown.empty())
            emit dataChanged(index(0), index(rowCount() - 1));
    }
}

} // namespace morvane
