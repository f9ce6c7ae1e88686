# `cmake --build BUILD --target uninstall`: removes every file that the last
# `cmake --install` from BUILD wrote, as listed in BUILD/install_manifest.txt,
# and then the folders of the documentation (DOCDIR, share/doc/zorva, and
# below) that are left empty. Other folders (bin, share/man/man1) are shared
# with other programs and stay.
#   cmake -DMANIFEST=BUILD/install_manifest.txt -DDOCDIR=share/doc/zorva -P cmake/uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "uninstall: no ${MANIFEST}; nothing was installed from this build folder")
endif()
file(STRINGS "${MANIFEST}" installed)
set(folders "")
foreach(file IN LISTS installed)
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
    if(EXISTS "${file}")
      message(FATAL_ERROR "uninstall: could not remove ${file}")
    endif()
  else()
    message(STATUS "Already gone: ${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
# The deepest first, so that a folder's empty subfolders go before it.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  while(IS_DIRECTORY "${folder}" AND "${folder}/" MATCHES "/${DOCDIR}/")
    file(GLOB left "${folder}/*" "${folder}/.*")
    if(left)
      break()
    endif()
    message(STATUS "Removing the empty folder ${folder}")
    file(REMOVE_RECURSE "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
