# cmake -D FILES=<files> -D ROOT=<top folder> -D STAMP=<file> -P layer_includes.cmake
#
# Fails, naming each one, where a file of a layer includes by a path that
# leaves its folder or starts anywhere but the include path: "../os/fs.h"
# reaches a layer's headers that its include path does not hold, and so
# does an absolute path. Writes STAMP where none does.

set(found)
foreach(file IN LISTS FILES)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" path "${line}")
    if(path MATCHES "(^|[/\\\\])\\.\\.([/\\\\]|$)" OR path MATCHES "^([/\\\\]|[A-Za-z]:)")
      file(RELATIVE_PATH shown ${ROOT} ${file})
      string(STRIP "${line}" line)
      string(APPEND found "\n  ${shown}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "An include leaves its layer's folder; include the header by its name "
    "alone, from a layer whose include path holds it:${found}")
endif()
file(TOUCH ${STAMP})
