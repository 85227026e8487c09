#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace morvane {

// The name tag of one part of the main track, 18 points high on a dark rounded background:
// the part's name and, on a wide part, its length. It is the part's only hit area on the strip:
// a click selects the part, a double click renames it, the context menu offers its commands.
class TimelineSpanLabel : public QWidget {
    Q_OBJECT
public:
    explicit TimelineSpanLabel(QWidget* parent = nullptr);

    void configure(QString name, std::optional<QString> detail, bool selected);

    std::function<void()> onClick;
    std::function<void()> onDoubleClick;
    std::function<void(QPoint globalPosition)> onMenu;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString name;
    std::optional<QString> detail;
    bool selected = false;
};

} // namespace morvane
