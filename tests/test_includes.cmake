# Each folder includes only what its room may use, and no two units include each other.
#
# The libraries' links state what each room may use, but links alone let a wrong include
# through: Qt's include root is shared by all its modules (<QtWidgets/QWidget> resolves for a
# library that links only Qt Gui), and a static library leaves its missing symbols to the final
# link. So every #include of every source file is read here and checked against the table.
#
# Usage: cmake -DSOURCE_DIR=<checkout> -DQT_INCLUDE_ROOT=<Qt's include root> -P test_includes.cmake
cmake_minimum_required(VERSION 3.25)

# room: the rooms it may include from, then the Qt modules it may include (none: no Qt at all).
set(rooms canvas render surfaces picture storage encoding reading formats failures widgets ui cli app)
set(allowed_canvas "")
set(allowed_render canvas)
set(allowed_surfaces canvas Qt:Core Qt:Gui)
set(allowed_picture canvas render Qt:Core)
set(allowed_storage Qt:Core)
set(allowed_encoding storage Qt:Core Qt:Gui)
set(allowed_reading canvas picture Qt:Core)
set(allowed_formats canvas render surfaces picture storage encoding reading Qt:Core Qt:Gui)
set(allowed_failures canvas picture storage formats Qt:Core)
set(allowed_widgets canvas surfaces picture Qt:Core Qt:Gui Qt:Widgets)
set(allowed_ui canvas render surfaces picture storage encoding reading formats failures widgets Qt:Core Qt:Gui Qt:Widgets
    Qt:Concurrent Qt:PrintSupport)
set(allowed_cli canvas render surfaces picture storage encoding reading formats failures Qt:Core Qt:Gui Qt:Concurrent)
set(allowed_app canvas render surfaces picture storage encoding reading formats failures widgets ui cli Qt:Core Qt:Gui
    Qt:Widgets Qt:Concurrent Qt:PrintSupport)

# Qt's modules by their header folders (QtCore, QtGui, ...).
file(GLOB qt_module_dirs LIST_DIRECTORIES true RELATIVE ${QT_INCLUDE_ROOT} ${QT_INCLUDE_ROOT}/Qt*)
if(NOT qt_module_dirs)
    message(FATAL_ERROR "no Qt headers under ${QT_INCLUDE_ROOT}")
endif()

# Which Qt module a header of an #include <...> belongs to; empty for a header that is not Qt's.
function(qt_module_of header out)
    set(module "")
    if(header MATCHES "^Qt([A-Za-z]+)/")
        set(module ${CMAKE_MATCH_1})
    else()
        foreach(dir IN LISTS qt_module_dirs)
            if(EXISTS ${QT_INCLUDE_ROOT}/${dir}/${header} AND NOT IS_DIRECTORY ${QT_INCLUDE_ROOT}/${dir}/${header})
                string(REGEX REPLACE "^Qt" "" module ${dir})
                break()
            endif()
        endforeach()
    endif()
    set(${out} ${module} PARENT_SCOPE)
endfunction()

# The room an #include "..." of a file in `room` finds: its own folder first, as the compiler
# does, then the other rooms.
function(room_of header room out)
    set(found "")
    foreach(candidate IN ITEMS ${room} ${rooms})
        if(EXISTS ${SOURCE_DIR}/${candidate}/${header})
            set(found ${candidate})
            break()
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

set(problems "")
set(unit_edges "")   # "from->to" between units (a folder's file name without extension)
foreach(room IN LISTS rooms)
    file(GLOB sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${room}/*.h ${SOURCE_DIR}/${room}/*.cpp)
    foreach(source IN LISTS sources)
        file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include")
        get_filename_component(unit ${source} NAME_WE)
        set(unit ${room}/${unit})
        foreach(line IN LISTS lines)
            if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
                set(header ${CMAKE_MATCH_1})
                room_of(${header} ${room} target)
                if(NOT target)
                    continue()   # a file generated into the build (moc's output), not a room's
                endif()
                if(NOT target STREQUAL room AND NOT target IN_LIST allowed_${room})
                    list(JOIN allowed_${room} ", " may)
                    list(APPEND problems "${source} includes ${target}/${header}: ${room}/ may use only: ${may}")
                endif()
                get_filename_component(to ${header} NAME_WE)
                if(NOT "${target}/${to}" STREQUAL unit)
                    list(APPEND unit_edges "${unit}->${target}/${to}")
                endif()
            elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
                set(header ${CMAKE_MATCH_1})
                qt_module_of(${header} module)
                if(module AND NOT "Qt:${module}" IN_LIST allowed_${room})
                    list(JOIN allowed_${room} ", " may)
                    list(APPEND problems "${source} includes <${header}> of Qt ${module}: ${room}/ may use only: ${may}")
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()

# Two units that include each other.
list(REMOVE_DUPLICATES unit_edges)
foreach(edge IN LISTS unit_edges)
    string(REPLACE "->" ";" ends ${edge})
    list(GET ends 0 from)
    list(GET ends 1 to)
    if("${to}->${from}" IN_LIST unit_edges AND from STRLESS to)
        list(APPEND problems "${from} and ${to} include each other")
    endif()
endforeach()

# No room holds more than a quarter of the product's lines: one that grows past it does more than
# one job.
set(total 0)
foreach(room IN LISTS rooms)
    file(GLOB sources ${SOURCE_DIR}/${room}/*.h ${SOURCE_DIR}/${room}/*.cpp)
    set(lines_${room} 0)
    foreach(source IN LISTS sources)
        file(STRINGS ${source} lines)
        list(LENGTH lines count)
        math(EXPR lines_${room} "${lines_${room}} + ${count}")
    endforeach()
    math(EXPR total "${total} + ${lines_${room}}")
endforeach()
foreach(room IN LISTS rooms)
    math(EXPR share "${lines_${room}} * 100 / ${total}")
    if(share GREATER_EQUAL 25)
        list(APPEND problems "${room}/ holds ${lines_${room}} of the product's ${total} lines (${share} %), a quarter or more: split it by job")
    endif()
endforeach()

if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Rooms that cross their bounds:\n  ${text}")
endif()
list(LENGTH unit_edges count)
message(STATUS "Every include keeps to its room (${count} includes between units); ${total} lines in all")
