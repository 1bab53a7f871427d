# vorn_layer(<folder> [deps...]): one static library per source folder, from every .cpp in it
# (sub-folders included, except those that are layers of their own: they hold a CMakeLists.txt).
# The deps are the earlier layers and libraries it may use; nothing else is linked, so a layer
# that reaches for a later one fails to link ("resolver/lazy" names vorn_resolver_lazy), and
# scripts/check-layers.py holds the includes to the same order.
function(vorn_layer folder)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${vorn_SOURCE_DIR}/src/${folder}/*.cpp)
  file(GLOB_RECURSE sublists ${vorn_SOURCE_DIR}/src/${folder}/*/CMakeLists.txt)
  foreach(sublist ${sublists})
    get_filename_component(subdir ${sublist} DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${subdir}/")
  endforeach()
  string(REPLACE "/" "_" target vorn_${folder})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${vorn_SOURCE_DIR}/src ${vorn_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC ${ARGN} PRIVATE vorn_warnings)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${vorn_SOURCE_DIR}/src ${vorn_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()

# vorn_test(<name> LABEL <label> SOURCES <files...> LIBS <libs...>): one GoogleTest binary,
# each test registered with CTest under the label.
function(vorn_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads vorn_warnings)
  if(TARGET vorn_test_support)
    target_link_libraries(${name} PRIVATE vorn_test_support)
  endif()
  target_compile_definitions(${name} PRIVATE
    VORN_SOURCE_DIR="${vorn_SOURCE_DIR}" VORN_BINARY_DIR="${vorn_BINARY_DIR}"
    VORN_BUILD_VERSION="${VORN_VERSION}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
endfunction()

# vorn_add_subfolders(): add every direct sub-folder that has a CMakeLists.txt.
function(vorn_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vorn_test_folder(<layer>): the *Test.cpp files of this folder form one unit-test binary
# linked with vorn_<layer>; each sub-folder with a CMakeLists.txt adds its own binaries.
function(vorn_test_folder layer)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(srcs)
    vorn_test(vorn_${layer}_tests LABEL unit SOURCES ${srcs} LIBS vorn_${layer})
  endif()
  vorn_add_subfolders()
endfunction()
