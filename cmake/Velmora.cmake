# Helpers shared by every folder.
#
# velmora_library(<target> [DEPS <targets...>])
#   One library per folder: every .cpp/.h/.qrc of the calling folder (not below it).
#   A folder with no sources yet becomes an INTERFACE library, so dependents can name it.
#
# velmora_test(<target> [CORE] [DEPS <targets...>] [LABELS <labels...>] [RESOURCE_LOCK <name>])
#   Every Test*.cpp of the calling folder, linked with the shared test main, registered with ctest.
#   CORE: the main without windows (a QCoreApplication; the program links no Qt Widgets).

set(VELMORA_WARNINGS -Wall -Wextra)

function(velmora_library target)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX "\\.(cpp|c)$")
  if(cpp)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
    target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS SQLITE_HAS_CODEC
        VELMORA_VERSION="${PROJECT_VERSION}")
    target_link_libraries(${target} PUBLIC ${A_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${A_DEPS})
  endif()
endfunction()

include(GoogleTest)

function(velmora_test target)
  cmake_parse_arguments(A "CORE" "RESOURCE_LOCK" "DEPS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_executable(${target} ${srcs})
  target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS SQLITE_HAS_CODEC
      VELMORA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
      VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VELMORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(A_CORE)
    target_link_libraries(${target} PRIVATE velmora_testmain_core ${A_DEPS})
  else()
    target_link_libraries(${target} PRIVATE velmora_testsupport ${A_DEPS})
  endif()
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1")
  if(A_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ${props})
endfunction()

# Adds every subfolder of the calling folder that has a CMakeLists.txt; a subfolder without one
# only groups folders (tests/send holds tests/send/queue, ...) and is looked into in turn.
function(velmora_add_subdirectories)
  _velmora_add_subdirectories_below("")
endfunction()

function(_velmora_add_subdirectories_below rel)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${rel})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${dir}${child})
      if(EXISTS ${dir}${child}/CMakeLists.txt)
        add_subdirectory(${rel}${child})
      else()
        _velmora_add_subdirectories_below(${rel}${child}/)
      endif()
    endif()
  endforeach()
endfunction()

# velmora_link_closure(<target> <out-var>)
#   Every target <target> links, directly or through the targets it links, by name: a test shows
#   with it that a windowless part of the program brings no Qt Widgets into a program.
function(velmora_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(t MATCHES "^\\$<" OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(TARGET ${t})
      get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
      if(libs)
        list(APPEND todo ${libs})
      endif()
    endif()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()
