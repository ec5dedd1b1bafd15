# Writes the COMMANDS section of the marvolen-cli manual page (a help2man include file): every
# command's own help ("marvolen-cli COMMAND --help"), in the order --help lists the commands.
#   cmake -DPROGRAM=<marvolen-cli> -DOUTPUT=<file> -P commands.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${rc}")
endif()

# The command names: the first word of each indented line of the two command lists.
string(REPLACE "\n" ";" lines "${help}")
set(names)
set(inList FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^(Commands|Device commands)")
    set(inList TRUE)
  elseif(NOT line MATCHES "^ ")
    set(inList FALSE)
  elseif(inList AND line MATCHES "^  ([a-z][a-z0-9-]*)")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
if(NOT names)
  message(FATAL_ERROR "no commands in the output of ${PROGRAM} --help")
endif()

# roff: a backslash is written \e, a line starting with '.' or "'" gets \& in front, and the
# text is kept as laid out (no filling), so the option columns stay aligned.
function(roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(page "[COMMANDS]\n")
foreach(name IN LISTS names)
  execute_process(COMMAND ${PROGRAM} ${name} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${name} --help failed: ${rc}")
  endif()
  # "Usage: marvolen-cli SYNOPSIS" first, then the text.
  string(REGEX REPLACE "^Usage: [^ ]+ ([^\n]*)\n\n?" "" body "${text}")
  string(REGEX MATCH "^Usage: [^ ]+ ([^\n]*)" usage "${text}")
  roff("${CMAKE_MATCH_1}" synopsis)
  roff("${body}" body)
  string(APPEND page ".SS \"${synopsis}\"\n.nf\n${body}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${page}")
