#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace morvane {

// The join window's list area: 210 pixels high on the window background inside a rounded frame
// with a dashed border, showing either the placeholder or the rows in a vertical scroll area. It
// takes drags that carry URLs: the border turns to the accent colour while one hovers, and a drop
// hands the URLs, in drop order, to `onDrop`, which accepts or refuses it.
class VideoMergeFileList : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 210;

    VideoMergeFileList(std::function<bool()> accepting,
                       std::function<bool(const QList<QUrl>&)> onDrop, QWidget* parent = nullptr);

    // Shows the placeholder (no rows) or the rows.
    void showRows(bool rows);
    QWidget& placeholder() { return *empty; }
    QScrollArea& scroller() { return *scroll; }
    // The column the rows go into, with their spacing and padding.
    QVBoxLayout& rowColumn() { return *column; }
    // A drag with URLs hovers over the list.
    bool isTargeted() const { return targeted; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool value);

    std::function<bool()> accepting;
    std::function<bool(const QList<QUrl>&)> onDrop;
    QStackedLayout* pages;
    QWidget* empty;
    QScrollArea* scroll;
    QVBoxLayout* column;
    bool targeted = false;
};

} // namespace morvane
