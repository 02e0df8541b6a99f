# cmake -D FILES=<files> -D ROOT=<top folder> -D STAMP=<file> -P layer_includes.cmake
#
# Fails, naming each one, where a file of a layer includes by a path that
# leaves its folder or starts anywhere but the include path: "../os/fs.h"
# reaches a layer's headers that its include path does not hold, and so
# does an absolute path. An include whose name a macro makes is refused
# too, as no check can read where it leads. Writes STAMP where none is found.

set(found)
foreach(file IN LISTS FILES)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    set(wrong TRUE)
    if(line MATCHES "^[ \t]*#[ \t]*include(_next)?[ \t]*[\"<]([^\">]*)[\">]")
      set(path "${CMAKE_MATCH_2}")
      set(up "(^|[/\\\\])\\.\\.([/\\\\]|$)")
      set(absolute "^([/\\\\]|[A-Za-z]:)")
      if(NOT path MATCHES "${up}" AND NOT path MATCHES "${absolute}")
        set(wrong FALSE)
      endif()
    endif()
    if(wrong)
      file(RELATIVE_PATH shown ${ROOT} ${file})
      string(STRIP "${line}" line)
      string(APPEND found "\n  ${shown}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "An include leaves its layer's folder, or its name is made by a macro; "
    "include the header by its name alone, from a layer whose include path holds it:${found}")
endif()
file(TOUCH ${STAMP})
