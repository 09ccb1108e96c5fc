# Fails when a source file under src/ includes a header of a folder on its own layer or above
# (src/layers.txt): includes run one way, downward. Run as
#   cmake -DSRC=<repo>/src -P CheckIncludeLayers.cmake
# Tests and test support count as part of their folder. Headers outside the layered folders
# (include/vrio/, system and third-party headers) are not checked.
if(NOT SRC)
  message(FATAL_ERROR "usage: cmake -DSRC=<repo>/src -P CheckIncludeLayers.cmake")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
vrio_read_layers(${SRC}/layers.txt LAYERS)
set(folders ${LAYERS_FOLDERS})
# Longest folder names first, so that "signalling/channel/x.h" belongs to signalling/channel.
list(SORT folders COMPARE STRING ORDER DESCENDING)

# The layered folder `path` (relative to src/) lies in, or "" for none.
function(folder_of path out)
  foreach(f IN LISTS folders)
    string(LENGTH "${f}/" n)
    string(SUBSTRING "${path}" 0 ${n} head)
    if(head STREQUAL "${f}/")
      set(${out} ${f} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.hpp ${SRC}/*.c ${SRC}/*.cc ${SRC}/*.cpp)
set(violations 0)
foreach(file IN LISTS files)
  folder_of("${file}" own)
  if(own STREQUAL "")
    continue()
  endif()
  file(STRINGS ${SRC}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(inc IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${inc}")
    folder_of("${header}" theirs)
    if(theirs STREQUAL "" OR theirs STREQUAL own)
      continue()
    endif()
    if(NOT LAYERS_LAYER_${theirs} LESS LAYERS_LAYER_${own})
      if(LAYERS_LAYER_${theirs} EQUAL LAYERS_LAYER_${own})
        set(way "across")
      else()
        set(way "upward")
      endif()
      message(SEND_ERROR "src/${file}: includes \"${header}\" ${way} (src/${own} is on layer ${LAYERS_LAYER_${own}}, "
                         "src/${theirs} on layer ${LAYERS_LAYER_${theirs}})")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()
list(LENGTH files count)
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) against the layer order of src/layers.txt")
endif()
message(STATUS "include layers: ${count} files, every include runs downward")
