/*
 * Starts the program: names the application, reads the command line as raw bytes, and either hands
 * the files to a running instance or builds the updater, editor and window and enters the event
 * loop. The objects live on main()'s stack, so they last until exec() returns.
 */
#include "app/InterfaceLanguage.h"
#include "app/LaunchArguments.h"
#include "app/MorvaneApp.h"
#include "app/SingleInstance.h"
#include "app/UpdateChannelMenu.h"
#include "app/UpdateController.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "speech/editing/SpeechRuntimeEditing.h"
#include "tools/ByteNamedFile.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Morvane"));
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Тромбалка"));
    QApplication::setDesktopFileName(QStringLiteral("morvane"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("morvane")));
    morvane::InterfaceLanguage::install();

    // File names are taken as the system passed them: they need not be valid UTF-8.
    QList<QByteArray> arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QByteArray(argv[index]));
    const morvane::LaunchArguments launch =
        morvane::LaunchArguments::read(arguments, QFile::encodeName(QDir::currentPath()));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Видео или проект, который нужно открыть."),
                                 QStringLiteral("[--] [FILE]"));
    // process() ends the program itself for the help option or an unknown one, so such a call
    // never reaches the running instance.
    parser.process(launch.options);

    // A program already running takes the files and this one ends.
    morvane::SingleInstance instance;
    // Comes before the costly editor is built. Only a program that found no one to take its files
    // goes on to listen for later ones.
    if (instance.handOver(launch.files))
        return 0;
    instance.listen();

    // Declared before app, which holds a pointer to updates: locals are destroyed in reverse
    // order, so app goes first.
    morvane::UpdateController updateController;
    morvane::UpdateChannelMenu updates(updateController);
    morvane::EditorViewModel::Options options;
    options.components = morvane::standardEditorComponents();
    auto editor = std::make_unique<morvane::EditorViewModel>(std::move(options));
    // The program looks for an installed speech runtime once it shows its window.
    editor->componentRegistry().get<morvane::SpeechRuntimeEditing>().discoversAtLaunch = true;
    morvane::MorvaneApp app(std::move(editor), &updates);
    QStringList files;
    for (const QByteArray& file : launch.files)
        files.append(morvane::ByteNamedFile::commandLineFile(file));
    app.launch(files, &instance);
    return QApplication::exec();
}
