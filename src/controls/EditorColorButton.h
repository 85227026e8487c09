#pragma once

#include "core/VideoRGBA.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>

#include <functional>

namespace morvane {

class EditorColorPicker;

// The colour swatch of the inspectors. A click opens the colour picker in a popup beside the
// swatch; every change in it goes to `changed` at once, and the whole visit with changes is one
// `editing(true)` … `editing(false)` bracket. A visit without a change calls only `opening`.
class EditorColorButton : public QAbstractButton {
    Q_OBJECT

public:
    EditorColorButton(const QString& title, const VideoRGBA& value, QWidget* parent = nullptr);
    ~EditorColorButton() override;

    void setValue(const VideoRGBA& value);
    const VideoRGBA& value() const { return current; }
    void setTitle(const QString& title);

    bool isPresented() const { return popup != nullptr; }
    // The open picker, or null.
    EditorColorPicker* picker() const { return openPicker; }
    // Closes the picker, ending the visit.
    void dismiss();

    std::function<void(bool)> editing;
    std::function<void()> opening;
    std::function<void(const VideoRGBA&)> changed;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present();
    void endVisit();

    QString title;
    VideoRGBA current;
    VideoRGBA initial = VideoRGBA::white;
    bool hasEdited = false;
    QPointer<QWidget> popup;
    QPointer<EditorColorPicker> openPicker;
};

} // namespace morvane
