# The program's libraries and the source files of each, for one system. One static library per
# subsystem; each names only what it uses (see docs/architecture.md for the graph). Kept in a
# module of its own so that cmake/check_libraries.cmake can check both systems' lists on any
# machine.
#
# orvane_library_sources(<windows> <prefix>) sets <prefix>_LIBRARIES to the libraries in the order
# they build on each other (each only on those before it) and <prefix>_<library> to the sources
# of each (relative to src/). <windows> true: a Windows build; false: every other system.
function(orvane_library_sources windows prefix)
  # A configure run globs again when a file comes or goes; the check script (cmake -P) cannot.
  set(glob_options)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(glob_options CONFIGURE_DEPENDS)
  endif()
  if(windows)
    set(sys win)
  else()
    set(sys posix)
  endif()

  # What the core asks of the system beyond the ports: one file per facility and system.
  set(system)
  foreach(facility IN ITEMS atomic_file document_path environment file_version local_time
                            process_info secure_random thread_name)
    list(APPEND system platform/${facility}_${sys}.cpp)
  endforeach()
  if(windows)
    list(APPEND system platform/win32/utf16_win.cpp)
  endif()

  file(GLOB utils RELATIVE ${ORVANE_SOURCE_DIR}/src ${glob_options} ${ORVANE_SOURCE_DIR}/src/utils/*.cpp)

  # The ports the core calls directly, one implementation per system (the worker's process, its
  # channels, the job; the HTTP client), and the process-wide accessors of the chosen backends.
  set(platform platform/automation.cpp platform/platform.cpp platform/http_client.cpp
               platform/http_client_${sys}.cpp)
  if(windows)
    list(APPEND platform platform/win32/channel_win.cpp platform/win32/child_process_win.cpp
                         platform/win32/job_win.cpp platform/win32/winhttp_proxy_win.cpp)
  else()
    list(APPEND platform platform/posix/channel_posix.cpp platform/posix/child_process_posix.cpp
                         platform/posix/job_posix.cpp)
  endif()

  set(config config.cpp dotenv.cpp build_config.cpp)
  file(GLOB logs RELATIVE ${ORVANE_SOURCE_DIR}/src ${glob_options} ${ORVANE_SOURCE_DIR}/src/logs/*.cpp)
  set(delivery auth_request.cpp offline_queue.cpp app/queue_flush.cpp)
  set(auth auth_config.cpp auth_events.cpp auth_manager.cpp org_endpoints.cpp sign_in.cpp
           token_endpoint.cpp token_lock.cpp token_record.cpp token_refresh.cpp token_storage.cpp
           token_validity.cpp)
  file(GLOB trackers RELATIVE ${ORVANE_SOURCE_DIR}/src ${glob_options}
    ${ORVANE_SOURCE_DIR}/src/app/trackers/*.cpp)
  set(tracking app/entry.cpp app/app_name.cpp app/activity_manager.cpp ${trackers})

  # The PDF reader: the only user of the PDF and image libraries. On POSIX the content worker
  # loads it as a module, so the main process never maps those libraries.
  set(pdf_reader app/com_handlers/pdf_reader.cpp)
  set(pdf_entry app/com_handlers/pdf_reader_entry.cpp)
  file(GLOB readers RELATIVE ${ORVANE_SOURCE_DIR}/src ${glob_options}
    ${ORVANE_SOURCE_DIR}/src/app/com_handlers/*.cpp)
  list(REMOVE_ITEM readers ${pdf_reader} ${pdf_entry})
  if(windows)
    list(APPEND pdf_reader ${pdf_entry})
  else()
    # The source of the module orvane_pdf.so, which holds the reader with its entry.
    set(${prefix}_MODULE_pdf ${pdf_entry} PARENT_SCOPE)
  endif()
  # The content broker with the owner of the worker's job, the worker and its readers.
  set(content app/com_manager.cpp app/shutdown.cpp app/com_worker.cpp ${readers}
              platform/pdf_module_${sys}.cpp)

  set(server server.cpp server_event_stream.cpp server_guard.cpp server_http.cpp server_port.cpp
             server_request.cpp server_socket_${sys}.cpp)
  set(shell mutex.cpp shortcut.cpp startup.cpp state.cpp
            theme_utils.cpp)
  # The composition root: builds the process-wide instances over each other and starts and ends
  # them (app.cpp: signals, tracking start and clean-up of the process-wide instances).
  set(program app/program.cpp app/app.cpp)

  # The backends of the ports chosen at run time.
  if(windows)
    file(GLOB win32 RELATIVE ${ORVANE_SOURCE_DIR}/src ${glob_options}
      ${ORVANE_SOURCE_DIR}/src/platform/win32/*.cpp)
    list(REMOVE_ITEM win32 ${system} ${platform})
    list(APPEND win32 platform/backends_win.cpp)
    set(backends win32)
  else()
    file(GLOB_RECURSE standin RELATIVE ${ORVANE_SOURCE_DIR}/src ${glob_options}
      ${ORVANE_SOURCE_DIR}/src/platform/standin/*.cpp)
    set(posix platform/posix/not_windows.cpp platform/backends_posix.cpp)
    set(backends standin posix)
  endif()

  set(libraries system utils platform config logs delivery auth tracking pdf_reader content
                server shell ${backends} program)
  set(${prefix}_LIBRARIES ${libraries} PARENT_SCOPE)
  foreach(library IN LISTS libraries)
    set(${prefix}_${library} ${${library}} PARENT_SCOPE)
  endforeach()
endfunction()

# What the libraries of every Windows build are compiled with and link: the wide
# (UTF-16) API, no min/max macros, Windows 10 and later; the system libraries of every port.
function(orvane_windows_system_libraries target)
  target_compile_definitions(${target} PUBLIC UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00
                                              WINVER=0x0A00)
  target_link_libraries(${target} PUBLIC
    kernel32 user32 gdi32 shell32 shlwapi comctl32 ole32 oleaut32 uuid advapi32 psapi ws2_32
    winhttp bcrypt)
endfunction()
