# vrio_read_layers(<layers.txt> <prefix>): reads the layer order of the subsystem folders. Sets
# <prefix>_FOLDERS (bottom up, in file order) and <prefix>_LAYER_<folder> (0 for the first line) in
# the caller's scope. Used by the build and by the include check alike.
function(vrio_read_layers file prefix)
  file(STRINGS ${file} lines REGEX "^[^#]")
  set(folders "")
  set(layer 0)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" ";" names "${line}")
    foreach(name IN LISTS names)
      if(NOT name STREQUAL "")
        set(${prefix}_LAYER_${name} ${layer} PARENT_SCOPE)
        list(APPEND folders ${name})
      endif()
    endforeach()
    math(EXPR layer "${layer} + 1")
  endforeach()
  set(${prefix}_FOLDERS ${folders} PARENT_SCOPE)
endfunction()
