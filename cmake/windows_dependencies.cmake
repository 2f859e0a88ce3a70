# The libraries of the Windows program cross-built with MinGW-w64: static archives in the prefix
# that scripts/windows-deps.sh builds from Debian's source packages, found through their
# pkg-config files. A static link needs every private dependency, in order, so each target takes
# the module's `pkg-config --static` flags. nlohmann/json is header-only: Debian's headers are
# copied into the build tree, since the host's /usr/include must not be on a cross compiler's path.
set(ORVANE_WINDOWS_DEPS_PREFIX ${CMAKE_SOURCE_DIR}/build/windows-deps/prefix
  CACHE PATH "Prefix of the Windows libraries (scripts/windows-deps.sh)")
if(NOT IS_DIRECTORY ${ORVANE_WINDOWS_DEPS_PREFIX}/lib/pkgconfig)
  message(FATAL_ERROR "No Windows libraries in ${ORVANE_WINDOWS_DEPS_PREFIX}: "
                      "run `bash scripts/windows-deps.sh` first")
endif()
set(ENV{PKG_CONFIG_LIBDIR} ${ORVANE_WINDOWS_DEPS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
find_package(PkgConfig REQUIRED)

# name=pkg-config module
foreach(dependency IN ITEMS httplib=cpp-httplib utf8proc=libutf8proc poppler_cpp=poppler-cpp
                            qpdf=libqpdf vips_cpp=vips-cpp beast=boost)
  string(REPLACE "=" ";" parts ${dependency})
  list(GET parts 0 name)
  list(GET parts 1 module)
  string(TOUPPER WINDEP_${name} prefix)
  pkg_check_modules(${prefix} REQUIRED ${module})
  add_library(orvane_dep_${name} INTERFACE)
  # The libraries' headers are not ours to keep warning-free.
  target_include_directories(orvane_dep_${name} SYSTEM INTERFACE ${${prefix}_STATIC_INCLUDE_DIRS})
  target_compile_options(orvane_dep_${name} INTERFACE ${${prefix}_STATIC_CFLAGS_OTHER})
  target_link_libraries(orvane_dep_${name} INTERFACE ${${prefix}_STATIC_LDFLAGS})
endforeach()
# qpdf: std::shared_ptr throughout, no legacy PointerHolder.
target_compile_definitions(orvane_dep_qpdf INTERFACE POINTERHOLDER_TRANSITION=4)

# Asio and Beast: Boost's headers, with Winsock and mswsock from boost.pc. Asio reads
# _WIN32_WINNT, which MinGW's headers define as 0x0A00 where the project does not.
target_compile_definitions(orvane_dep_beast INTERFACE BOOST_ASIO_NO_DEPRECATED)

find_path(ORVANE_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(ORVANE_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(COPY ${ORVANE_NLOHMANN_JSON_DIR}/nlohmann DESTINATION ${ORVANE_THIRD_PARTY_INCLUDE})
add_library(orvane_dep_json INTERFACE)
target_include_directories(orvane_dep_json SYSTEM INTERFACE ${ORVANE_THIRD_PARTY_INCLUDE})
