# Modules: the parts loaded on first use (see Device/lib/core/moduleLoader.h).
# In the build tree they go to lib/hestavar beside app/, where the controller
# looks for them; installed, to lib/hestavar beside bin/.
set(HESTAVAR_MODULE_BUILD_DIR ${CMAKE_BINARY_DIR}/lib/hestavar)
set(HESTAVAR_MODULE_INSTALL_DIR lib/hestavar)

# hestavar_add_module(target name source... [LIBS lib...] [NOINSTALL] [RELEASE text])
# Builds <name>.so. Only its entry points are exported (Q_DECL_EXPORT), so
# the module binds nothing of the program and the program nothing of it but them.
# Each names the release it was built for (the project's, or RELEASE for a test).
function(hestavar_add_module target name)
  cmake_parse_arguments(ARG "NOINSTALL" "RELEASE" "LIBS" ${ARGN})
  if(NOT ARG_RELEASE)
    set(ARG_RELEASE ${PROJECT_VERSION})
  endif()
  add_library(${target} MODULE ${ARG_UNPARSED_ARGUMENTS} ${PROJECT_SOURCE_DIR}/cmake/moduleRelease.cpp)
  target_compile_definitions(${target} PRIVATE HESTAVAR_MODULE_RELEASE="${ARG_RELEASE}")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${HESTAVAR_MODULE_BUILD_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE hestavar_options ${ARG_LIBS})
  # Debian wants every shared object to name libc, also one that calls only Qt
  # and so would lose it to a linker that drops unused libraries.
  target_link_libraries(${target} PRIVATE "-Wl,--no-as-needed" c)
  if(NOT ARG_NOINSTALL)
    install(TARGETS ${target} LIBRARY DESTINATION ${HESTAVAR_MODULE_INSTALL_DIR} COMPONENT controller)
  endif()
endfunction()
