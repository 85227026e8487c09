#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;

namespace morvane {

// A row of exclusive segments, one per title; the mode pickers of the fragments and export
// pages. Reports a choice made by the user through `onChoose` (a click, the arrow keys or an
// assistive tool's toggle of a segment); setCurrent() shows a choice and reports nothing.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(QStringList titles, std::function<void(int index)> onChoose,
                    QWidget* parent = nullptr);
    void setCurrent(int index);
    int current() const;
    QPushButton& segment(int index) { return *buttons.at(std::size_t(index)); }

    // The segments stand side by side, each as wide as its title needs and more, while the picker
    // is as wide as all their titles need, and one above the other when it is narrower, so that
    // every title is shown whole.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The width the segments need side by side.
    int rowWidth() const;

    std::vector<QPushButton*> buttons;
};

} // namespace morvane
