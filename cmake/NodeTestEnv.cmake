# vrio_node_test_env(<env_var> <ok_var>): environment for a test that loads native code of this
# build into an (uninstrumented) node, and whether such a test can run in this configuration.
function(vrio_node_test_env env_var ok_var)
  set(_env "")
  set(_ok TRUE)
  if(VRIO_SANITIZE MATCHES "thread")
    # node itself is not built for ThreadSanitizer; the threaded native tests cover the races.
    set(_ok FALSE)
  elseif(VRIO_SANITIZE MATCHES "address")
    # ASan-instrumented code inside an uninstrumented node needs the runtime loaded first.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                      OUTPUT_VARIABLE _asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
      list(APPEND _env LD_PRELOAD=${_asan_runtime} ASAN_OPTIONS=detect_leaks=0)
    else()
      message(STATUS "node tests: ASan runtime preload is set up for GCC only; tests not registered")
      set(_ok FALSE)
    endif()
  endif()
  set(${env_var} "${_env}" PARENT_SCOPE)
  set(${ok_var} ${_ok} PARENT_SCOPE)
endfunction()
