// Window tests run the real widgets offscreen, in a scratch working folder, with
// the user's cache and settings folders in it: a test never touches the settings
// or the caches of the user who runs it.

#include <QApplication>
#include <QSettings>
#include <gtest/gtest.h>
#include <unistd.h>

#include "TempDir.h"

// Qt's offscreen platform keeps its screen and cursor until exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    orvane::testing::TempDir scratch;
    const std::string home = scratch.file("home");
    qputenv("HOME", QByteArray::fromStdString(home));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(home + "/.cache"));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/.config"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(home + "/.config"));
    QApplication application(argc, argv);
    if (::chdir(scratch.path().c_str()) != 0)
        return 2;
    return RUN_ALL_TESTS();
}
