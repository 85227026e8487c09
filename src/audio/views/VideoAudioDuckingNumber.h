#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace morvane {

// The compact number of the ducking card: a 43-pixel text field with the value as a whole
// number ("%.0f") and its unit beside it. Typing applies every readable number ("," or "." as
// the decimal separator) that lies inside the range and differs from the value; the first one
// opens the field's adjustment. On Return the number is clamped into the range and applied
// when it differs; Return, focus loss, disabling and hiding close the adjustment and show the
// value again. A value given from outside shows at once unless the field has the focus.
// Object name of the text field: "videoAudio.number".
class VideoAudioDuckingNumber : public QWidget {
    Q_OBJECT
public:
    VideoAudioDuckingNumber(double lower, double upper, const QString& suffix,
                            QWidget* parent = nullptr);

    void setValue(double value);
    // The field's title and accessible name.
    void setLabel(const QString& label);
    QLineEdit& field() { return *edit; }
    // Ends typing as losing the focus does: the field drops the focus, shows the value and
    // closes an open adjustment.
    void endEntry();

    // The text as a number: "," read as ".", nothing for other text or a number that is not
    // finite.
    static std::optional<double> parse(QString text);

    std::function<void(double)> onChange;
    std::function<void(bool)> onEditingChanged;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString formatted() const;
    void edited(const QString& text);
    void submit();
    void apply(double number);
    // Shows the value and closes an open adjustment.
    void finishTyping();

    double lower;
    double upper;
    double value = 0;
    bool editingNumber = false;
    QLineEdit* edit;
    QLabel* unit;
};

} // namespace morvane
