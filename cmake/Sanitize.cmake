# AddressSanitizer and UndefinedBehaviorSanitizer over everything we build
# (the second tree of ./build.sh test). A finding ends the program: UBSan
# does not recover, so a test cannot pass over one.
option(SOLVARA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(SOLVARA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
