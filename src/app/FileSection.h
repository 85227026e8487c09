#pragma once

#include "core/InspectorSection.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace morvane {

class EditorViewModel;
class RangeSection;

// The file section of the sidebar: open and save, the entries into the separate tools, the
// switch of the source's own sound, the collapsible range controls, the project's name and the
// default save folder. Entries whose command no feature offers yet are left out.
class FileSection : public QWidget {
    Q_OBJECT
public:
    FileSection(EditorViewModel& model, QWidget* parent = nullptr);

    void refresh();

    // The disclosure group of the range controls.
    bool isRangeExpanded() const { return rangeExpanded; }
    void setRangeExpanded(bool expanded);
    // Whether the sidebar has a section with this raw value (for "Настройки звука…").
    std::function<bool(InspectorSection)> hasSection;

    RangeSection& range() { return *rangeControls; }

private:
    EditorViewModel& model;
    bool rangeExpanded = false;
    QPushButton* saveButton;
    QWidget* sourceControls;
    QCheckBox* originalSound;
    QPushButton* audioSettings;
    QToolButton* rangeToggle;
    RangeSection* rangeControls;
    QLabel* projectName;
    QWidget* folderRow;
    QLabel* folderName;
    QToolButton* folderMenu;
    QPushButton* folderLink;
    QPushButton* machineSetup;
};

} // namespace morvane
