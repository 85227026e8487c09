#pragma once

#include <QWidget>

class QLabel;
class QToolButton;
class QPushButton;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
class FilledValueControl;
class IconValueControl;

// What the window shows instead of the editor layout during full-screen playback: the preview
// area on top and one dark panel below it with the position slider and a row of transport
// controls. It holds no state: every control reads the model and calls one of its commands.
class FullScreenPlaybackView : public QWidget {
    Q_OBJECT
public:
    explicit FullScreenPlaybackView(EditorViewModel& model, QWidget* parent = nullptr);

    // Puts the preview area at the top of the view (the window moves it back on leaving).
    void setPreview(QWidget* preview);
    QToolButton* reverseButton() const { return reverse; }
    QToolButton* playButton() const { return play; }
    QPushButton* exitButton() const { return exit; }
    QLabel* timeLabel() const { return time; }

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QToolButton* controlButton(const QString& symbol, const QString& help,
                               std::function<void()> action);

    EditorViewModel& model;
    QVBoxLayout* column;
    FilledValueControl* position;
    QToolButton* reverse;
    QToolButton* play;
    QLabel* time;
    QToolButton* mute;
    IconValueControl* volumeControl;
    QPushButton* exit;
};

} // namespace morvane
