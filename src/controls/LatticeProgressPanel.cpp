/*
 * Shows the progress of an analysis in three forms at once: lattice, bar and percentage. Each
 * setter stores its value and calls `refresh`, which updates the children and decides whether the
 * timer runs. The timer only repaints the lattice; which cell is running follows from the wall
 * clock, so no animation counter is kept.
 */
#include "controls/LatticeProgressPanel.h"

#include "controls/EditorTheme.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace morvane {

namespace {

constexpr int cellCount = 25;

// The 37 × 37 lattice, drawn from the panel's progress and the current tick.
class Lattice : public QWidget {
public:
    // Both references are bound to the panel's fields, so the lattice sees new values without a
    // setter. They must refer to objects that live as long as the lattice paints.
    Lattice(const double& progress, const bool& reduceMotion, QWidget* parent)
        : QWidget(parent), progress(progress), reduceMotion(reduceMotion) {
        // Five cells of 5 pixels at a pitch of 8 need 4 × 8 + 5 = 37.
        setFixedSize(37, 37);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double p = LatticeProgressPanel::clampedProgress(progress);
        // Read once per paint, so that all cells are judged by the same tick.
        const std::int64_t tick = LatticeProgressPanel::currentTick();
        for (int i = 0; i < cellCount; ++i) {
            QPainterPath cell;
            // Cells run row by row: cell 7 is column 2 of row 1, at (16, 8).
            cell.addRoundedRect(QRectF(8 * (i % 5), 8 * (i / 5), 5, 5), 1, 1);
            painter.fillPath(cell, EditorTheme::withOpacity(EditorTheme::accent(),
                                                            LatticeProgressPanel::cellOpacity(
                                                                i, p, tick, reduceMotion)));
        }
    }

private:
    const double& progress;
    const bool& reduceMotion;
};

} // namespace

LatticeProgressPanel::LatticeProgressPanel(const QString& title, double progress,
                                           std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), onCancel(std::move(onCancel)), title(title), progress(progress) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);
    // `this->` matters: plain `progress` is the constructor's parameter, and a reference to it
    // would dangle once the constructor returns.
    lattice = new Lattice(this->progress, reduceMotion, this);
    lattice->setAccessibleName(QString());
    layout->addWidget(lattice, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(7);
    titleLabel = new QLabel(this);
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(11);
    titleFont.setWeight(QFont::Medium);
    titleLabel->setFont(titleFont);
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);

    bar = new QProgressBar(this);
    // Steps of a tenth of a percent, finer than the whole percent in the label.
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    column->addWidget(bar);

    auto* row = new QHBoxLayout;
    percentLabel = new QLabel(this);
    QFont rowFont = percentLabel->font();
    rowFont.setPixelSize(10);
    percentLabel->setFont(rowFont);
    QPalette secondary = percentLabel->palette();
    secondary.setColor(QPalette::WindowText, EditorTheme::secondary());
    percentLabel->setPalette(secondary);
    row->addWidget(percentLabel);
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setFont(rowFont);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Reads the public field at the time of the click, so a callback assigned later is the one
        // called; an empty one does nothing.
        if (this->onCancel) {
            this->onCancel();
        }
    });
    row->addWidget(cancel);
    column->addLayout(row);
    layout->addLayout(column, 1);

    setAccessibleName(QStringLiteral("Выполняется анализ"));
    timer = new QTimer(this);
    // A little shorter than a tick of 1/6 s (about 167 ms), so the repaints keep up with the
    // running cell.
    timer->setInterval(160);
    connect(timer, &QTimer::timeout, lattice, qOverload<>(&QWidget::update));
    refresh();
}

void LatticeProgressPanel::setTitle(const QString& newTitle) {
    title = newTitle;
    refresh();
}

void LatticeProgressPanel::setProgress(double newProgress) {
    progress = newProgress;
    refresh();
}

void LatticeProgressPanel::setReduceMotion(bool reduce) {
    reduceMotion = reduce;
    refresh();
}

double LatticeProgressPanel::clampedProgress(double value) {
    // NaN fails every comparison, so without its own test it would be returned unchanged and reach
    // the conversions to int.
    if (std::isnan(value) || value < 0) {
        return 0;
    }
    return value > 1 ? 1 : value;
}

QString LatticeProgressPanel::percentText(double value) {
    // The cast cuts instead of rounding: 0.999 gives 99, and 100 appears only at the full
    // progress.
    return QString::number(int(clampedProgress(value) * 100)) + QStringLiteral(" %");
}

double LatticeProgressPanel::cellOpacity(int index, double p, std::int64_t tick,
                                         bool reduceMotion) {
    // A cell fills once its whole share is reached: at p = 0.5 cells 0…11 are filled, as 12/25 =
    // 0.48 fits and 13/25 = 0.52 does not. This test comes first, so the running cell is not seen
    // while it crosses filled cells: tick 30 falls on cell 5 and shows nothing, tick 40 lights
    // cell 15.
    if (double(index + 1) / cellCount <= p) {
        return 0.95;
    }
    if (!reduceMotion && index == tick % cellCount) {
        return 0.65;
    }
    return 0.16;
}

std::int64_t LatticeProgressPanel::currentTick() {
    // 978307200 s: 1 January 2001 in Unix time.
    const double seconds = double(QDateTime::currentMSecsSinceEpoch()) / 1000 - 978307200.0;
    return std::int64_t(seconds * 6);
}

void LatticeProgressPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(background, EditorTheme::withOpacity(EditorTheme::accent(), 0.06));
}

void LatticeProgressPanel::refresh() {
    const double p = clampedProgress(progress);
    titleLabel->setText(title);
    // Rounded, unlike the label: 0.9996 fills the bar while the text still says 99.
    bar->setValue(int(std::lround(p * 1000)));
    percentLabel->setText(percentText(progress));
    runAnimation();
    lattice->update();
}

void LatticeProgressPanel::runAnimation() {
    if (reduceMotion || !isVisible()) {
        timer->stop();
    } else if (!timer->isActive()) {
        timer->start();
    }
}

void LatticeProgressPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The panel already counts as visible here, so this starts the timer that the constructor's
    // `refresh` left stopped.
    runAnimation();
}

void LatticeProgressPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    runAnimation();
}

} // namespace morvane
