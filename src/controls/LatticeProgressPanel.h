#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QTimer;

namespace morvane {

// The panel shown while a long analysis runs: a lattice of 25 squares that fills with the
// progress (one running cell walks through it while reduce-motion is off), the title, a
// progress bar, the percentage and "Отмена". It holds no state of its own: the owner passes the
// progress on every update and decides what "Отмена" does. The running cell walks only while the
// panel is on screen.
class LatticeProgressPanel : public QWidget {
    Q_OBJECT

public:
    LatticeProgressPanel(const QString& title, double progress, std::function<void()> onCancel,
                         QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setProgress(double progress);
    // Linux has no system reduce-motion setting: off unless a caller turns it on.
    void setReduceMotion(bool reduce);

    // The progress limited to 0…1; not a number counts as 0.
    static double clampedProgress(double progress);
    // The whole percent of a progress followed by " %", e.g. "42 %".
    static QString percentText(double progress);
    // Opacity of cell i (0…24) for the clamped progress p at animation tick `tick`.
    static double cellOpacity(int index, double p, std::int64_t tick, bool reduceMotion);
    // Six ticks per second since 1 January 2001 (UTC), cut toward zero.
    static std::int64_t currentTick();

    std::function<void()> onCancel;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void runAnimation();

    QString title;
    double progress;
    bool reduceMotion = false;
    QWidget* lattice;
    QLabel* titleLabel;
    QProgressBar* bar;
    QLabel* percentLabel;
    QTimer* timer;
};

} // namespace morvane
