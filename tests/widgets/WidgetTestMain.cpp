// One QApplication for every widget test, on the offscreen platform unless
// the caller chose another (set here as well so test discovery needs no display).

#include <QApplication>

#include <gtest/gtest.h>

// Qt 5.15's offscreen platform plugin never frees its screen and cursor; under
// LeakSanitizer that would fail every run, so those allocations are not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
