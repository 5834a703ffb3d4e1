# hestavar_add_test(name source... [LIBS lib...] [STARTS_PROCESSES])
# Builds one Qt Test executable, links the libraries under test and registers it
# with CTest so that it runs headless. STARTS_PROCESSES marks a test that starts
# other programs: labelled "processes", and not run under an emulator, where
# starting and signalling children is unreliable.
function(hestavar_add_test name)
  cmake_parse_arguments(ARG "STARTS_PROCESSES" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE hestavar_options Qt5::Test hestavar_testsupport ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HESTAVAR_POWEROFF_CMD=true;ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=15;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/leaks.supp:print_suppressions=0;HESTAVAR_STATE_DIR=${CMAKE_BINARY_DIR}/test-state/${name};HESTAVAR_MODULE_DIR=${HESTAVAR_MODULE_BUILD_DIR}"
    TIMEOUT 300)
  if(ARG_STARTS_PROCESSES)
    # They take seconds to minutes, the others mostly less than one: started first,
    # they do not run on alone at the end of a parallel run (tests/system names the longest).
    set_tests_properties(${name} PROPERTIES LABELS processes COST 20)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      set_tests_properties(${name} PROPERTIES DISABLED TRUE)
    endif()
  endif()
endfunction()
