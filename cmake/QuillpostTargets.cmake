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

# Copies the DLLs the package ships beside the programs (cmake/package-contents.json,
# QP_SHIPPED_DEPENDENCY_FILES: OpenSSL's and libcurl.dll) next to the Windows
# executables, which bind them by name at run time. One copy step for all: it
# runs again whenever the dependency cache holds a new build, even when no
# program is linked again.
function(qp_copy_shipped_dlls target)
  if(NOT WIN32)
    return()
  endif()
  if(NOT TARGET shipped_dlls)
    set(dlls)
    foreach(dll IN LISTS QP_SHIPPED_DEPENDENCY_FILES)
      get_filename_component(name ${dll} NAME)
      add_custom_command(OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}
        COMMAND ${CMAKE_COMMAND} -E copy ${QP_DEPS_CACHE}/${dll} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}
        DEPENDS ${QP_DEPS_CACHE}/${dll}
        COMMENT "Copying ${name} from ${QP_DEPS_CACHE}")
      list(APPEND dlls ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name})
    endforeach()
    add_custom_target(shipped_dlls DEPENDS ${dlls})
  endif()
  add_dependencies(${target} shipped_dlls)
endfunction()
