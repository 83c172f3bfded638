# Helpers for the installed packages (the library's and the simulated platform's).

# Sets, for a pkg-config file installed in <libdir>/pkgconfig, the variables
#   VQ_PC_PREFIX      the prefix, relative to the file's own folder (${pcfiledir})
#   VQ_PC_LIBDIR, VQ_PC_INCLUDEDIR, VQ_PC_DATADIR   the install folders, from ${prefix}
# so that the file stays true wherever the prefix is installed or moved to.
# Absolute install folders stay absolute.
function(vq_pkgconfig_dirs)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(VQ_PC_PREFIX "${CMAKE_INSTALL_PREFIX}" PARENT_SCOPE)
  else()
    file(RELATIVE_PATH up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(VQ_PC_PREFIX "\${pcfiledir}/${up}" PARENT_SCOPE)
  endif()
  foreach(kind LIB INCLUDE DATA)
    set(dir "${CMAKE_INSTALL_${kind}DIR}")
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "\${prefix}/${dir}")
    endif()
    set(VQ_PC_${kind}DIR "${dir}" PARENT_SCOPE)
  endforeach()
endfunction()
