#pragma once

#include "platform/CowVector.h"

#include <QAbstractListModel>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace morvane {

struct ClipSegment;

class EditorViewModel;

// The fragment list as an item model of the fragments page: one row per fragment, in list order.
// It follows the editor on each of its changes: a list of the same fragments in the same order
// changes only the rows that differ, any other list resets the rows; a change of what every row
// shows of the editor (the selected fragment, the busy state, a chosen audio stream) repaints
// them. Each row keeps what decides its height (its badges and its readiness text), so that laying
// out many rows costs no more than reading them.
class SegmentListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // What a row shows beyond its fragment's own fields, and what sizes it.
    struct RowShape {
        // "9:16 · отслеживание" or "9:16 · две половины": a 9:16 plan of a fragment with video.
        bool trackingBadge = false;
        bool halvesBadge = false;
        bool subtitlesBadge = false;
        // Why the fragment cannot be exported.
        std::optional<QString> issue;
        bool operator==(const RowShape&) const = default;
    };

    explicit SegmentListModel(EditorViewModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // The fragment's name for display and accessibility.
    QVariant data(const QModelIndex& index, int role) const override;
    // Rows are enabled unless the editor is busy, and their name can be edited.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const ClipSegment& segment(int row) const;
    const RowShape& shape(int row) const;
    // The row of a fragment; -1 when the list has none with this identity.
    int row(const QUuid& id) const;
    EditorViewModel& editor() const { return model; }

    // Takes the editor's current fragment list and row context.
    void refresh();

private:
    // What every row shows of the editor beyond its own fragment.
    struct Context {
        std::optional<QUuid> selected;
        bool busy = false;
        bool hasAudioTrack = false;
        bool operator==(const Context&) const = default;
    };

    Context context() const;
    RowShape shapeOf(const ClipSegment& segment) const;
    void reshape();

    EditorViewModel& model;
    CowVector<ClipSegment> shown;
    std::vector<RowShape> shapes;
    Context current;
};

} // namespace morvane
