#pragma once
// The backups opened last, newest first, kept in the settings file: at most
// kLimit paths, each once; files that are gone are left out when the list is read.

#include <QStringList>

class RecentFiles {
public:
    static constexpr int kLimit = 8;

    // Puts `path` (made absolute) first.
    static void Add(const QString& path);
    // The paths whose files still exist; the stored list forgets the others.
    static QStringList Existing();
    static void Clear();
};
