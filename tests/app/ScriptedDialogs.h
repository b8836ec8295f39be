#pragma once
// Window test helpers: dialogs answered from a script, and a bounded wait that
// keeps the event loop turning.

#include <QApplication>
#include <QElapsedTimer>
#include <deque>
#include <utility>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WindowDialogs.h"

// Answers the window's dialogs from a script and remembers what was asked.
class ScriptedDialogs : public WindowDialogs {
public:
    QString openFile(QWidget*, const QString& caption, const QString& folder, const QString& filter) override
    {
        filters.push_back(filter);
        return nextFile(caption, folder);
    }
    QString saveFile(QWidget*, const QString& caption, const QString& folder) override { return nextFile(caption, folder); }
    QString chooseFolder(QWidget*, const QString& caption, const QString& folder) override { return nextFile(caption, folder); }
    bool askBlockRange(QWidget*, const QString& title, quint64, quint64& first, quint64& end) override
    {
        asked.push_back(title);
        if (ranges.empty())
            return false;
        first = ranges.front().first;
        end = ranges.front().second;
        ranges.pop_front();
        return true;
    }
    QMessageBox::StandardButton ask(QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text) override
    {
        asked.push_back(title + " | " + text);
        icons.push_back(icon);
        const bool yes = !answers.empty() && answers.front();
        if (!answers.empty())
            answers.pop_front();
        return yes ? QMessageBox::Yes : QMessageBox::No;
    }
    void inform(QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text) override
    {
        asked.push_back(title + " | " + text);
        icons.push_back(icon);
        if (onInform)
            onInform(asked.back());
    }

    std::deque<QString> files;     // answers to file and folder dialogs; "" cancels
    std::deque<std::pair<quint64, quint64>> ranges;   // answers to block range questions: first and last
    std::deque<bool> answers;      // answers to questions: true is Yes
    std::vector<QString> asked;
    std::vector<QString> startedIn;   // where each file and folder dialog started (a save's holds the name offered)
    std::vector<QMessageBox::Icon> icons;
    std::vector<QString> filters;     // the filter of each file opening
    std::function<void(const QString&)> onInform;   // called while a box is "open", with its title and text

private:
    QString nextFile(const QString& caption, const QString& folder)
    {
        asked.push_back(caption);
        startedIn.push_back(folder);
        if (files.empty())
            return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
};

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Gives `window` (the main window) dialogs that answer from a script and a
// work root of the test's own, with the engine's developer lines off; the
// window owns the dialogs returned.
template <class Window>
ScriptedDialogs* ScriptWindow(Window& window, const std::string& workRoot)
{
    auto dialogs = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs* scripted = dialogs.get();
    window.setDialogs(std::move(dialogs));
    window.storage().SetWorkRoot(workRoot);
    window.storage().Trace().SetDeveloperLines(false);
    return scripted;
}
