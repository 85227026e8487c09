#include "app/MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Morvane"));
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Тромбалка"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Видео или проект, который нужно открыть."));
    parser.process(application);

    morvane::MainWindow window;
    window.show();
    if (!parser.positionalArguments().isEmpty())
        window.openMedia(parser.positionalArguments().constFirst());
    return QApplication::exec();
}
