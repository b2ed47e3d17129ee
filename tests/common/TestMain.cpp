#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

// Every test executable owns one QApplication (offscreen), so that widgets,
// timers and coroutines on the event loop work as in the program. Number
// formatting is pinned to a period as decimal separator.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale::c());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
