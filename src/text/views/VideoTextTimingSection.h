#pragma once

#include "core/VideoTextEnterAnimation.h"

#include <QUuid>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace morvane {

class EditorViewModel;
class ScrubbableTimeField;
class VideoTextEditing;
struct VideoTextOverlay;

// The timing part of the text inspector for the selected text: the entry and exit animation
// menus, a hint on the chosen animations with "Проверить" (plays the text from its start), and
// the start and end fields. It keeps no document state: refresh() shows a stored text, and every
// choice looks the text up by id when it acts, so a text that is gone is left alone. A menu
// choice is one undo step; a drag of a time field is one gesture through onEditingChanged.
//
// Object names: "timing.enter", "timing.exit" (menus "timing.enterMenu", "timing.exitMenu"),
// "timing.hint" with "timing.hintText" and "timing.check", "timing.start", "timing.end".
class VideoTextTimingSection : public QWidget {
    Q_OBJECT
public:
    VideoTextTimingSection(EditorViewModel& model, VideoTextEditing& texts,
                           QWidget* parent = nullptr);
    ~VideoTextTimingSection() override;

    void refresh(const VideoTextOverlay& text);

    // The hint for a pair of animations; empty when both are none.
    static QString hint(VideoTextEnterAnimation enter, VideoTextEnterAnimation exit);

    QToolButton& enterMenuButton() { return *enter; }
    QToolButton& exitMenuButton() { return *exit; }
    ScrubbableTimeField& startField() { return *start; }
    ScrubbableTimeField& endField() { return *end; }

    // A time field's gesture begins (true) or ends (false).
    std::function<void(bool)> onEditingChanged;
    // "Проверить" is pressed: the host ends any text entry first.
    std::function<void()> onFinishEntry;

private:
    QToolButton* animationMenu(const QString& title, const QString& accessibility, bool exitSide);
    void refreshMenu(QToolButton* button, VideoTextEnterAnimation current);
    void write(bool exitSide, VideoTextEnterAnimation animation);
    void check();

    EditorViewModel& model;
    VideoTextEditing& texts;
    QUuid shownID;
    double shownStart = 0;
    double shownEnd = 0;
    QToolButton* enter;
    QToolButton* exit;
    QWidget* hintRow;
    QLabel* hintText;
    QPushButton* checkButton;
    ScrubbableTimeField* start;
    ScrubbableTimeField* end;
};

} // namespace morvane
