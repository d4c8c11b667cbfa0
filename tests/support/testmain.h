#pragma once

#include <QApplication>
#include <QtTest>

// QTEST_MAIN for the test programs that build windows. The platform is
// chosen when the application object is made, before any test function
// runs, so it is set here: offscreen unless the environment names another.
// Every other setting a program needs it sets itself in initTestCase.
#define USERCTRL_TEST_MAIN(TestObject)                                                             \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
