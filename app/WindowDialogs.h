#pragma once
// The questions and file choices a window puts to the user. Tests replace them
// with answers of their own; the program uses the standard dialogs.

#include <QMessageBox>
#include <QString>

class QWidget;

class WindowDialogs {
public:
    virtual ~WindowDialogs() = default;

    // An empty string when the user cancels. `filter` as QFileDialog takes it ("Name (*.a *.b);;All files (*)").
    virtual QString openFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
    virtual QString saveFile(QWidget* parent, const QString& caption, const QString& folder);
    virtual QString chooseFolder(QWidget* parent, const QString& caption, const QString& folder);
    // A range of block numbers within [0, last]; false when the user cancels.
    virtual bool askBlockRange(QWidget* parent, const QString& title, quint64 last, quint64& first, quint64& end);
    // Yes and No buttons; closing the box counts as No.
    virtual QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text);
    virtual void inform(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

    // The folder file dialogs start in: USERPROFILE, else HOME.
    static QString startFolder();

    // The dialogs as the window uses them: they start in the folder the user
    // last opened from (or saved into) and remember the folder chosen; a save
    // offers `suggestedName` (made safe for a file name) in that folder. An
    // opening that has no folder to remember starts in the current folder.
    QString openFileRemembered(QWidget* parent, const QString& caption, const QString& filter);
    QString saveFileAs(QWidget* parent, const QString& caption, const QString& suggestedName);
    QString chooseSaveFolder(QWidget* parent, const QString& caption);
    // A folder to open, from where files were last opened; its parent is remembered as that place.
    QString openFolderRemembered(QWidget* parent, const QString& caption);
    // `name` with characters no file name may hold replaced; empty gives "unnamed".
    static QString SafeFileName(const QString& name);
};
