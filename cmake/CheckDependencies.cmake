# Stops the configure step with what to do when something scripts/deps.sh
# provides is missing, instead of failing later in the middle of a build.
set(qp_missing)
if(WIN32)
  foreach(f openssl-win32/libssl-3.dll openssl-win32/libcrypto-3.dll openssl-win32/BUILD-INFO
            libjpeg-win32/lib/libjpeg.a libjpeg-win32/include/jpeglib.h libjpeg-win32/include/jconfig.h
            libjpeg-win32/BUILD-INFO)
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
if(qp_missing)
  list(JOIN qp_missing "\n  " qp_missing_text)
  message(FATAL_ERROR "Missing dependencies:\n  ${qp_missing_text}\n"
    "Run scripts/deps.sh first (as root: sudo bash scripts/deps.sh); it installs the Debian packages "
    "and builds OpenSSL and libjpeg-turbo for Windows into ${QP_DEPS_CACHE}. "
    "To use another cache folder, run it with QUILLPOST_CACHE=<folder> and configure with -DQP_DEPS_CACHE=<folder>.")
endif()

# The root certificate bundle is made from this package's file list: a new
# ca-certificates version makes it again.
set(QP_CA_CERTIFICATES_LIST /var/lib/dpkg/info/ca-certificates.list)
if(WIN32 AND NOT EXISTS ${QP_CA_CERTIFICATES_LIST})
  message(FATAL_ERROR "Debian's ca-certificates package is not installed (no ${QP_CA_CERTIFICATES_LIST}); "
    "inc\\cacert.pem is made from it. Run scripts/deps.sh first (as root: sudo bash scripts/deps.sh).")
endif()
