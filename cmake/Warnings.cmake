# One warning set for every target of ours.
add_library(solvara_warnings INTERFACE)
target_compile_options(solvara_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
