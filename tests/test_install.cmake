# Installs the build into a fresh prefix, as a packager or `cmake --install build --prefix P`
# does, and checks what lands there: the program, its launcher (valid for the desktop) and its
# icon, all under one name.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch dir> -P test_install.cmake
cmake_minimum_required(VERSION 3.25)

function(fail message)
    message(FATAL_ERROR "${message}")
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    fail("cmake --install failed:\n${output}")
endif()

set(id epitrochoid)
set(program "${PREFIX}/bin/${id}")
set(entry "${PREFIX}/share/applications/${id}.desktop")
set(icon "${PREFIX}/share/icons/hicolor/scalable/apps/${id}.svg")
foreach(file IN ITEMS "${program}" "${entry}" "${icon}")
    if(NOT EXISTS "${file}")
        fail("not installed: ${file}")
    endif()
endforeach()
execute_process(COMMAND test -x "${program}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    fail("not executable: ${program}")
endif()
foreach(size IN ITEMS 16 24 32 48 64 128 256)
    set(render "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${id}.png")
    if(NOT EXISTS "${render}")
        fail("not installed: ${render}")
    endif()
    # The PNG header's width and height, big-endian at bytes 16 and 20.
    file(READ "${render}" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 8 width)
    string(SUBSTRING "${header}" 40 8 height)
    math(EXPR width "0x${width}")
    math(EXPR height "0x${height}")
    if(NOT width EQUAL size OR NOT height EQUAL size)
        fail("${render} is ${width} x ${height}, not ${size} x ${size}")
    endif()
endforeach()

# Valid for the desktop, without so much as a hint.
find_program(VALIDATE desktop-file-validate)
if(NOT VALIDATE)
    fail("desktop-file-validate is missing (Debian package desktop-file-utils)")
endif()
execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    fail("desktop-file-validate ${entry}:\n${output}")
endif()

# The launcher starts the installed program by name and shows the installed icon.
file(STRINGS "${entry}" exec REGEX "^Exec=")
file(STRINGS "${entry}" icon_key REGEX "^Icon=")
if(NOT exec STREQUAL "Exec=${id}" OR NOT icon_key STREQUAL "Icon=${id}")
    fail("the launcher says ${exec} and ${icon_key}, not ${id}")
endif()

# A scalable icon drawn as a path on a square canvas.
file(READ "${icon}" svg)
if(NOT svg MATCHES "<svg[^>]*viewBox=\"0 0 ([0-9]+) ([0-9]+)\"")
    fail("${icon} is not an SVG drawing with a view box")
endif()
if(NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2 OR NOT svg MATCHES "<path d=\"M")
    fail("${icon} is not a path on a square canvas")
endif()
message(STATUS "installed into ${PREFIX}")
