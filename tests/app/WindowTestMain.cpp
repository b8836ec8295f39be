// Window tests run the real widgets offscreen, in a scratch working folder (the
// window makes "logs" there).

#include <QApplication>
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
    QApplication application(argc, argv);
    orvane::testing::TempDir scratch;
    if (::chdir(scratch.path().c_str()) != 0)
        return 2;
    return RUN_ALL_TESTS();
}
