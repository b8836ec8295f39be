#pragma once
// The window's command line: orvane [--work-dir DIR] [--trace] [FILE].
// Parsing needs no display, so --help, --version and mistakes are answered
// on a terminal without one.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class MainWindow;

class WindowCommandLine {
public:
    WindowCommandLine();

    // False when the arguments are wrong: error() says why.
    bool parse(const QStringList& arguments);
    // --help or --version was asked for: the program prints text() and ends.
    bool asksForTextOnly() const { return helpAsked_ || versionAsked_; }
    // The help or version text (needs a QCoreApplication for the program's name).
    QString text() const;
    QString error() const { return error_; }

    QString file() const { return file_; }
    QString workDir() const { return workDir_; }
    bool trace() const { return trace_; }
    // Gives `window` the work folder location and the trace asked for, then
    // opens the FILE named.
    void applyTo(MainWindow& window) const;

private:
    QCommandLineParser parser_;
    QCommandLineOption workDirOption_;
    QCommandLineOption traceOption_;
    QCommandLineOption helpOption_;
    QCommandLineOption versionOption_;
    QString error_;
    QString file_;
    QString workDir_;
    bool trace_ = false;
    bool helpAsked_ = false;
    bool versionAsked_ = false;
};
