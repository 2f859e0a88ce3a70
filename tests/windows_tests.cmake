# The tests of the Windows program, cross-compiled with MinGW-w64 and run under Wine on the
# machine that builds (scripts/test-windows.sh), natively on Windows: the core's tests that need
# no stand-in session, and the Windows backend's own (tests/win32/). Each program is one ctest
# test; CMake runs it through the toolchain's emulator (Wine).

# Debian's source package of GoogleTest, built with the cross compiler; its own warnings are not
# ours to fix.
set(ORVANE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ORVANE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(gtest_target gtest gtest_main gmock gmock_main)
  target_compile_options(${gtest_target} PRIVATE -Wno-error)
endforeach()

# The shared fixtures that build on Windows; the others start Linux processes or hold a stand-in
# session (docs/windows-backend.md).
set(ORVANE_PORTABLE_TEST_SUPPORT
  base64_decode.cpp empty.cpp http_client.cpp loopback_socket_win.cpp pdf_builder.cpp
  process_end_win.cpp raw_http_server.cpp recording_logger.cpp recording_publisher.cpp
  run_in_child_win.cpp scoped_env.cpp scripted_http_server.cpp temp_dir.cpp thread_count_win.cpp)
list(TRANSFORM ORVANE_PORTABLE_TEST_SUPPORT PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/support/)
add_library(orvane_test_support STATIC ${ORVANE_PORTABLE_TEST_SUPPORT})
target_include_directories(orvane_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# The tests' scripted HTTP servers stand for the platform; the program itself serves with its
# own HTTP layer.
target_link_libraries(orvane_test_support PUBLIC orvane_libs orvane_pdf_reader orvane_dep_qpdf
  orvane_dep_vips_cpp orvane_dep_httplib gtest gmock)
target_compile_definitions(orvane_test_support PUBLIC
  ORVANE_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}"
  ORVANE_PROGRAM_PATH="$<TARGET_FILE:orvane>")

set(ORVANE_PLAIN_TEST_MAIN gmock_main)
add_library(orvane_program_test_main STATIC ${CMAKE_CURRENT_SOURCE_DIR}/main/program_test_main.cpp)
target_link_libraries(orvane_program_test_main PUBLIC orvane_libs gtest gmock)

# The core's test programs that run on Windows, by their path below tests/.
set(ORVANE_PORTABLE_TESTS
  app/entry_test.cpp
  app/com_handlers/pdf_reader_regression_test.cpp
  app/com_handlers/pdf_reader_test.cpp
  app/com_manager_test.cpp
  app/com_worker_test.cpp
  app/trackers/away_rule_test.cpp
  app/trackers/base_tracker_test.cpp
  app/trackers/event_publisher_test.cpp
  app/trackers/exclusions_test.cpp
  app/trackers/excel_tracker_test.cpp
  app/trackers/powerpoint_tracker_test.cpp
  app/trackers/word_tracker_test.cpp
  auth_manager_test.cpp
  auth_request_test.cpp
  config_test.cpp
  dotenv_test.cpp
  logs/console_logging_test.cpp
  logs/log_format_test.cpp
  logs/remote_logging_test.cpp
  logs/sanitize_test.cpp
  offline_queue_test.cpp
  platform/environment_test.cpp
  platform/local_time_test.cpp
  platform/process_info_test.cpp
  server_port_test.cpp
  server_test.cpp
  sign_in_test.cpp
  state_test.cpp
  token_lock_test.cpp
  utils/base64_test.cpp
  utils/constant_time_test.cpp
  utils/dynamo_serialize_test.cpp
  utils/exception_text_test.cpp
  utils/form_encoding_test.cpp
  utils/ids_test.cpp
  utils/json_parse_test.cpp
  utils/json_text_test.cpp
  utils/manual_reset_event_test.cpp
  utils/no_destructor_test.cpp
  utils/text_folding_test.cpp
  utils/time_stamps_test.cpp
  utils/utf8_test.cpp)
foreach(rel IN LISTS ORVANE_PORTABLE_TESTS)
  string(REGEX REPLACE "\\.cpp$" "" test_name ${rel})
  string(REPLACE "/" "_" test_name ${test_name})
  add_executable(${test_name} ${CMAKE_CURRENT_SOURCE_DIR}/${rel})
  target_link_libraries(${test_name} PRIVATE orvane_test_support)
  orvane_link_test_main(${test_name} ${rel})
  add_test(NAME ${test_name} COMMAND ${test_name})
  set_tests_properties(${test_name} PROPERTIES TIMEOUT 300)
endforeach()

# The Windows backend's tests: one program per tests/win32/*_test.cpp.
file(GLOB ORVANE_WIN32_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/*_test.cpp)
file(GLOB ORVANE_WIN32_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/support/*.cpp)
add_library(orvane_win32_test_support STATIC ${ORVANE_WIN32_TEST_SUPPORT})
target_link_libraries(orvane_win32_test_support PUBLIC orvane_test_support)
foreach(test_source ${ORVANE_WIN32_TEST_SOURCES})
  get_filename_component(test_name ${test_source} NAME_WE)
  set(test_name win32_${test_name})
  add_executable(${test_name} ${test_source})
  # gmock_main supplies main() to a program without one of its own.
  target_link_libraries(${test_name} PRIVATE orvane_win32_test_support gmock_main)
  add_test(NAME ${test_name} COMMAND ${test_name})
  set_tests_properties(${test_name} PROPERTIES TIMEOUT 300)
endforeach()
# Programs that bring windows to the front, open menus or press keys share one desktop: run one
# at a time, or one program's window takes the keys meant for another's menu.
set_tests_properties(win32_tray_test win32_message_box_test win32_windows_port_test
  win32_ui_automation_test win32_input_port_test PROPERTIES RESOURCE_LOCK desktop)
# Programs the tests start (a COM server, a helper process): tests/win32/programs/*.cpp, one
# executable each, built beside the tests.
file(GLOB ORVANE_WIN32_TEST_PROGRAMS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/programs/*.cpp)
foreach(program_source ${ORVANE_WIN32_TEST_PROGRAMS})
  get_filename_component(program_name ${program_source} NAME_WE)
  add_executable(${program_name} ${program_source})
  target_link_libraries(${program_name} PRIVATE orvane_win32_test_support)
endforeach()
# The stand-in application models and their runtime, built for the Windows test server that
# serves them through COM (standin_com_server.exe); never part of orvane.exe. Their file layer
# for Windows lies beside the server (tests/win32/standin/).
file(GLOB ORVANE_STANDIN_MODEL_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/platform/standin/apps/*.cpp)
add_library(orvane_standin_models STATIC ${ORVANE_STANDIN_MODEL_SOURCES}
  ${CMAKE_SOURCE_DIR}/src/platform/standin/automation.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/standin/automation_model.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/win32/standin/state_files_win.cpp)
target_link_libraries(orvane_standin_models PUBLIC orvane_platform)
target_link_libraries(standin_com_server PRIVATE orvane_standin_models)
add_dependencies(win32_standin_com_server_test standin_com_server)
# Both servers register "Word.Application" and "AcroExch.App" in the prefix the tests share.
set_tests_properties(win32_standin_com_server_test win32_reader_com_servers_test PROPERTIES
  RESOURCE_LOCK com_registrations)

# The program end to end under Wine: orvane.exe signs in through the stand-in platform (a Linux
# program of the development build), tracks Notepad, Word and Acrobat through the real worker and
# COM, queues through an outage, quits from its tray menu and starts again from its stored tokens.
# The script makes its own display and Wine prefix.
set(ORVANE_DEV_BUILD ${CMAKE_SOURCE_DIR}/build/dev CACHE PATH
  "A Linux build with the stand-in platform and the scenario player")
add_test(NAME win32_program_e2e COMMAND bash
  ${CMAKE_CURRENT_SOURCE_DIR}/win32/e2e/program_e2e.sh ${CMAKE_BINARY_DIR} ${ORVANE_DEV_BUILD})
set_tests_properties(win32_program_e2e PROPERTIES TIMEOUT 300)

# The workday of the main job on the Windows program (bash scripts/demo.sh --windows) with its
# checks: the stand-in applications served through COM by standin_com_server.exe, windows of
# processes of the applications' names, the outage's queue, Quit with status 0 and no worker, and
# a second start from the stored tokens. Its own display and prefix, about three minutes.
add_test(NAME win32_workday_e2e COMMAND env WINDOWS_BUILD=${CMAKE_BINARY_DIR}
  DEV_BUILD=${ORVANE_DEV_BUILD} bash ${CMAKE_SOURCE_DIR}/scripts/demo-windows.sh --check
  --no-build --no-keep)
set_tests_properties(win32_workday_e2e PROPERTIES TIMEOUT 420)

# The program is one file: it imports system DLLs only, no runtime or library DLL.
add_test(NAME orvane_system_imports
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DPROGRAM=$<TARGET_FILE:orvane>
          -P ${CMAKE_SOURCE_DIR}/cmake/check_system_imports.cmake)
