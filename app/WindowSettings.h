#pragma once
// The program's settings file (~/.config/orvane/orvane.conf): what the window
// remembers between runs (recent files, folders of the file dialogs, window
// layout) and the few choices a user sets by hand:
//
//   [paths]  workDir=DIR        where work folders and logs go (default: the user's cache folder)
//   [debug]  trace=true         the engine's trace on standard error, as --trace
//   [help]   url=, contactUrl=  the pages "On Line Help" and "Remote Assistance" open

#include <QSettings>
#include <QString>

class WindowSettings : public QSettings {
public:
    static constexpr const char* kWorkDir = "paths/workDir";
    static constexpr const char* kTrace = "debug/trace";
    static constexpr const char* kHelpUrl = "help/url";
    static constexpr const char* kContactUrl = "help/contactUrl";
    static constexpr const char* kOpenFolder = "dialogs/openFolder";
    static constexpr const char* kSaveFolder = "dialogs/saveFolder";

    WindowSettings();

    // The setting's folder when one is set, else the user's cache folder.
    QString workRoot() const;
    bool traceAsked() const { return value(QLatin1String(kTrace), false).toBool(); }
    // An address setting; empty when none is set.
    QString address(const char* key) const { return value(QLatin1String(key)).toString().trimmed(); }
    // The folder remembered under `key` while it still exists, else
    // `otherwise`, else the folder file dialogs start in.
    QString folder(const char* key, const QString& otherwise = QString()) const;
    // Remembers the folder of `file` under `key`.
    void rememberFolderOf(const char* key, const QString& file);
};
