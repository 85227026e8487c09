#pragma once

#include <QString>
#include <QWidget>

namespace morvane {

// The About window: the application icon, the product name, the version line, one line of
// description and the credits with a link to the project's web page. Its window is named
// "MorvaneAbout", so that the editor's single keys do not run while it has the keyboard.
class EditorAboutView : public QWidget {
    Q_OBJECT
public:
    explicit EditorAboutView(QWidget* parent = nullptr);

    // "Версия " + the short version, and " (" + build + ")" when the build is not empty.
    static QString versionLine(const QString& shortVersion, const QString& build);
};

} // namespace morvane
