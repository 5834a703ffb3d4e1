# When cross-building, the target sysroot's moc, rcc and uic are binaries for
# the target. The build machine's own Qt tools of the same release are used
# instead; Qt's CMake files keep targets that already exist.
foreach(tool moc rcc uic)
  find_program(HESTAVAR_HOST_${tool} ${tool} PATHS /usr/lib/qt5/bin NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  if(NOT HESTAVAR_HOST_${tool})
    message(FATAL_ERROR "The build machine's Qt ${tool} is missing (Debian package qtbase5-dev-tools)")
  endif()
  add_executable(Qt5::${tool} IMPORTED)
  set_target_properties(Qt5::${tool} PROPERTIES IMPORTED_LOCATION ${HESTAVAR_HOST_${tool}})
endforeach()
