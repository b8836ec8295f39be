/*
 * Wraps Qt's standard file, folder and message dialogs in virtual methods that tests can override,
 * and builds the folder-remembering dialogs on top of them with WindowSettings. Each remembered
 * call first reads its start folder from the settings, then shows the dialog through the virtual
 * method, then stores the folder of the user's choice. A cancelled choice is an empty string, and
 * it stores nothing.
 */
#include "WindowDialogs.h"

#include <QDir>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QSpinBox>
#include <algorithm>
#include <climits>

#include "WindowSettings.h"

QString WindowDialogs::openFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString WindowDialogs::saveFile(QWidget* parent, const QString& caption, const QString& folder)
{
    return QFileDialog::getSaveFileName(parent, caption, folder);
}

QString WindowDialogs::chooseFolder(QWidget* parent, const QString& caption, const QString& folder)
{
    return QFileDialog::getExistingDirectory(parent, caption, folder);
}

// Block numbers of a stored disk stay far below 2^31 (2 PiB in 1 MiB blocks).
bool WindowDialogs::askBlockRange(QWidget* parent, const QString& title, quint64 last, quint64& first, quint64& end)
{
    // The spin boxes, buttons and layout are children of this stack dialog, so they are deleted
    // with it after their values have been read.
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto* from = new QSpinBox(&dialog);
    auto* to = new QSpinBox(&dialog);
    const int top = int(std::min<quint64>(last, quint64(INT_MAX)));
    from->setRange(0, top);
    to->setRange(0, top);
    // Starting values are clamped to top before the cast to int, so a quint64 above INT_MAX cannot
    // wrap to a negative number.
    from->setValue(int(std::min<quint64>(first, quint64(top))));
    to->setValue(int(std::min<quint64>(end, quint64(top))));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("First block:"), from);
    form->addRow(QStringLiteral("Last block:"), to);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The ends may be entered in either order: 40 then 10 gives first = 10 and end = 40. A cancel
    // leaves both arguments unchanged.
    first = quint64(std::min(from->value(), to->value()));
    end = quint64(std::max(from->value(), to->value()));
    return true;
}

QMessageBox::StandardButton WindowDialogs::ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                               const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setEscapeButton(QMessageBox::No);
    const int answer = box.exec();
    // Any result other than Yes, including closing the box, is returned as No.
    return answer == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
}

void WindowDialogs::inform(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

QString WindowDialogs::startFolder()
{
    const QByteArray profile = qgetenv("USERPROFILE");
    if (!profile.isEmpty())
        return QString::fromLocal8Bit(profile);
    return QString::fromLocal8Bit(qgetenv("HOME"));
}

QString WindowDialogs::openFileRemembered(QWidget* parent, const QString& caption, const QString& filter)
{
    WindowSettings settings;
    // Only opening falls back to the current folder; the other remembered dialogs fall back to
    // startFolder.
    const QString chosen =
        openFile(parent, caption, settings.folder(WindowSettings::kOpenFolder, QDir::currentPath()), filter);
    settings.rememberFolderOf(WindowSettings::kOpenFolder, chosen);
    return chosen;
}

QString WindowDialogs::saveFileAs(QWidget* parent, const QString& caption, const QString& suggestedName)
{
    WindowSettings settings;
    // The dialog starts on a proposed file: save folder /home/u and suggestion a/b give
    // /home/u/a_b.
    const QString start = settings.folder(WindowSettings::kSaveFolder) + QLatin1Char('/') + SafeFileName(suggestedName);
    const QString chosen = saveFile(parent, caption, start);
    settings.rememberFolderOf(WindowSettings::kSaveFolder, chosen);
    return chosen;
}

QString WindowDialogs::chooseSaveFolder(QWidget* parent, const QString& caption)
{
    WindowSettings settings;
    const QString chosen = chooseFolder(parent, caption, settings.folder(WindowSettings::kSaveFolder));
    // The chosen folder itself is where the next save starts.
    if (!chosen.isEmpty())
        settings.setValue(QLatin1String(WindowSettings::kSaveFolder), chosen);
    return chosen;
}

QString WindowDialogs::openFolderRemembered(QWidget* parent, const QString& caption)
{
    WindowSettings settings;
    const QString chosen = chooseFolder(parent, caption, settings.folder(WindowSettings::kOpenFolder));
    // Choosing /data/vm remembers /data, the folder that holds the choice.
    settings.rememberFolderOf(WindowSettings::kOpenFolder, chosen);
    return chosen;
}

QString WindowDialogs::SafeFileName(const QString& name)
{
    QString safe = name.trimmed();
    for (QChar& c : safe)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    // '.' and '..' would name the folder itself or its parent rather than a file, so they also
    // become unnamed.
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QStringLiteral("unnamed");
    return safe;
}
