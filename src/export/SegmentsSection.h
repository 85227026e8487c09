#pragma once

#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
class SegmentRowView;
class SegmentedPicker;

// The fragments page of the inspector: the list in export order with its rows, the choice
// between separate files and one joined clip with the joined options, and "Добавить фрагмент".
// Keeps no state of its own: it follows the model and calls its commands.
class SegmentsSection : public QWidget {
    Q_OBJECT
public:
    explicit SegmentsSection(EditorViewModel& model, QWidget* parent = nullptr);

    // "Заменить оригинал на таймлайне" is shown once the main-track editing offers its command.
    void setReplaceBaseAction(std::function<void()> action);
    void refresh();

    SegmentRowView* row(const QUuid& id) const;
    QPushButton& addButton() { return *add; }
    SegmentedPicker& modePicker() { return *mode; }
    QCheckBox& levelLoudness() { return *normalize; }
    QLabel& joinedDetail() { return *detail; }
    QLabel& joinedDuration() { return *duration; }

private:
    EditorViewModel& model;
    std::function<void()> replaceBase;
    QLabel* count;
    QPushButton* replace;
    QLabel* emptyHint;
    SegmentedPicker* mode;
    QCheckBox* normalize;
    QLabel* detail;
    QWidget* durationRow;
    QLabel* duration;
    QLabel* reorderHint;
    QVBoxLayout* rowsColumn;
    QPushButton* add;
    std::map<QUuid, SegmentRowView*> rows;
};

} // namespace morvane
