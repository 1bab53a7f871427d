# Each shared object costs every start of the launcher its loading and relocation, and the warm
# road uses almost none of the libraries: the resolver's C libraries are opened on first use
# (src/resolver/lazy/) and the small C++ ones are linked in. OFF links everything plainly.
include_guard(GLOBAL)
option(VORN_LEAN_START
       "Open libcurl, libarchive and libcrypto on first use; link yaml-cpp and pugixml statically"
       ON)

# vorn_static_variant(<var> <imported target> <archive file>): with VORN_LEAN_START, sets <var>
# to a static imported copy of the library (the archive found on the library path, with the
# target's include folders and definitions); otherwise, or without the archive, to the target.
function(vorn_static_variant var target archive)
  string(MAKE_C_IDENTIFIER "${archive}" id)
  if(VORN_LEAN_START)
    find_library(VORN_STATIC_${id} NAMES ${archive})
  endif()
  if(NOT VORN_LEAN_START OR NOT VORN_STATIC_${id})
    set(${var} ${target} PARENT_SCOPE)
    return()
  endif()
  set(copy vorn_static_${id})
  if(NOT TARGET ${copy})
    add_library(${copy} STATIC IMPORTED GLOBAL)
    set_target_properties(${copy} PROPERTIES
      IMPORTED_LOCATION ${VORN_STATIC_${id}}
      INTERFACE_INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>"
      INTERFACE_COMPILE_DEFINITIONS "$<TARGET_PROPERTY:${target},INTERFACE_COMPILE_DEFINITIONS>")
  endif()
  set(${var} ${copy} PARENT_SCOPE)
endfunction()

# vorn_lean_executable(<target>): with VORN_LEAN_START, links the C++ runtime into <target>, so a
# start maps neither libstdc++ nor libgcc_s (loading and relocating libstdc++ alone is about a
# third of a warm run). Sanitizer builds keep the shared runtime their interceptors expect. The
# target property VORN_STATIC_RUNTIME tells tests which it got.
function(vorn_lean_executable target)
  if(VORN_LEAN_START AND NOT VORN_SANITIZE AND NOT VORN_SANITIZE_THREAD)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    set_target_properties(${target} PROPERTIES VORN_STATIC_RUNTIME ON)
  else()
    set_target_properties(${target} PROPERTIES VORN_STATIC_RUNTIME OFF)
  endif()
endfunction()
