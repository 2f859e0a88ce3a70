# The libraries as the system provides them: Debian's packages on Linux, vcpkg's on MSVC (which
# installs the same pkg-config files). Each becomes an orvane_dep_ target (see CMakeLists.txt).
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json REQUIRED)

add_library(orvane_dep_json INTERFACE)
target_link_libraries(orvane_dep_json INTERFACE nlohmann_json::nlohmann_json)

# name=pkg-config module
foreach(dependency IN ITEMS httplib=cpp-httplib utf8proc=libutf8proc poppler_cpp=poppler-cpp
                            qpdf=libqpdf vips_cpp=vips-cpp)
  string(REPLACE "=" ";" parts ${dependency})
  list(GET parts 0 name)
  list(GET parts 1 module)
  string(TOUPPER ${name} prefix)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})
  add_library(orvane_dep_${name} INTERFACE)
  target_link_libraries(orvane_dep_${name} INTERFACE PkgConfig::${prefix})
endforeach()
# qpdf: std::shared_ptr throughout, no legacy PointerHolder.
target_compile_definitions(orvane_dep_qpdf INTERFACE POINTERHOLDER_TRANSITION=4)

# Asio and Beast, header-only (so is Boost.System). Debian's libboost1.81-dev ships Boost's CMake
# package; vcpkg's is newer, hence no EXACT. Since 1.81 beast::string_view is Boost's own, which
# converts to and from std::string_view (BOOST_BEAST_USE_STD_STRING_VIEW only prints that it is
# deprecated).
find_package(Boost 1.81 CONFIG REQUIRED)
add_library(orvane_dep_beast INTERFACE)
target_link_libraries(orvane_dep_beast INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(orvane_dep_beast INTERFACE BOOST_ASIO_NO_DEPRECATED)
if(WIN32)
  target_link_libraries(orvane_dep_beast INTERFACE ws2_32 mswsock)
endif()

# The HTTP client of the POSIX backend; Windows has WinHTTP.
if(NOT WIN32)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  add_library(orvane_dep_curl INTERFACE)
  target_link_libraries(orvane_dep_curl INTERFACE PkgConfig::CURL)
endif()

# The stand-in platform's OAuth secrets (tools/); the program itself has no use for OpenSSL.
if(NOT WIN32)
  pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
endif()
