# Stops the configure step with what to do when something scripts/deps.sh
# provides is missing, instead of failing later in the middle of a build.
set(qp_missing)
if(WIN32)
  foreach(f openssl-win32/libssl-3.dll openssl-win32/libcrypto-3.dll openssl-win32/BUILD-INFO
            libjpeg-win32/lib/libjpeg.a libjpeg-win32/include/jpeglib.h libjpeg-win32/include/jconfig.h
            libjpeg-win32/BUILD-INFO curl-win32/libcurl.dll curl-win32/BUILD-INFO curl-win32/COPYING)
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
