# The version that dpkg gives the package (the first entry of debian/changelog) is the project's.
# A Debian rebuild of the same release may add its mark (+b1 binNMU, +nmu1, ~bpo12+1, +deb13u1).
#   cmake -DCHANGELOG=<debian/changelog> -DPROJECT_VERSION=<version> -P test_changelog.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${CHANGELOG}" first LIMIT_COUNT 1)
if(NOT first MATCHES "^epitrochoid \\(([^)]+)\\) ")
    message(FATAL_ERROR "${CHANGELOG} does not start with an entry of epitrochoid: ${first}")
endif()
set(version "${CMAKE_MATCH_1}")
string(REPLACE "." "\\." project_version "${PROJECT_VERSION}")
if(NOT version MATCHES "^${project_version}([+~](b|nmu|bpo|deb)[0-9].*)?$")
    message(FATAL_ERROR "debian/changelog gives version ${version}, CMakeLists.txt ${PROJECT_VERSION}: "
                        "add an entry for ${PROJECT_VERSION} with `dch -v ${PROJECT_VERSION}`")
endif()
