#include "WindowDialogs.h"

#include <QFileDialog>

QString WindowDialogs::openFile(QWidget* parent, const QString& caption, const QString& folder)
{
    return QFileDialog::getOpenFileName(parent, caption, folder);
}

QString WindowDialogs::saveFile(QWidget* parent, const QString& caption, const QString& folder)
{
    return QFileDialog::getSaveFileName(parent, caption, folder);
}

QMessageBox::StandardButton WindowDialogs::ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                               const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setEscapeButton(QMessageBox::No);
    const int answer = box.exec();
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
