# cmake -DIN=file -DOUT=file.cpp -DNS=namespace -DFN=function -P EmbedText.cmake
# Writes a source whose function returns the file's bytes, so a page the
# program serves cannot go missing beside it.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" n)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
math(EXPR size "${n} / 2")
file(WRITE "${OUT}.tmp"
"#include <string_view>\n\nnamespace ${NS} {\n\nnamespace {\nconstexpr char kBytes[] = {\n${bytes}0};\n}  // namespace\n\n"
"std::string_view ${FN}() { return {kBytes, ${size}}; }\n\n}  // namespace ${NS}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
