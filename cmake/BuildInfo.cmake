# The values of this build. They are written into the program as Java-style properties
# resources (see src/launcher/BuildInfo.*), so a release changes them here and nowhere else.
set(VORN_VERSION "1.4.0-M2")
set(VORN_DEFAULT_JVM_VERSION "zulu:25")
set(VORN_BIN_PLATFORM "1")
set(VORN_COURSIER_JVM_INDEX_VERSION "0.0.5")
set(VORN_JLINE_NATIVE_VERSION "3.29.0")
set(VORN_COURSIER_VERSION "2.1.26")
# Toolchain versions of the build tool's compiler workers; carried, read by no component.
set(VORN_WORKER_COMPILER_VERSION "1.0.0")
set(VORN_WORKER_BRIDGE_VERSION "1.0.0")
set(VORN_WORKER_INTERFACE_VERSION "1.0.0")
set(VORN_DOC_URL "https://docs.example.invalid/vorn" CACHE STRING "Documentation web address")
set(VORN_PROJECT_URL "https://source.example.invalid/vorn" CACHE STRING "Project web address")

# Escapes a value the way a properties writer does, so the reader has real escapes to undo.
function(vorn_properties_escape out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  foreach(ch ":" "=" "#" "!")
    string(REPLACE "${ch}" "\\${ch}" value "${value}")
  endforeach()
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  if(value MATCHES "^ ")
    string(REGEX REPLACE "^ " "\\\\ " value "${value}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

foreach(var VORN_VERSION VORN_DEFAULT_JVM_VERSION VORN_BIN_PLATFORM
            VORN_COURSIER_JVM_INDEX_VERSION VORN_JLINE_NATIVE_VERSION VORN_COURSIER_VERSION
            VORN_WORKER_COMPILER_VERSION VORN_WORKER_BRIDGE_VERSION VORN_WORKER_INTERFACE_VERSION
            VORN_DOC_URL VORN_PROJECT_URL)
  vorn_properties_escape(${var}_PROP "${${var}}")
endforeach()
string(TIMESTAMP VORN_BUILD_DATE "%a %b %d %H:%M:%S UTC %Y" UTC)

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildInfoResources.hpp.in
               ${vorn_BINARY_DIR}/generated/vorn/BuildInfoResources.hpp @ONLY)
