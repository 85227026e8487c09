#pragma once

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QMenu;
class QToolButton;

namespace morvane {

class EditorViewModel;
class ScrubbableTimeField;

// The range controls of the file section: IN and OUT as time fields, the length of the range,
// audio-only export, the source audio track, snapping to keyframes and the reset. Reads the
// model on every refresh and calls its commands.
class RangeSection : public QWidget {
    Q_OBJECT
public:
    RangeSection(EditorViewModel& model, QWidget* parent = nullptr);

    void refresh();

    ScrubbableTimeField& inField() { return *inTime; }
    ScrubbableTimeField& outField() { return *outTime; }

private:
    EditorViewModel& model;
    ScrubbableTimeField* inTime;
    ScrubbableTimeField* outTime;
    QLabel* length;
    QCheckBox* audioOnly;
    QToolButton* trackMenu;
    QCheckBox* snap;
    QToolButton* reset;
};

} // namespace morvane
