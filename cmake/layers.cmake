# The checks that keep each layer of src/ to what it may use, made part of
# every build, so that a layer crossed by mistake fails to build rather than
# holding by habit alone. Included by the top CMakeLists.txt; each layer's
# folder calls quennet_keep_layer once its library is made.
#
# - No include by a path that leaves its folder ("../os/fs.h") or starts
#   elsewhere: a header is found by the include path alone, which only the
#   layers above it have.
# - Each header, compiled on its own against its layer's include path and
#   nothing more, twice in one file: it includes what it needs, no more than
#   its layer may see, and keeps to its guard. Without this a header that
#   only files of the layers above include may include what they see.
# - For the core, no call to anything outside it but the runtime's pure
#   functions (cmake/core_symbols.cmake), read off its objects' undefined
#   symbols with nm, where the toolchain has one.
# - No layer's library given another include path than its own folder, nor
#   linked to a layer that is not below it, wherever in the build that is
#   set: the configure fails, at its end.

set(QUENNET_LAYERS_DIR ${CMAKE_CURRENT_LIST_DIR})
# The layers, each above those before it.
set(QUENNET_LAYER_ORDER core os engine app)

# Fails unless the library `target` of the layer in `folder` has that
# folder alone for its include path, and links no library of quennet's
# but `below` and the warnings.
function(quennet_check_layer_target target folder below)
  set(wrong)
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(dirs ${target} ${property})
    foreach(dir IN LISTS dirs)
      if(dir AND NOT dir STREQUAL folder)
        string(APPEND wrong "\n  ${property}: ${dir}")
      endif()
    endforeach()
  endforeach()
  foreach(property COMPILE_OPTIONS INTERFACE_COMPILE_OPTIONS)
    get_target_property(options ${target} ${property})
    foreach(option IN LISTS options)
      if(option MATCHES "^(-I|-isystem|-iquote|-idirafter|/I)")
        string(APPEND wrong "\n  ${property}: ${option}")
      endif()
    endforeach()
  endforeach()
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libraries ${target} ${property})
    foreach(library IN LISTS libraries)
      string(REGEX MATCHALL "quennet_[A-Za-z0-9_]+" names "${library}")
      foreach(name IN LISTS names)
        if(NOT name STREQUAL "quennet_warnings" AND NOT name IN_LIST below)
          string(APPEND wrong "\n  ${property}: ${library}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(wrong)
    list(JOIN below ", " allowed)
    if(NOT allowed)
      set(allowed "none")
    endif()
    message(FATAL_ERROR "${target} may see only its own folder's headers and link only the "
      "layers below it (${allowed}):${wrong}")
  endif()
endfunction()

# Every check of every layer: `cmake --build B --target quennet_layers`
# runs them alone.
add_custom_target(quennet_layers ALL)

# Keeps the layer whose library is `target`, made in the calling folder.
# The folder's headers of the other system (linux.h beside a Windows build,
# win32.h beside a Linux one) are left out of the header check: they cannot
# compile there, and the other build checks them.
function(quennet_keep_layer target)
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(layer ${folder} NAME)
  list(FIND QUENNET_LAYER_ORDER ${layer} index)
  if(index LESS 0)
    message(FATAL_ERROR "${folder} is no layer of QUENNET_LAYER_ORDER (${QUENNET_LAYER_ORDER})")
  endif()
  set(below)
  foreach(lower IN LISTS QUENNET_LAYER_ORDER)
    if(lower STREQUAL layer)
      break()
    endif()
    list(APPEND below quennet_${lower})
  endforeach()
  # Checked once the whole build is read, so that nothing set after this
  # call, in this folder or another, escapes it.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL \
    quennet_check_layer_target [[${target}]] [[${folder}]] [[${below}]])")
  file(GLOB files CONFIGURE_DEPENDS ${folder}/*.h ${folder}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)

  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${layer}_includes.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -D "FILES=${files}" -D ROOT=${PROJECT_SOURCE_DIR} -D STAMP=${stamp}
      -P ${QUENNET_LAYERS_DIR}/layer_includes.cmake
    DEPENDS ${files} ${QUENNET_LAYERS_DIR}/layer_includes.cmake
    COMMENT "Checking the includes of src/${layer}"
    VERBATIM)
  set(checks ${stamp})

  if(QUENNET_PLATFORM STREQUAL "linux")
    set(other win32)
  else()
    set(other linux)
  endif()
  set(units)
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME_WE)
    if(name STREQUAL other OR name MATCHES "-${other}$")
      continue()
    endif()
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/headers/${name}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n#include \"${header}\"\n")
    list(APPEND units ${unit})
  endforeach()
  # The objects are never linked: they are built to be compiled. Linking the
  # layer's own library gives them its include path, the layers' below it,
  # and the definitions and warnings it hands on, and nothing else.
  add_library(${target}_headers OBJECT ${units})
  target_link_libraries(${target}_headers PRIVATE ${target})
  add_dependencies(quennet_layers ${target}_headers)

  if(target STREQUAL "quennet_core" AND CMAKE_NM AND NOT MSVC)
    set(symbols_stamp ${CMAKE_CURRENT_BINARY_DIR}/core_symbols.stamp)
    add_custom_command(OUTPUT ${symbols_stamp}
      COMMAND ${CMAKE_COMMAND} -D NM=${CMAKE_NM} -D LIBRARY=$<TARGET_FILE:${target}>
        -D STAMP=${symbols_stamp} -P ${QUENNET_LAYERS_DIR}/core_symbols.cmake
      DEPENDS ${target} ${QUENNET_LAYERS_DIR}/core_symbols.cmake
      COMMENT "Checking that src/core calls nothing but the runtime's pure functions"
      VERBATIM)
    list(APPEND checks ${symbols_stamp})
  endif()

  add_custom_target(${target}_checks DEPENDS ${checks})
  add_dependencies(quennet_layers ${target}_checks)
endfunction()
