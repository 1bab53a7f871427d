# vorn_native_resources(<target> <STATIC|OBJECT> <folder> [DEPENDS files...]): a library that
# defines vorn::NativeResources::entries() (src/provision/NativeResources.hpp) with every file
# below <folder>, each named by its path relative to the folder ("org/jline/nativ/Linux/x86_64/
# libjlinenative.so"). An empty <folder> gives an empty table. The source is generated at build
# time, so files that the build itself makes may be carried (name them after DEPENDS).
set(VORN_NATIVE_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GenerateNativeResources.cmake
    CACHE INTERNAL "The generator of native resource tables")

function(vorn_native_resources target kind folder)
  cmake_parse_arguments(R "" "" "DEPENDS" ${ARGN})
  set(files)
  if(NOT folder STREQUAL "")
    if(NOT IS_ABSOLUTE "${folder}")
      message(FATAL_ERROR "The native resources folder must be an absolute path: ${folder}")
    endif()
    if(NOT R_DEPENDS AND NOT IS_DIRECTORY "${folder}")
      message(FATAL_ERROR "The native resources folder does not exist: ${folder}")
    endif()
    if(IS_DIRECTORY "${folder}")
      file(GLOB_RECURSE files CONFIGURE_DEPENDS "${folder}/*")
    endif()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DROOT=${folder} -DOUTPUT=${out} -P ${VORN_NATIVE_RESOURCES_SCRIPT}
    DEPENDS ${VORN_NATIVE_RESOURCES_SCRIPT} ${files} ${R_DEPENDS}
    COMMENT "Embedding the native resources of ${target}"
    VERBATIM)
  add_library(${target} ${kind} ${out})
  target_include_directories(${target} PRIVATE ${vorn_SOURCE_DIR}/src)
endfunction()
