/*
 * Parses the window's command line with QCommandLineParser into plain fields. The caller runs
 * parse() first, then text() or error() for the terminal, or applyTo() to give a MainWindow its
 * settings and file. applyTo() only uses the fields that parse() has filled.
 */
#include "WindowCommandLine.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "MainWindow.h"

WindowCommandLine::WindowCommandLine()
    : workDirOption_(QStringLiteral("work-dir"),
                     QStringLiteral("Folder in which work folders (caches) and logs are made "
                                    "(default: $XDG_CACHE_HOME/orvane, else ~/.cache/orvane)."),
                     QStringLiteral("DIR")),
      traceOption_(QStringLiteral("trace"), QStringLiteral("Print the engine's trace to standard error.")),
      helpOption_(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and end.")),
      versionOption_(QStringList{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version and end."))
{
    parser_.setApplicationDescription(
        QStringLiteral("Orvane: opens Veeam backup containers (.vbk, .vib) read-only in a window."));
    // Adding the help and version options as ordinary options leaves text() free to choose which
    // text is printed.
    parser_.addOption(workDirOption_);
    parser_.addOption(traceOption_);
    parser_.addOption(helpOption_);
    parser_.addOption(versionOption_);
    parser_.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A backup file to open."), QStringLiteral("[FILE]"));
}

bool WindowCommandLine::parse(const QStringList& arguments)
{
    // An unknown option or a missing value for --work-dir ends here, with the parser's own error
    // text.
    if (!parser_.parse(arguments)) {
        error_ = parser_.errorText();
        return false;
    }
    helpAsked_ = parser_.isSet(helpOption_);
    versionAsked_ = parser_.isSet(versionOption_);
    trace_ = parser_.isSet(traceOption_);
    workDir_ = parser_.value(workDirOption_);
    const QStringList files = parser_.positionalArguments();
    // Two file arguments, such as "a.vbk b.vib", are refused instead of one being ignored.
    if (files.size() > 1) {
        error_ = QStringLiteral("One FILE at most can be opened.");
        return false;
    }
    // Empty when no FILE was given.
    file_ = files.value(0);
    return true;
}

QString WindowCommandLine::text() const
{
    // When both --version and --help are asked for, the version is printed.
    if (versionAsked_)
        return QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n');
    return parser_.helpText();
}

void WindowCommandLine::applyTo(MainWindow& window) const
{
    // An empty work-dir leaves the window's default location in place.
    if (!workDir_.isEmpty())
        window.setWorkRoot(workDir_);
    if (trace_)
        window.setTrace(true);
    // Work folders are named by the path: the same file gets the same one from anywhere.
    if (!file_.isEmpty())
        window.openPath(QFileInfo(file_).absoluteFilePath());
}
