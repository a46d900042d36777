# One warning set for every target of ours.
add_library(solvara_warnings INTERFACE)
target_compile_options(solvara_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter)

# The test build (./build.sh test, CI) keeps the tree free of warnings.
option(SOLVARA_WERROR "Treat compiler warnings as errors" OFF)
if(SOLVARA_WERROR)
  target_compile_options(solvara_warnings INTERFACE -Werror)
endif()
