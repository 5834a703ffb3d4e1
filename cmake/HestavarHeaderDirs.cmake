# hestavar_header_dirs(out source...)
# The folders that hold a header among `source...`, each once: a library's
# include folders, so a file dropped into a new folder builds as it is.
function(hestavar_header_dirs out)
  set(dirs)
  foreach(source ${ARGN})
    if(source MATCHES "\\.h$")
      get_filename_component(dir ${source} DIRECTORY)
      list(APPEND dirs ${dir})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()
