# The include check fails on what it is there to catch: each case copies the rooms' sources,
# adds one include that crosses a bound (or "N lines" of comment, to grow a room), and expects the
# check to fail naming it.
#
# Usage: cmake -DSOURCE_DIR=<checkout> -DQT_INCLUDE_ROOT=<Qt's include root> -DSCRATCH=<folder>
#              -P test_includes_catches.cmake
cmake_minimum_required(VERSION 3.25)

# file|the include added|what the check must say
set(cases
    "cli/Render.cpp|#include \"Unit1.h\"|cli/Render.cpp includes ui/Unit1.h: cli/ may use only: canvas, render, surfaces, picture, storage, encoding, reading, formats, failures, Qt:Core, Qt:Gui, Qt:Concurrent"
    "cli/CommandLine.h|#include \"TrackBar.h\"|cli/CommandLine.h includes widgets/TrackBar.h"
    "cli/Render.cpp|#include <QWidget>|cli/Render.cpp includes <QWidget> of Qt Widgets"
    "picture/Settings.cpp|#include \"PngFile.h\"|picture/Settings.cpp includes formats/PngFile.h: picture/ may use only: canvas, render, Qt:Core"
    "picture/PictureText.cpp|#include \"Unit1.h\"|picture/PictureText.cpp includes ui/Unit1.h"
    "picture/SettingsRecord.h|#include \"CommandLine.h\"|picture/SettingsRecord.h includes cli/CommandLine.h"
    "picture/ValueText.cpp|#include \"ValueEditor.h\"|picture/ValueText.cpp includes widgets/ValueEditor.h"
    "storage/AtomicFile.cpp|#include \"PictureSource.h\"|storage/AtomicFile.cpp includes formats/PictureSource.h: storage/ may use only: Qt:Core"
    "storage/AtomicFile.h|#include <QImage>|storage/AtomicFile.h includes <QImage> of Qt Gui"
    "encoding/PngStream.cpp|#include \"SettingsRecord.h\"|encoding/PngStream.cpp includes picture/SettingsRecord.h: encoding/ may use only: storage, Qt:Core, Qt:Gui"
    "encoding/MemoryBudget.h|#include \"SavePicture.h\"|encoding/MemoryBudget.h includes formats/SavePicture.h"
    "reading/PictureReader.cpp|#include \"AtomicFile.h\"|reading/PictureReader.cpp includes storage/AtomicFile.h: reading/ may use only: canvas, picture, Qt:Core"
    "reading/PictureHeader.cpp|#include <QImage>|reading/PictureHeader.cpp includes <QImage> of Qt Gui"
    "formats/PngFile.cpp|#include \"Unit1.h\"|formats/PngFile.cpp includes ui/Unit1.h: formats/ may use only: canvas, render, surfaces, picture, storage, encoding, reading, Qt:Core, Qt:Gui"
    "formats/SavePicture.h|#include \"Render.h\"|formats/SavePicture.h includes cli/Render.h"
    "formats/TiffFile.cpp|#include <QWidget>|formats/TiffFile.cpp includes <QWidget> of Qt Widgets"
    "formats/SaveResult.h|#include \"FailureText.h\"|formats/SaveResult.h includes failures/FailureText.h"
    "storage/AtomicFile.cpp|5000 lines|storage/ holds"
    "failures/FailureText.cpp|#include \"Unit1.h\"|failures/FailureText.cpp includes ui/Unit1.h: failures/ may use only: canvas, picture, storage, formats, Qt:Core"
)

set(failures "")
foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 file)
    list(GET parts 1 include)
    list(GET parts 2 expected)
    file(REMOVE_RECURSE ${SCRATCH})
    foreach(room canvas render surfaces picture storage encoding reading formats failures widgets ui cli app)
        file(COPY ${SOURCE_DIR}/${room} DESTINATION ${SCRATCH} FILES_MATCHING PATTERN "*.h" PATTERN "*.cpp")
    endforeach()
    if(include MATCHES "^([0-9]+) lines$")
        string(REPEAT "// a line\n" ${CMAKE_MATCH_1} added)
        file(APPEND ${SCRATCH}/${file} "\n${added}")
    else()
        file(APPEND ${SCRATCH}/${file} "\n${include}\n")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SCRATCH} -DQT_INCLUDE_ROOT=${QT_INCLUDE_ROOT}
                            -P ${CMAKE_CURRENT_LIST_DIR}/test_includes.cmake
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(FIND "${err}" "${expected}" found)
    if(status EQUAL 0 OR found EQUAL -1)
        list(APPEND failures "${file} with ${include}: expected \"${expected}\", got status ${status}:\n${err}")
    else()
        message(STATUS "${file} with ${include}: refused, as it should be")
    endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
