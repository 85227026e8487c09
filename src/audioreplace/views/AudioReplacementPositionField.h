#pragma once

#include <QLineEdit>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

class QDoubleValidator;

namespace morvane {

// The seconds field of a recording's row: shows a position with exactly three decimals in the
// user's current locale (following its changes) and reads typed text back with the same
// format. Only a number the format reads goes to `onCommit`, on Return or when the field loses
// the keyboard; other text is put back to the shown position.
class AudioReplacementPositionField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int fieldWidth = 115;

    AudioReplacementPositionField(std::function<void(double)> onCommit, QWidget* parent = nullptr);

    // Shows `seconds`; text being typed is replaced.
    void setSeconds(double seconds);
    double seconds() const { return shown; }
    // Hands typed text that reads as a number to `onCommit` and shows the position again.
    void commit();

    // The current locale without group separators: the one format of the field.
    static QLocale format();
    static QString formatted(double seconds, const QLocale& locale = format());
    static std::optional<double> parsed(const QString& text, const QLocale& locale = format());

protected:
    void changeEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void applyLocale();

    std::function<void(double)> onCommit;
    QDoubleValidator* validator;
    double shown = 0;
};

} // namespace morvane
