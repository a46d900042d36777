# The publisher's Ed25519 public key that every installer must be signed
# with before the updater starts it. A release build names its key; without
# one a test key pair is made once in the build tree, whose secret half the
# tests sign with (tools/solvara_sign.cpp, built here before anything else).
set(SOLVARA_PUBLISHER_KEY "" CACHE STRING "Publisher's Ed25519 public key, 64 hex digits (empty: a test key of the build tree)")

set(SOLVARA_TEST_PUBLISHER_SECRET "")
if(SOLVARA_PUBLISHER_KEY STREQUAL "")
  set(dir "${CMAKE_BINARY_DIR}/test-publisher")
  set(secret "${dir}/secret.key")
  set(public "${dir}/public.hex")
  if(NOT EXISTS "${public}" OR NOT EXISTS "${secret}")
    file(MAKE_DIRECTORY "${dir}")
    file(REMOVE "${secret}" "${public}")
    try_run(keygen_ran keygen_built
      SOURCES "${PROJECT_SOURCE_DIR}/tools/solvara_sign.cpp"
      CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${SODIUM_INCLUDE_DIRS}"
      LINK_LIBRARIES ${SODIUM_LINK_LIBRARIES}
      CXX_STANDARD 17
      COMPILE_OUTPUT_VARIABLE keygen_compile
      RUN_OUTPUT_VARIABLE keygen_out
      ARGS keygen "${secret}")
    if(NOT keygen_built OR NOT keygen_ran EQUAL 0)
      message(FATAL_ERROR "making the test publisher key failed:\n${keygen_compile}\n${keygen_out}")
    endif()
    string(STRIP "${keygen_out}" keygen_out)
    file(WRITE "${public}" "${keygen_out}\n")
  endif()
  file(READ "${public}" key)
  string(STRIP "${key}" SOLVARA_BUILD_PUBLISHER_KEY)
  set(SOLVARA_TEST_PUBLISHER_SECRET "${secret}")
else()
  string(TOLOWER "${SOLVARA_PUBLISHER_KEY}" SOLVARA_BUILD_PUBLISHER_KEY)
endif()
if(NOT SOLVARA_BUILD_PUBLISHER_KEY MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "the publisher key \"${SOLVARA_BUILD_PUBLISHER_KEY}\" is not 64 hex digits")
endif()
string(LENGTH "${SOLVARA_BUILD_PUBLISHER_KEY}" key_length)
if(NOT key_length EQUAL 64)
  message(FATAL_ERROR "the publisher key \"${SOLVARA_BUILD_PUBLISHER_KEY}\" is not 64 hex digits")
endif()
