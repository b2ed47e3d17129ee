# Checks the folder layering: every `#include "folder/..."` in a source folder
# must name the folder itself or one it declares with tavilon_folder(), and a
# folder may only depend on folders below it.
#
#   cmake -DROOT=<source dir> -DEDGES=<file with one "folder:dep,dep" a line> -P CheckLayering.cmake

cmake_minimum_required(VERSION 3.25)

file(STRINGS "${EDGES}" lines)
set(folders "")
foreach(line IN LISTS lines)
  string(REPLACE ":" ";" parts "${line}")
  string(REPLACE "," ";" parts "${parts}")
  list(GET parts 0 folder)
  list(REMOVE_AT parts 0)
  list(APPEND folders ${folder})
  set(deps_${folder} ${parts})
endforeach()

set(errors "")

# Includes.
foreach(folder IN LISTS folders)
  if(folder STREQUAL "sim")
    set(dir "${ROOT}/sim")
  else()
    set(dir "${ROOT}/src/${folder}")
  endif()
  file(GLOB_RECURSE sources "${dir}/*.h" "${dir}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[A-Za-z_]+/")
    foreach(inc IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([A-Za-z_]+)/.*" "\\1" target "${inc}")
      if(target STREQUAL folder)
        continue()
      endif()
      list(FIND folders "${target}" known)
      if(known EQUAL -1)
        continue() # not a source folder (e.g. a generated header)
      endif()
      list(FIND deps_${folder} "${target}" allowed)
      if(allowed EQUAL -1)
        file(RELATIVE_PATH rel "${ROOT}" "${source}")
        string(APPEND errors "  ${rel}: includes ${target}/, which ${folder}/ does not depend on\n")
      endif()
    endforeach()
  endforeach()
endforeach()

# No cycle: the folders are declared bottom-up (the top-level CMakeLists adds
# them in layer order), so every folder may depend only on ones declared
# before it.
set(seen "")
foreach(folder IN LISTS folders)
  foreach(dep IN LISTS deps_${folder})
    list(FIND seen "${dep}" below)
    if(below EQUAL -1)
      string(APPEND errors "  ${folder}/ depends on ${dep}/, which is not a layer below it\n")
    endif()
  endforeach()
  list(APPEND seen ${folder})
endforeach()

if(errors)
  message(FATAL_ERROR "Folder layering broken:\n${errors}")
endif()
message(STATUS "Folder layering: ${folders} in order, no upward include")
