# Build-time defaults and deployment data.
#
# The values are handed to the build, never committed: a file named by ORVANE_BUILD_CONFIG
# (KEY=VALUE lines, .env syntax, one value per line) and/or -D<KEY>=<value> options, which win over
# the file. They are compiled into ${ORVANE_GENERATED_DIR}/build_config_values.cpp, which defines
# build_time_defaults(), platform_domains() and product_web_domain() (src/build_config.h).
# Values are written as byte escapes, so no value can break out of its string literal, and no value
# is ever printed here (the OAuth client secret is among them). See docs/configuration.md.

set(ORVANE_BUILD_CONFIG "" CACHE FILEPATH
  "File of KEY=VALUE lines (.env syntax) with the build-time defaults and deployment data")

# Environment keys the packaged build puts into the environment at start (when still unset).
set(ORVANE_BUILD_DEFAULT_KEYS
  CLOUDFRONT_URL CLOUDFRONT_UPDATE_KEY
  VANTREL_CLIENT_ID VANTREL_CLIENT_SECRET VANTREL_AUTH_URL VANTREL_TOKEN_URL
  BETTER_STACK_SOURCE_TOKEN
  DD_API_KEY DD_SITE DD_SERVICE DD_ENV
  WORKOS_API_KEY WORKOS_CLIENT_ID)

# Deployment data compiled in as constants, in every build.
set(ORVANE_DEPLOYMENT_KEYS
  ORVANE_PLATFORM_DOMAIN_DEV ORVANE_PLATFORM_DOMAIN_STAGING ORVANE_PLATFORM_DOMAIN_PROD
  ORVANE_PRODUCT_WEB_DOMAIN)

# Without deployment data the domains are these reserved, non-resolving example names (.test,
# RFC 6761): such a build runs, but derives no real gateway or organisation host.
set(_orvane_fallback_ORVANE_PLATFORM_DOMAIN_DEV "dev.vantrel.test")
set(_orvane_fallback_ORVANE_PLATFORM_DOMAIN_STAGING "staging.vantrel.test")
set(_orvane_fallback_ORVANE_PLATFORM_DOMAIN_PROD "vantrel.test")
set(_orvane_fallback_ORVANE_PRODUCT_WEB_DOMAIN "vantrel.test")

# Reads a build config file into <prefix>_<KEY> variables and the key list <prefix>_KEYS.
# The syntax is that of the program's .env reader, except that a quoted value must end on its line.
function(_orvane_read_build_config path prefix)
  file(READ "${path}" content)
  string(SUBSTRING "${content}" 0 3 head)
  string(HEX "${head}" head_hex)
  if(head_hex STREQUAL "efbbbf")
    string(SUBSTRING "${content}" 3 -1 content)
  endif()
  string(REPLACE "\r\n" "\n" content "${content}")
  set(keys "")
  set(line_no 0)
  while(NOT content STREQUAL "")
    string(FIND "${content}" "\n" nl)
    if(nl EQUAL -1)
      set(line "${content}")
      set(content "")
    else()
      string(SUBSTRING "${content}" 0 ${nl} line)
      math(EXPR after "${nl} + 1")
      string(SUBSTRING "${content}" ${after} -1 content)
    endif()
    math(EXPR line_no "${line_no} + 1")
    set(where "${path}: line ${line_no}")

    string(REGEX REPLACE "^[ \t]+" "" line "${line}")
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "^export[ \t]+([A-Za-z_])" "\\1" line "${line}")
    if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]*(.*)$")
      message(FATAL_ERROR "${where}: expected KEY=VALUE")
    endif()
    set(key "${CMAKE_MATCH_1}")
    set(rest "${CMAKE_MATCH_2}")
    string(SUBSTRING "${rest}" 0 1 first)
    if(NOT first STREQUAL "=")
      message(FATAL_ERROR "${where}: expected \"=\" after the key")
    endif()
    string(SUBSTRING "${rest}" 1 -1 raw)
    string(REGEX REPLACE "^[ \t]+" "" stripped "${raw}")
    string(SUBSTRING "${stripped}" 0 1 quote)

    if(quote STREQUAL "'")
      string(SUBSTRING "${stripped}" 1 -1 body)
      string(FIND "${body}" "'" close)
      if(close EQUAL -1)
        message(FATAL_ERROR "${where}: unterminated single-quoted value (it must end on its line)")
      endif()
      string(SUBSTRING "${body}" 0 ${close} value)
      math(EXPR after "${close} + 1")
      string(SUBSTRING "${body}" ${after} -1 tail)
    elseif(quote STREQUAL "\"")
      string(SUBSTRING "${stripped}" 1 -1 body)
      string(LENGTH "${body}" n)
      set(value "")
      set(closed FALSE)
      set(i 0)
      while(i LESS n)
        string(SUBSTRING "${body}" ${i} 1 c)
        math(EXPR i "${i} + 1")
        if(c STREQUAL "\"")
          set(closed TRUE)
          break()
        elseif(c STREQUAL "\\" AND i LESS n)
          string(SUBSTRING "${body}" ${i} 1 e)
          math(EXPR i "${i} + 1")
          if(e STREQUAL "n")
            string(APPEND value "\n")
          elseif(e STREQUAL "t")
            string(APPEND value "\t")
          elseif(e STREQUAL "r")
            string(APPEND value "\r")
          elseif(e STREQUAL "\"" OR e STREQUAL "'" OR e STREQUAL "\\")
            string(APPEND value "${e}")
          else()
            string(APPEND value "\\${e}")
          endif()
        else()
          string(APPEND value "${c}")
        endif()
      endwhile()
      if(NOT closed)
        message(FATAL_ERROR "${where}: unterminated double-quoted value (it must end on its line)")
      endif()
      string(SUBSTRING "${body}" ${i} -1 tail)
    else()
      # Unquoted: a "#" with a blank before it starts a comment; blanks around are dropped.
      string(REGEX REPLACE "[ \t]#.*$" "" value "${raw}")
      string(REGEX REPLACE "^[ \t]+" "" value "${value}")
      string(REGEX REPLACE "[ \t]+$" "" value "${value}")
      set(tail "")
    endif()
    if(NOT tail MATCHES "^[ \t]*(#.*)?$")
      message(FATAL_ERROR "${where}: unexpected text after the closing quote")
    endif()

    list(FIND keys "${key}" known)
    if(known EQUAL -1)
      list(APPEND keys "${key}")
    endif()
    set(${prefix}_${key} "${value}" PARENT_SCOPE)
  endwhile()
  set(${prefix}_KEYS "${keys}" PARENT_SCOPE)
