#pragma once

#include "Application.h"

#include <QTest>

// A Qt Test main with the program's own application object, so that exceptions escaping
// handlers reach its handler as they do in the program.
#define APPLICATION_TEST_MAIN(TestClass)                                                                               \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        TApplication application(argc, argv);                                                                          \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
