# A build of the Windows backend alone, with its tests: orvane_win32, the core units it needs
# (orvane_windows_backend_core) and GoogleTest built from source with the same compiler. Included
# by the top CMakeLists.txt when ORVANE_WINDOWS_BACKEND_ONLY is set (the "windows" preset, which
# cross-compiles with MinGW-w64); the program itself is not built.
if(NOT WIN32)
  message(FATAL_ERROR "ORVANE_WINDOWS_BACKEND_ONLY builds for Windows: use the windows preset")
endif()

find_package(Threads REQUIRED)

file(GLOB_RECURSE ORVANE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/orvane_sources.cmake)
orvane_partition_sources("${ORVANE_SOURCES}" TRUE ORVANE_ALL_CORE_SOURCES ORVANE_BACKEND_PAIRS)
orvane_windows_backend_core("${ORVANE_ALL_CORE_SOURCES}" ORVANE_CORE_SOURCES)
orvane_backend_sources("${ORVANE_BACKEND_PAIRS}" win32 ORVANE_WIN32_SOURCES)

add_library(orvane_core STATIC ${ORVANE_CORE_SOURCES})
target_include_directories(orvane_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(orvane_core PUBLIC ORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(orvane_core PUBLIC Threads::Threads)

add_library(orvane_win32 STATIC ${ORVANE_WIN32_SOURCES})
orvane_windows_system_libraries(orvane_win32)
target_link_libraries(orvane_win32 PUBLIC orvane_core)
# The core calls the backend's factory and the backend uses the core (see CMakeLists.txt).
target_link_libraries(orvane_core INTERFACE orvane_win32)

add_library(orvane_libs INTERFACE)
target_link_libraries(orvane_libs INTERFACE orvane_core orvane_win32)

if(ORVANE_BUILD_TESTS)
  # Debian's source package of GoogleTest, built with the cross compiler; its own warnings are not
  # ours to fix.
  set(ORVANE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ORVANE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(gtest_target gtest gtest_main gmock gmock_main)
    target_compile_options(${gtest_target} PRIVATE -Wno-error)
  endforeach()
  enable_testing()
  add_subdirectory(tests)
endif()
