# cmake -D NM=<nm> -D LIBRARY=<libquennet_core.a> -D STAMP=<file> -P core_symbols.cmake
#
# Fails where the core calls, or takes the address of, anything that is
# neither its own nor one of the runtime's pure functions: a system call,
# the C library's files, clocks, environment or locale, or a function of
# a layer above it. Read off the undefined symbols of its objects that no
# object of its own defines. Writes STAMP where it calls nothing else.

# Demangled names. Memory and strings, the allocator, exceptions, guarded
# statics and the thread-local area; the library's string members, error
# categories and containers' helpers; the tables of types; and the calls
# that sanitizers, coverage and stack protection add.
set(allowed
  "^(memcpy|memmove|memset|memcmp|memchr|strlen|strcmp)$"
  "^(wmemcpy|wmemmove|wmemset|wmemcmp|wmemchr|wcslen)$"
  "^__(memcpy|memmove|memset|wmemcpy|wmemmove|wmemset)_chk$"
  "^operator (new|delete)(\\[\\])?\\("
  "^(_Unwind_Resume|__gxx_personality_(v0|seh0|sj0)|__cxa_[a-z_]+|__clang_call_terminate)$"
  "^(__dso_handle|atexit|_GLOBAL_OFFSET_TABLE_|__libc_single_threaded)$"
  "^(__tls_get_addr|__emutls_get_address|__stack_chk_fail|__stack_chk_guard)$"
  "^std::__throw_[a-z_]+\\("
  "^std::terminate\\(\\)$"
  "^std::(__cxx11::)?basic_string<"
  "^std::allocator<"
  "^std::_V2::(error_category::|system_category\\(\\)|generic_category\\(\\))"
  "^std::(_Hash_bytes|_Fnv_hash_bytes)\\("
  "^std::__detail::_Prime_rehash_policy::"
  "^std::_Rb_tree_(increment|decrement|insert_and_rebalance|rebalance_for_erase)\\("
  "^std::__detail::_List_node_base::"
  "^(typeinfo|typeinfo name|vtable) for (std::|__cxxabiv1::)"
  "^__(asan|ubsan|tsan|msan|lsan|sanitizer|sancov|gcov|llvm)_"
  "^__(start|stop)___sancov_")

# Each line of nm's output is an object's name (ending in ":"), blank, or
# "[address] type name".
function(symbols_of options out)
  execute_process(COMMAND ${NM} -C ${options} ${LIBRARY}
    OUTPUT_VARIABLE text RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${LIBRARY}: ${error}")
  endif()
  # A line with a ";" in its name must stay one element.
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

symbols_of(--undefined-only undefined)
symbols_of(--defined-only defined)
list(REMOVE_DUPLICATES undefined)
list(REMOVE_ITEM undefined ${defined})
set(found)
foreach(name IN LISTS undefined)
  set(pure FALSE)
  foreach(pattern IN LISTS allowed)
    if(name MATCHES "${pattern}")
      set(pure TRUE)
      break()
    endif()
  endforeach()
  if(NOT pure)
    string(APPEND found "\n  ${name}")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "The core is pure and calls no system; it calls what it may not. Move "
    "the call to the seam (src/os), or, for a pure function of the runtime, allow it in "
    "cmake/core_symbols.cmake:${found}")
endif()
file(TOUCH ${STAMP})
