# Writes a man page from its template and the program's own --help text, so
# the list of commands and options can never fall behind the program.
#   cmake -DPROGRAM=... -DTEMPLATE=... -DOUTPUT=... -DPROJECT_VERSION=... -DKX_RELEASE_DATE=...
#         -DKX_UDEV_RULES_FULL=... -DKX_SYSTEMD_UNIT_FULL=... -DKX_FILES_DIR_FULL=... -P manpage.cmake
# (the full install paths, so the FILES sections name what the install rules do)
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE KX_HELP_TEXT RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${rc}")
endif()
string(STRIP "${KX_HELP_TEXT}" KX_HELP_TEXT)
# A help text that names the program as it was started shows the build path.
get_filename_component(_name ${PROGRAM} NAME)
string(REPLACE "${PROGRAM}" "${_name}" KX_HELP_TEXT "${KX_HELP_TEXT}")
# roff: a backslash is written "\e", and a line may not start with "." or "'".
string(REPLACE "\\" "\\e" KX_HELP_TEXT "${KX_HELP_TEXT}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" KX_HELP_TEXT "${KX_HELP_TEXT}")
string(REPLACE "-" "\\-" KX_HELP_TEXT "${KX_HELP_TEXT}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
