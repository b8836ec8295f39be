// orvane: the main window.

#include <QApplication>
#include <QIcon>
#include <cstdio>

#include "MainWindow.h"
#include "WindowCommandLine.h"

namespace {

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("orvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    WindowCommandLine commandLine;
    // The command line is parsed before any application object exists, so it decides whether a
    // display is needed at all.
    const bool understood = commandLine.parse(argumentsOf(argc, argv));
    if (!understood || commandLine.asksForTextOnly()) {
        // Answered on the terminal: no display is needed for it.
        QCoreApplication terminal(argc, argv);
        if (!understood) {
            // On a parse error the parser's text follows the error on stderr, and the exit status
            // is 1.
            std::fprintf(stderr, "orvane: %s\n%s", qPrintable(commandLine.error()), qPrintable(commandLine.text()));
            return 1;
        }
        std::fputs(qPrintable(commandLine.text()), stdout);
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":icons/database.png")));
    QApplication::setDesktopFileName(QStringLiteral("orvane"));
    MainWindow window;
    // A restored layout keeps its stored geometry; without one the window starts maximized.
    if (window.restoreLayout())
        window.show();
    else
        window.showMaximized();
    // The command line acts on the window after it is shown and before the event loop runs.
    commandLine.applyTo(window);
    return application.exec();
}
