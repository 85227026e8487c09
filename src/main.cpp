#include "app/MorvaneApp.h"
#include "app/SingleInstance.h"
#include "app/UpdateChannelMenu.h"
#include "app/UpdateController.h"
#include "editor/EditorViewModel.h"
#include "tools/ByteNamedFile.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Morvane"));
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Тромбалка"));
    QApplication::setDesktopFileName(QStringLiteral("morvane"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("morvane")));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Видео или проект, который нужно открыть."));
    parser.process(application);
    QStringList files;
    for (const QString& file : parser.positionalArguments())
        files.append(morvane::ByteNamedFile::commandLineFile(file));

    // A program already running takes the files and this one ends.
    morvane::SingleInstance instance;
    if (instance.handOver(files))
        return 0;
    instance.listen();

    morvane::UpdateController updateController;
    morvane::UpdateChannelMenu updates(updateController);
    morvane::MorvaneApp app(std::make_unique<morvane::EditorViewModel>(), &updates);
    app.launch(files, &instance);
    return QApplication::exec();
}
