#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace morvane {

class AudioExtractionModel;

// The foot of the extraction window: while work runs the export's progress bar, a status row
// with the model's status (and the percentage while exporting) and "Отмена"; otherwise
// "Закрыть" (the window's Escape) and "Сохранить аудио…". Above the buttons the last error in
// orange, and on the left the saved file with "Показать в файловом менеджере", or the coming
// file's type.
class AudioExtractionFooter : public QWidget {
    Q_OBJECT
public:
    AudioExtractionFooter(AudioExtractionModel& model, std::function<void()> onClose,
                          QWidget* parent = nullptr);

    // min(progress, 1) × 100 cut to a whole number; 0 for a negative or undefined progress.
    static int percentage(double progress);

    void refresh();

    QProgressBar& progressBar() { return *bar; }
    QWidget& statusRow() { return *statusBox; }
    QProgressBar& statusSpinner() { return *spinner; }
    QLabel& statusText() { return *status; }
    QLabel& percentText() { return *percent; }
    QLabel& errorText() { return *error; }
    QLabel& savedSymbol() { return *saved; }
    QLabel& savedText() { return *savedName; }
    QPushButton& revealButton() { return *reveal; }
    QLabel& fileText() { return *file; }
    QPushButton& cancelButton() { return *cancel; }
    QPushButton& closeButton() { return *closing; }
    QPushButton& exportButton() { return *save; }

private:
    AudioExtractionModel& model;
    QProgressBar* bar;
    QWidget* statusBox;
    QProgressBar* spinner;
    QLabel* status;
    QLabel* percent;
    QLabel* error;
    QLabel* saved;
    QLabel* savedName;
    QPushButton* reveal;
    QLabel* file;
    QPushButton* cancel;
    QPushButton* closing;
    QPushButton* save;
};

} // namespace morvane
