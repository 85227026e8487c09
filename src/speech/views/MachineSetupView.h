#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace morvane {

class EditorViewModel;
class SpeechRuntimeEditing;

// The window in which the user prepares this computer for the editor: whether FFmpeg and
// FFprobe (from the system's packages), the speech runtime and the model are present, where
// each comes from, the check, the installation of what is missing with its stage, progress and
// error, and the stop and close buttons. It keeps
// no state: everything comes from the editor's set-up state and every button calls one of its
// commands. Escape and closing do nothing while an installation runs; closing during a check
// abandons the check.
class MachineSetupView : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 540;

    MachineSetupView(EditorViewModel& model, SpeechRuntimeEditing& speech,
                     QWidget* parent = nullptr);

    void refresh();
    void reject() override;

    // One row of the component card: its symbol, title, detail and, while the component is
    // missing, where it comes from.
    struct Row {
        QLabel* symbol;
        QLabel* title;
        QLabel* detail;
        QLabel* source;
    };
    const Row& mediaRow() const { return rows[0]; }
    const Row& runtimeRow() const { return rows[1]; }
    const Row& modelRow() const { return rows[2]; }
    // What to do when the video tools are missing and nothing here can install them.
    QWidget& packagesNote() { return *packagesBox; }
    QLabel& internetNote() { return *internetText; }
    QProgressBar& spinner() { return *busy; }
    QLabel& stateSymbol() { return *stateIcon; }
    QLabel& stateText() { return *stage; }
    QProgressBar& progressBar() { return *progress; }
    QScrollArea& errorBox() { return *errorArea; }
    QLabel& errorText() { return *error; }
    QPushButton& recheckButton() { return *recheck; }
    QPushButton& stopButton() { return *stop; }
    QPushButton& closeButton() { return *closing; }
    QPushButton& primaryButton() { return *primary; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Row makeRow(QWidget* card);
    void showRow(const Row& row, const QString& detail, const QString& source, bool ready);

    EditorViewModel& model;
    SpeechRuntimeEditing& speech;
    Row rows[3];
    QWidget* packagesBox;
    QLabel* internetText;
    QProgressBar* busy;
    QLabel* stateIcon;
    QLabel* stage;
    QProgressBar* progress;
    QScrollArea* errorArea;
    QLabel* error;
    QPushButton* recheck;
    QPushButton* stop;
    QPushButton* closing;
    QPushButton* primary;
};

} // namespace morvane
