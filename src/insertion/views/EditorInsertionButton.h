#pragma once

#include "editor/EditorInsertionLocation.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace morvane {

class InsertionMenuEditing;

class EditorViewModel;

// The round "+" that opens the insertion menu: on the tool rail (location rail) a button, on
// the timeline cursor (location timeline) the cursor's handle, whose click opens the menu and
// whose drag moves the cursor. While its menu is open the surface draws the "+" in its place
// and the button hides ("covered"); it shows again 230 ms after the menu closed (at once when
// motion is reduced). The surface finds the buttons by their location to place the menu.
class EditorInsertionButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int diameter = 32;
    // A press that moves less than this far is a click.
    static constexpr double dragDistance = 3;

    EditorInsertionButton(EditorViewModel& model, InsertionMenuEditing& insertion,
                          EditorInsertionLocation location, QWidget* parent = nullptr);

    EditorInsertionLocation location() const { return where; }
    // The timeline's content width in points and the time the cursor shows (timeline only);
    // the time is the accessible description once playback no longer moves it.
    void setTimeline(double width, double time);
    bool isCovered() const { return covered; }
    bool isOpen() const;
    // Opens or closes the menu, as a click, Space, Return or an assistive press does; nothing
    // while disabled.
    void activate();

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The press of a drag on the timeline: where, at which time, on which timeline.
    struct Press {
        double x;
        double time;
        double duration;
        double width;
    };

    void toggle();
    void cancelGesture();

    EditorViewModel& model;
    InsertionMenuEditing& insertion;
    EditorInsertionLocation where;
    double timelineWidth = 0;
    double timelineTime = 0;
    bool covered = false;
    bool wasOpen = false;
    QTimer uncover;
    std::optional<Press> press;
    bool dragging = false;
    QString identity;
    // The button's drawing, kept for the enabled state and pixel ratio it was made for.
    QPixmap drawing;
    bool drawnEnabled = false;
};

} // namespace morvane
