# Helpers shared by the folder CMakeLists files.

# tavilon_folder(NAME DEPENDS folder...): declares which source folders the
# code of folder NAME may include. The layering check (cmake/CheckLayering.cmake)
# fails the configuration, and the suite, when an include crosses another edge
# or the declared edges form a cycle.
function(tavilon_folder name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  string(JOIN "," deps ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY TAVILON_LAYERING "${name}:${deps}")
endfunction()

# tavilon_logic_library(NAME SOURCES ... DEPENDS ...): a static library of
# plain logic (QtCore at most, never QtWidgets), gathered into tavilon_logic.
function(tavilon_logic_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Qt6::Core QCoro6::Core ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY TAVILON_LOGIC_LIBS ${name})
endfunction()

# tavilon_ui_library(NAME SOURCES ... DEPENDS ...): windows and controllers.
function(tavilon_ui_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets QCoro6::Core ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY TAVILON_UI_LIBS ${name})
endfunction()

# tavilon_test(NAME SOURCES ... DEPENDS ...): one GoogleTest executable,
# registered with CTest, run with the offscreen Qt platform.
function(tavilon_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tavilon_testsupport ${ARG_DEPENDS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
    TIMEOUT ${ARG_TIMEOUT})
endfunction()
