#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QLineEdit;

namespace morvane {

// The small window in which the user types an exact cursor timecode: a title, the field
// ("ЧЧ:ММ:СС.мс"), "Перейти", and under them the orange message after a refused value, or else
// `note` (none when empty).
class CursorTimecodePopover : public QFrame {
    Q_OBJECT
public:
    CursorTimecodePopover(const QString& title, const QString& time, const QString& note = {},
                          QWidget* parent = nullptr);

    // Called with the typed text on Return or "Перейти"; true closes the window, false shows
    // the message and keeps it open.
    std::function<bool(const QString& text)> onGo;

    QLineEdit& field() { return *timeField; }
    bool showsInvalidMessage() const;
    // The note under the field as shown; empty when hidden.
    QString shownNote() const;
    void go();

private:
    QLineEdit* timeField;
    QLabel* message;
    QLabel* noteLabel;
};

} // namespace morvane
