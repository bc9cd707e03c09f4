#pragma once

#include "Application.h"
#include "Identity.h"

#include <QTest>

// A Qt Test main with the program's own application object and identity, so that exceptions
// escaping handlers reach its handler, and files name the program, as they do in the program.
#define APPLICATION_TEST_MAIN(TestClass)                                                                               \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        TApplication application(argc, argv);                                                                          \
        SetProgramIdentity(application);                                                                               \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
