#pragma once

#include "editor/TimelineThumbnail.h"

#include <QPixmap>
#include <QUuid>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

namespace morvane {

// The passive layers of the main strip, drawn in one pass and transparent to the pointer: the
// thumbnails (unless the waveform shows beneath), the dashed scene boundaries, the shades
// outside IN–OUT, the IN–OUT band, the mark of a lossless export's real start and the outlines
// of the main track's parts.
// Thumbnails are kept as pixmaps scaled to the cell, by id, until the cell size changes.
class MainStripLayers : public QWidget {
    Q_OBJECT
public:
    struct State {
        // None draws the waveform's slot: nothing beneath the shades.
        std::optional<std::vector<TimelineThumbnail>> thumbnails;
        // The x of each dashed line where a scene of the smart layout starts (none for the
        // first scene).
        std::vector<double> sceneBoundaries;
        double inX = 0;
        double outX = 0;
        // The x of the lossless export's real start, when the mark shows.
        std::optional<double> losslessStartX;
        struct Outline {
            double x0 = 0;
            double x1 = 0;
            bool selected = false;
            bool operator==(const Outline&) const = default;
        };
        std::vector<Outline> outlines;
        bool operator==(const State&) const = default;
    };

    explicit MainStripLayers(QWidget* parent = nullptr);

    void setState(State state);
    const State& state() const { return shown; }
    // Scaled thumbnail pixmaps held now (for tests of the cache).
    std::size_t cachedPixmaps() const { return pixmaps.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QPixmap& pixmap(const TimelineThumbnail& thumbnail, QSize cell);

    State shown;
    std::map<QUuid, QPixmap> pixmaps;
    QSize pixmapCell;
};

} // namespace morvane
