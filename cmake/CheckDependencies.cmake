# Stops the configure step with what to do when something scripts/deps.sh
# provides is missing, instead of failing later in the middle of a build.

# The operator's package: cmake/package-contents.json lists its programs
# (QP_PACKAGE_PROGRAMS: CMake targets), the files of the dependency cache
# that go beside them (QP_SHIPPED_DEPENDENCY_FILES: the DLLs, copied beside
# the built programs and tests too) and every file of the cache it takes
# (QP_PACKAGE_DEPENDENCY_FILES: those, each dependency's BUILD-INFO and its
# licence texts).
set(QP_PACKAGE_CONTENTS ${PROJECT_SOURCE_DIR}/cmake/package-contents.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QP_PACKAGE_CONTENTS})
file(READ ${QP_PACKAGE_CONTENTS} qp_contents_json)
set(QP_PACKAGE_PROGRAMS)
set(QP_SHIPPED_DEPENDENCY_FILES)
set(QP_PACKAGE_DEPENDENCY_FILES)
string(JSON qp_count LENGTH "${qp_contents_json}" programs)
math(EXPR qp_last "${qp_count} - 1")
foreach(i RANGE ${qp_last})
  string(JSON qp_target GET "${qp_contents_json}" programs ${i} target)
  list(APPEND QP_PACKAGE_PROGRAMS ${qp_target})
endforeach()
string(JSON qp_count LENGTH "${qp_contents_json}" dependencies)
math(EXPR qp_last "${qp_count} - 1")
foreach(i RANGE ${qp_last})
  string(JSON qp_folder GET "${qp_contents_json}" dependencies ${i} folder)
  list(APPEND QP_PACKAGE_DEPENDENCY_FILES ${qp_folder}/BUILD-INFO)
  string(JSON qp_files LENGTH "${qp_contents_json}" dependencies ${i} ships)
  if(qp_files GREATER 0)
    math(EXPR qp_files_last "${qp_files} - 1")
    foreach(j RANGE ${qp_files_last})
      string(JSON qp_file GET "${qp_contents_json}" dependencies ${i} ships ${j})
      list(APPEND QP_SHIPPED_DEPENDENCY_FILES ${qp_folder}/${qp_file})
      list(APPEND QP_PACKAGE_DEPENDENCY_FILES ${qp_folder}/${qp_file})
    endforeach()
  endif()
  string(JSON qp_files LENGTH "${qp_contents_json}" dependencies ${i} licence_files)
  if(qp_files GREATER 0)
    math(EXPR qp_files_last "${qp_files} - 1")
    foreach(j RANGE ${qp_files_last})
      string(JSON qp_file GET "${qp_contents_json}" dependencies ${i} licence_files ${j} file)
      list(APPEND QP_PACKAGE_DEPENDENCY_FILES ${qp_folder}/${qp_file})
    endforeach()
  endif()
endforeach()

set(qp_missing)
if(WIN32)
  foreach(f ${QP_PACKAGE_DEPENDENCY_FILES}
            libjpeg-win32/lib/libjpeg.a libjpeg-win32/include/jpeglib.h libjpeg-win32/include/jconfig.h)
    if(NOT EXISTS ${QP_DEPS_CACHE}/${f})
      list(APPEND qp_missing ${QP_DEPS_CACHE}/${f})
    endif()
  endforeach()
else()
  foreach(f /usr/include/jpeglib.h /usr/src/googletest/CMakeLists.txt)
    if(NOT EXISTS ${f})
      list(APPEND qp_missing ${f})
    endif()
  endforeach()
endif()
# nlohmann-json (Debian's nlohmann-json3-dev, header-only) for both targets.
set(QP_JSON_HEADERS /usr/include/nlohmann)
set(QP_JSON_COPYRIGHT /usr/share/doc/nlohmann-json3-dev/copyright)
foreach(f ${QP_JSON_HEADERS}/json.hpp ${QP_JSON_COPYRIGHT})
  if(NOT EXISTS ${f})
    list(APPEND qp_missing ${f})
  endif()
endforeach()
if(qp_missing)
  list(JOIN qp_missing "\n  " qp_missing_text)
  message(FATAL_ERROR "Missing dependencies:\n  ${qp_missing_text}\n"
    "Run scripts/deps.sh first (as root: sudo bash scripts/deps.sh); it installs the Debian packages "
    "and builds OpenSSL, libjpeg-turbo and libcurl for Windows into ${QP_DEPS_CACHE}. "
    "To use another cache folder, run it with QUILLPOST_CACHE=<folder> and configure with -DQP_DEPS_CACHE=<folder>.")
endif()

# The root certificate bundle is made from this package's file list: a new
# ca-certificates version makes it again.
set(QP_CA_CERTIFICATES_LIST /var/lib/dpkg/info/ca-certificates.list)
if(WIN32 AND NOT EXISTS ${QP_CA_CERTIFICATES_LIST})
  message(FATAL_ERROR "Debian's ca-certificates package is not installed (no ${QP_CA_CERTIFICATES_LIST}); "
    "inc\\cacert.pem is made from it. Run scripts/deps.sh first (as root: sudo bash scripts/deps.sh).")
endif()

# The JSON headers reach the builds through a folder of their own that holds
# only them (a link to Debian's), never through /usr/include as a whole, which
# the Windows build must not see.
set(QP_JSON_INCLUDE_DIR ${CMAKE_BINARY_DIR}/deps/nlohmann-json/include)
file(MAKE_DIRECTORY ${QP_JSON_INCLUDE_DIR})
if(NOT IS_SYMLINK ${QP_JSON_INCLUDE_DIR}/nlohmann)
  file(CREATE_LINK ${QP_JSON_HEADERS} ${QP_JSON_INCLUDE_DIR}/nlohmann SYMBOLIC)
endif()
add_library(qp_json INTERFACE)
target_include_directories(qp_json SYSTEM INTERFACE ${QP_JSON_INCLUDE_DIR})
