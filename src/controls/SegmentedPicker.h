#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;

namespace morvane {

// A row of exclusive segments, one per title; the mode pickers of the fragments and export
// pages. Reports a choice made by the user through `onChoose`; setCurrent() changes nothing
// else.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(QStringList titles, std::function<void(int index)> onChoose,
                    QWidget* parent = nullptr);
    void setCurrent(int index);
    int current() const;
    QPushButton& segment(int index) { return *buttons.at(std::size_t(index)); }

private:
    std::vector<QPushButton*> buttons;
};

} // namespace morvane
