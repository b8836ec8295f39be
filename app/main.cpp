// orvane: the main window.

#include <QApplication>

#include "OrvaneApplication.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    OrvaneApplication window;
    window.showMaximized();
    return application.exec();
}
