# Which library each source file of src/ belongs to. The core is portable; every file that talks
# to one operating system goes into that system's backend library:
#   posix   src/platform/posix/ and the *_posix.cpp facility files
#   standin src/platform/standin/ (the stand-in desktop; POSIX only, never in a Windows build)
#   win32   src/platform/win32/ and the *_win.cpp facility files
# orvane_partition_sources(<sources> <windows> <core_var> <backend_var>) sets <core_var> to the core
# sources and <backend_var> to a list of "<library>=<source>" pairs for the system (<windows>
# true: Windows; false: everything else). Kept in a module of its own so that
# cmake/check_backend_partition.cmake can check the Windows partition on any machine.
function(orvane_partition_sources sources windows core_var backend_var)
  set(core)
  set(backends)
  foreach(source IN LISTS sources)
    if(source MATCHES "/src/main\\.cpp$")
      continue()
    elseif(source MATCHES "/src/platform/standin/")
      set(library standin)
    elseif(source MATCHES "/src/platform/posix/" OR source MATCHES "_posix\\.cpp$")
      set(library posix)
    elseif(source MATCHES "/src/platform/win32/" OR source MATCHES "_win\\.cpp$")
      set(library win32)
    else()
      list(APPEND core ${source})
      continue()
    endif()
    if(windows AND library STREQUAL "win32")
      list(APPEND backends "win32=${source}")
    elseif(NOT windows AND NOT library STREQUAL "win32")
      list(APPEND backends "${library}=${source}")
    endif()
  endforeach()
  set(${core_var} ${core} PARENT_SCOPE)
  set(${backend_var} ${backends} PARENT_SCOPE)
endfunction()

# The sources of one backend library out of the pairs made by orvane_partition_sources.
function(orvane_backend_sources pairs library out_var)
  set(out)
  foreach(pair IN LISTS pairs)
    if(pair MATCHES "^${library}=(.*)$")
      list(APPEND out ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

# What the Windows backend library is compiled with and links, for every Windows build: the wide
# (UTF-16) API, no min/max macros, Windows 10 and later; the system libraries of every port.
function(orvane_windows_system_libraries target)
  target_compile_definitions(${target} PUBLIC UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00
                                              WINVER=0x0A00)
  target_link_libraries(${target} PUBLIC
    kernel32 user32 gdi32 shell32 shlwapi comctl32 ole32 oleaut32 uuid advapi32 psapi ws2_32
    winhttp bcrypt)
endfunction()
