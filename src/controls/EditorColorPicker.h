#pragma once

#include "controls/EditorColorValue.h"

#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace morvane {

class FilledValueControl;
class HueSaturationWheelView;

// The colour picker of the colour button: a hue and saturation wheel, brightness and opacity
// inputs, sixteen palette swatches, a hexadecimal field and "Готово". Every change goes to
// `changed` at once; `done` asks the owner to close the picker (also on Escape).
class EditorColorPicker : public QWidget {
    Q_OBJECT

public:
    EditorColorPicker(const QString& title, const VideoRGBA& initial,
                      std::function<void(const VideoRGBA&)> changed, std::function<void()> done,
                      QWidget* parent = nullptr);

    // The colour of the current hue, saturation, brightness and opacity.
    VideoRGBA color() const;
    EditorColorValue::HSV hsv() const { return {hue, saturation, brightness}; }
    double opacity() const { return alpha; }
    QString hexDraft() const { return draft; }
    bool invalidHex() const { return invalid; }

    HueSaturationWheelView& wheel() { return *wheelView; }
    FilledValueControl& brightnessControl() { return *brightnessInput; }
    FilledValueControl& opacityControl() { return *opacityInput; }
    QLineEdit& hexField() { return *hexInput; }
    QAbstractButton& paletteButton(int index);
    QPushButton& doneButton() { return *doneInput; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void publish();
    void accept(const VideoRGBA& color);
    void commitHex();
    void finish();
    void showState();

    std::function<void(const VideoRGBA&)> changed;
    std::function<void()> done;
    double hue = 0;
    double saturation = 0;
    double brightness = 0;
    double alpha = 1;
    QString draft;
    bool invalid = false;
    bool hexDirty = false;

    QWidget* preview;
    HueSaturationWheelView* wheelView;
    FilledValueControl* brightnessInput;
    FilledValueControl* opacityInput;
    std::vector<QAbstractButton*> swatches;
    QLineEdit* hexInput;
    QLabel* invalidMessage;
    QPushButton* doneInput;
};

} // namespace morvane
