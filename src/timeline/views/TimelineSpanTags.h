#pragma once

#include "timeline/views/PlacedPicture.h"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// The name tags of the main track's parts, 18 points high on dark rounded backgrounds, each
// with the part's name and, on a wide part, its length. One widget draws them all (a track
// may hold thousands of parts) and takes the pointer only over the tags, so clicks elsewhere
// reach the strip beneath: a click selects the tag's part, a double click renames it, the
// context menu offers its commands. Later tags lie over earlier ones. Each wide tag's drawing is
// kept as a picture while its look stays (moving keeps it), so that a repaint of a part (the
// cursor passing over it) copies instead of laying out its text again.
class TimelineSpanTags : public QWidget {
    Q_OBJECT
public:
    struct Tag {
        QRectF rect;
        QString name;
        std::optional<QString> detail;
        bool selected = false;
        QString toolTip;
        bool operator==(const Tag&) const = default;
    };

    explicit TimelineSpanTags(QWidget* parent = nullptr);

    void setTags(std::vector<Tag> tags);
    const std::vector<Tag>& tags() const { return shown; }
    // The topmost tag under a point, if any.
    std::optional<std::size_t> tagAt(QPointF point) const;

    std::function<void(std::size_t index)> onClick;
    std::function<void(std::size_t index)> onDoubleClick;
    std::function<void(std::size_t index, QPoint globalPosition)> onMenu;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::vector<Tag> shown;
    // The kept pictures of the wide tags, by index.
    std::vector<PlacedPicture> drawn;
};

} // namespace morvane
