# Writes a man page from its template and the program's own --help text, so
# the list of commands and options can never fall behind the program.
#   cmake -DPROGRAM=... -DTEMPLATE=... -DOUTPUT=... -DPROJECT_VERSION=... -DKX_RELEASE_DATE=... -P manpage.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE KX_HELP_TEXT RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${rc}")
endif()
string(STRIP "${KX_HELP_TEXT}" KX_HELP_TEXT)
# roff: a backslash is written "\e", and a line may not start with "." or "'".
string(REPLACE "\\" "\\e" KX_HELP_TEXT "${KX_HELP_TEXT}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" KX_HELP_TEXT "${KX_HELP_TEXT}")
string(REPLACE "-" "\\-" KX_HELP_TEXT "${KX_HELP_TEXT}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
