# Installs the build into a fresh prefix, as a packager or `cmake --install build --prefix P`
# does, and checks what lands there: the program, its launcher (valid for the desktop), its
# icon, its entry for software centres and its manual page (both valid, both of this version),
# all under one name.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch dir> -DPROJECT_VERSION=<version> -P test_install.cmake
cmake_minimum_required(VERSION 3.25)

function(fail message)
    message(FATAL_ERROR "${message}")
endfunction()

# Sets variable to the path of a checking tool, or fails naming the Debian package that has it.
function(find_tool variable tool package)
    find_program(${variable} ${tool})
    if(NOT ${variable})
        fail("${tool} is missing (Debian package ${package})")
    endif()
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
set(metainfo "${PREFIX}/share/metainfo/io.github.epitrochoid.epitrochoid.metainfo.xml")
set(manual "${PREFIX}/share/man/man1/${id}.1")
set(completion "${PREFIX}/share/bash-completion/completions/${id}")
foreach(file IN ITEMS "${program}" "${entry}" "${icon}" "${metainfo}" "${manual}" "${completion}")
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
find_tool(VALIDATE desktop-file-validate desktop-file-utils)
execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    fail("desktop-file-validate ${entry}:\n${output}")
endif()

# The launcher starts the installed program by name, with the file it is handed, and shows the
# installed icon.
file(STRINGS "${entry}" exec REGEX "^Exec=")
file(STRINGS "${entry}" icon_key REGEX "^Icon=")
if(NOT exec STREQUAL "Exec=${id} %f" OR NOT icon_key STREQUAL "Icon=${id}")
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

# The software centres' entry: valid without a network, for this version, and describing the
# launcher, program and categories installed beside it. Notes (I:) are advice and differ between
# AppStream releases: the file names its developer in both the old and the new form on purpose.
find_tool(APPSTREAMCLI appstreamcli appstream)
execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net --pedantic "${metainfo}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR output MATCHES "(^|\n)[EW]: ")
    fail("appstreamcli validate ${metainfo}:\n${output}")
endif()
file(READ "${metainfo}" xml)
# The newest release first, as software centres read them; each with what it brought.
string(REGEX MATCHALL "<release version=\"[^\"]*\"" releases "${xml}")
list(GET releases 0 newest)
if(NOT newest STREQUAL "<release version=\"${PROJECT_VERSION}\"")
    fail("the metainfo's newest release is ${newest}, not this version, ${PROJECT_VERSION}")
endif()
string(REGEX MATCHALL "<release [^>]*>[ \n]*<description>" described "${xml}")
list(LENGTH releases release_count)
list(LENGTH described described_count)
if(NOT described_count EQUAL release_count)
    fail("of the metainfo's ${release_count} releases, ${described_count} have a description")
endif()
string(REGEX MATCH "<launchable type=\"desktop-id\">([^<]*)<" launchable "${xml}")
string(REGEX MATCH "<binary>([^<]*)<" binary "${xml}")
if(NOT launchable MATCHES ">${id}.desktop<" OR NOT binary STREQUAL "<binary>${id}<")
    fail("the metainfo names ${launchable} and ${binary}, not the installed ${id}.desktop and ${id}")
endif()
string(REGEX MATCHALL "<category>[^<]*</category>" categories "${xml}")
string(REGEX REPLACE "</?category>" "" categories "${categories}")
file(READ "${entry}" entry_text)
string(REGEX MATCH "\nCategories=([^\n]*);\n" entry_categories "${entry_text}")
set(entry_categories "${CMAKE_MATCH_1}")
if(NOT categories STREQUAL entry_categories)
    fail("the metainfo's categories ${categories} are not the launcher's ${entry_categories}")
endif()

# The manual page: formatted without a warning, for this version.
find_tool(MAN man man-db)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8 MANWIDTH=80
                        "${MAN}" --warnings -E UTF-8 -l -Tutf8 -Z "${manual}"
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    fail("man --warnings ${manual}:\n${output}")
endif()
file(STRINGS "${manual}" title REGEX "^\\.TH ")
if(NOT title MATCHES "\"${id} ${PROJECT_VERSION}\"")
    fail("the manual page's title line is ${title}, not of version ${PROJECT_VERSION}")
endif()
message(STATUS "installed into ${PREFIX}")
