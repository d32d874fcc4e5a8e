# An install folder as an absolute path: as given when absolute, else below
# the prefix. Shared by the configure step and the install-time unit script.
function(kx_full_install_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