endfunction()

# The string as a C++ literal made only of byte escapes.
function(_orvane_cpp_literal value out)
  string(HEX "${value}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  set(${out} "\"${escaped}\"" PARENT_SCOPE)
endfunction()

set(_orvane_bc_known ${ORVANE_BUILD_DEFAULT_KEYS} ${ORVANE_DEPLOYMENT_KEYS})

if(NOT ORVANE_BUILD_CONFIG STREQUAL "")
  if(NOT EXISTS "${ORVANE_BUILD_CONFIG}" OR IS_DIRECTORY "${ORVANE_BUILD_CONFIG}")
    message(FATAL_ERROR "ORVANE_BUILD_CONFIG names no file: ${ORVANE_BUILD_CONFIG}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORVANE_BUILD_CONFIG}")
  _orvane_read_build_config("${ORVANE_BUILD_CONFIG}" _orvane_file)
  foreach(key IN LISTS _orvane_file_KEYS)
    if(NOT key IN_LIST _orvane_bc_known)
      message(WARNING "${ORVANE_BUILD_CONFIG}: unknown key ${key} is ignored")
    endif()
  endforeach()
endif()

# The value of each key: a -D option, else the file; an empty value counts as not given.
foreach(key IN LISTS _orvane_bc_known)
  set(_orvane_value_${key} "")
  if(DEFINED ${key} AND NOT "${${key}}" STREQUAL "")
    set(_orvane_value_${key} "${${key}}")
  elseif(DEFINED _orvane_file_${key})
    set(_orvane_value_${key} "${_orvane_file_${key}}")
  endif()
endforeach()

set(_orvane_defaults_code "")
set(_orvane_default_count 0)
foreach(key IN LISTS ORVANE_BUILD_DEFAULT_KEYS)
  if(NOT _orvane_value_${key} STREQUAL "")
    _orvane_cpp_literal("${_orvane_value_${key}}" literal)
    string(APPEND _orvane_defaults_code "    BuildDefault{\"${key}\", std::string_view(${literal})},\n")
    math(EXPR _orvane_default_count "${_orvane_default_count} + 1")
  endif()
endforeach()

set(_orvane_missing_domains "")
foreach(key IN LISTS ORVANE_DEPLOYMENT_KEYS)
  set(value "${_orvane_value_${key}}")
  if(value STREQUAL "")
    set(value "${_orvane_fallback_${key}}")
    list(APPEND _orvane_missing_domains ${key})
  endif()
  string(TOLOWER "${value}" value)
  if(NOT value MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")
    message(FATAL_ERROR "${key} must be a domain name (letters, digits, \"-\" and dots)")
  endif()
  # Checked above to hold nothing that needs escaping.
  set(_orvane_literal_${key} "\"${value}\"")
endforeach()

if(ORVANE_PACKAGED)
  if(_orvane_default_count EQUAL 0)
    message(STATUS "Packaged build without build-time defaults: it reads _internal/.env at start")
  endif()
  if(_orvane_missing_domains)
    string(JOIN ", " _orvane_missing_list ${_orvane_missing_domains})
    message(WARNING "Packaged build without ${_orvane_missing_list}: "
      "using the example domains of the .test family, which reach no real service")
  endif()
endif()

set(_orvane_bc_source "${ORVANE_GENERATED_DIR}/build_config_values.cpp")
set(_orvane_bc_content "// Generated by cmake/build_config.cmake from the values handed to the build.
// Do not edit and do not commit: it may hold secrets.
#include <array>
#include <span>
#include <string_view>

#include \"build_config.h\"

namespace orvane {
namespace {
const std::array<BuildDefault, ${_orvane_default_count}> kBuildDefaults{{
${_orvane_defaults_code}}};
}  // namespace

std::span<const BuildDefault> build_time_defaults() { return kBuildDefaults; }

std::array<std::string_view, 3> platform_domains() {
  return {std::string_view(${_orvane_literal_ORVANE_PLATFORM_DOMAIN_DEV}),
          std::string_view(${_orvane_literal_ORVANE_PLATFORM_DOMAIN_STAGING}),
          std::string_view(${_orvane_literal_ORVANE_PLATFORM_DOMAIN_PROD})};
}

std::string_view product_web_domain() {
  return std::string_view(${_orvane_literal_ORVANE_PRODUCT_WEB_DOMAIN});
}

}  // namespace orvane
")

# Rewrite only on change, so a fresh configure does not rebuild the core.
set(_orvane_bc_old "")
if(EXISTS "${_orvane_bc_source}")
  file(READ "${_orvane_bc_source}" _orvane_bc_old)
endif()
if(NOT _orvane_bc_old STREQUAL _orvane_bc_content)
  file(WRITE "${_orvane_bc_source}" "${_orvane_bc_content}")
endif()
list(APPEND ORVANE_GENERATED_SOURCES "${_orvane_bc_source}")
