#pragma once

#include <QString>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace morvane {

// A titled group whose content folds away: an arrow toggle with the title above a content area
// that shows only while the group is expanded. The owner fills `contentLayout()`. The group
// keeps its own expanded state: the state given at construction holds until the user toggles
// (or the owner calls `setExpanded`). Assistive tools read "Развернуто" or "Свернуто" as the
// toggle's value. A title longer than the group's width wraps onto more lines of the toggle.
class DisclosureGroup : public QWidget {
    Q_OBJECT

public:
    DisclosureGroup(const QString& title, bool expanded, QWidget* parent = nullptr);

    bool isExpanded() const { return expandedState; }
    void setExpanded(bool expanded);

    QToolButton& toggle() { return *arrow; }
    QWidget& content() { return *area; }
    QVBoxLayout& contentLayout() { return *column; }

signals:
    void expandedChanged(bool expanded);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Breaks the title into the toggle's lines, each as wide as the group allows.
    void wrapTitle();

    QString title;
    bool expandedState;
    QToolButton* arrow;
    QWidget* area;
    QVBoxLayout* column;
};

} // namespace morvane
