# Source layout rule, the same in every folder:
#   name_win.cpp    Windows only
#   name_posix.cpp  native (Linux) only
#   entry_win.cpp   a program's entry point: not part of the folder's library
#   anything else   both targets
function(qp_glob_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(result)
  foreach(f IN LISTS all)
    get_filename_component(n ${f} NAME)
    if(n STREQUAL "entry_win.cpp")
      continue()
    elseif(n MATCHES "_win\\.cpp$")
      if(WIN32)
        list(APPEND result ${f})
      endif()
    elseif(n MATCHES "_posix\\.cpp$")
      if(NOT WIN32)
        list(APPEND result ${f})
      endif()
    else()
      list(APPEND result ${f})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# qp_library(name DEPS ...): static library of every source in the current folder.
function(qp_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  qp_glob_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  if(WIN32)
    target_link_libraries(${name} PUBLIC ${QP_WIN_LIBS})
  else()
    target_link_libraries(${name} PUBLIC dl pthread)
  endif()
endfunction()

# Copies the OpenSSL DLLs next to the Windows executables (they are bound by name at run time).
function(qp_copy_openssl_dlls target)
  if(WIN32)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different
        ${QP_DEPS_CACHE}/openssl-win32/libssl-3.dll ${QP_DEPS_CACHE}/openssl-win32/libcrypto-3.dll
        $<TARGET_FILE_DIR:${target}>)
  endif()
endfunction()
