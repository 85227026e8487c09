#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QLineEdit;

namespace morvane {

// The small window in which the user types an exact cursor timecode: a title, the field
// ("ЧЧ:ММ:СС.мс"), "Перейти", and the orange message after a refused value.
class CursorTimecodePopover : public QFrame {
    Q_OBJECT
public:
    CursorTimecodePopover(const QString& title, const QString& time, QWidget* parent = nullptr);

    // Called with the typed text on Return or "Перейти"; true closes the window, false shows
    // the message and keeps it open.
    std::function<bool(const QString& text)> onGo;

    QLineEdit& field() { return *timeField; }
    bool showsInvalidMessage() const;
    void go();

private:
    QLineEdit* timeField;
    QLabel* message;
};

} // namespace morvane
