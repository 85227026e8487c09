#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace morvane {

class EditorViewModel;
class SegmentListView;
class SegmentedPicker;

// The fragments page of the inspector: the list in export order with its rows (SegmentListView),
// the choice between separate files and one joined clip with the joined options, and "Добавить
// фрагмент". Keeps no state of its own: it follows the model and calls its commands.
class SegmentsSection : public QWidget {
    Q_OBJECT
public:
    explicit SegmentsSection(EditorViewModel& model, QWidget* parent = nullptr);

    // "Заменить оригинал на таймлайне" is shown once the main-track editing offers its command.
    void setReplaceBaseAction(std::function<void()> action);
    void refresh();

    SegmentListView& list() { return *rows; }
    QPushButton& addButton() { return *add; }
    SegmentedPicker& modePicker() { return *mode; }
    QCheckBox& levelLoudness() { return *normalize; }
    QLabel& joinedDetail() { return *detail; }
    QLabel& joinedDuration() { return *duration; }

private:
    // The joined export's detail and duration, read again when the document changes.
    void refreshJoinedReadiness();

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
    SegmentListView* rows;
    QPushButton* add;
};

} // namespace morvane
