#pragma once

#include "audioreplace/AudioReplacementFile.h"

#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace morvane {

class AudioReplacementPositionField;
class ElidedLabel;

// One recording of the analysis: its status symbol, its file name (elided in the middle, the
// full path as tooltip) with the remove button, its status text, the position in seconds with
// "Принять позицию" while it cannot be used yet, and its remark. It shows the record it was last
// given and calls the actions; it decides nothing itself.
class AudioReplacementFileRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> remove;
        // A position for the recording, in seconds on the video's time line.
        std::function<void(double)> place;
    };

    AudioReplacementFileRow(Actions actions, QWidget* parent = nullptr);

    void refresh(const AudioReplacementFile& file);

    // "Позиция подтверждена вручную" after a position set by hand, else the status's title.
    static QString statusText(const AudioReplacementFile& file);
    // Silent and unreadable recordings have no position to edit.
    static bool positionEditable(const AudioReplacementFile& file);

    const AudioReplacementFile& file() const { return shown; }
    // The status symbol's name as shown.
    const QString& symbolName() const { return symbol; }
    ElidedLabel& nameLabel() { return *name; }
    QPushButton& removeButton() { return *removing; }
    QLabel& statusLabel() { return *status; }
    QWidget& positionControls() { return *position; }
    AudioReplacementPositionField& positionField() { return *field; }
    QPushButton& acceptButton() { return *accepting; }
    QLabel& issueLabel() { return *issue; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Actions actions;
    AudioReplacementFile shown;
    QString symbol;
    QLabel* symbolLabel;
    ElidedLabel* name;
    QPushButton* removing;
    QLabel* status;
    QWidget* position;
    AudioReplacementPositionField* field;
    QPushButton* accepting;
    QLabel* issue;
};

} // namespace morvane
