# Install-time part of the kxservice unit (see install(CODE) in CMakeLists.txt):
# writes the unit for the prefix being installed to and installs it, so its
# ExecStart names the program where this very install puts it.
#   KX_UNIT_TEMPLATE  the unit's template (@CMAKE_INSTALL_FULL_BINDIR@ is replaced)
#   KX_UNIT_STAGING   a folder of the build tree to write the unit in
#   KX_UNIT_DIR       where the unit goes, relative to the prefix or absolute
#   KX_UNIT_BINDIR    where the programs go, relative to the prefix or absolute
#   KX_UNIT_NAME      the unit's file name (kxservice.service when not set)
include(${CMAKE_CURRENT_LIST_DIR}/fullpath.cmake)

kx_full_install_path(CMAKE_INSTALL_FULL_BINDIR "${KX_UNIT_BINDIR}")
kx_full_install_path(_unit_dir "${KX_UNIT_DIR}")
# One staging folder per prefix: two installs of one build may run at once.
string(MD5 _key "${CMAKE_INSTALL_PREFIX}")
if(NOT KX_UNIT_NAME)
  set(KX_UNIT_NAME kxservice.service)
endif()
set(_staged "${KX_UNIT_STAGING}/${_key}/${KX_UNIT_NAME}")
configure_file("${KX_UNIT_TEMPLATE}" "${_staged}" @ONLY)
file(INSTALL DESTINATION "${_unit_dir}" TYPE FILE FILES "${_staged}")
