#pragma once

#include <QWidget>

namespace morvane {

class EditorCommandRegistry;

// The settings window: one page, the reference of keyboard shortcuts under "Горячие клавиши"
// (the help lines of the registered commands).
// Its window is named "NSPreferences", so that the editor's single keys do not run while it has
// the keyboard.
class EditorSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit EditorSettingsView(const EditorCommandRegistry& commands, QWidget* parent = nullptr);
};

} // namespace morvane
