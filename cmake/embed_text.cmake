# Writes a C++ source that holds a text file as one string constant, for the library to parse
# at run time exactly as it would parse the file.
#   cmake -DIN=file -DOUT=source.cpp -DHEADER=name.h -DSYMBOL=kName -P embed_text.cmake
# defines, in namespace burden, `const char SYMBOL[]` (the text, NUL-terminated) and
# `const std::size_t SYMBOL##Size` (its length), as declared in HEADER.
foreach(var IN ITEMS IN OUT HEADER SYMBOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_text.cmake: ${var} is not set")
  endif()
endforeach()
file(READ "${IN}" text)
# One string literal per line of the file, escaped for C++.
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE "\r" "\\r" text "${text}")
string(REPLACE "\t" "\\t" text "${text}")
string(REPLACE "\n" "\\n\"\n    \"" text "${text}")
get_filename_component(name "${IN}" NAME)
file(WRITE "${OUT}"
  "// Generated at build time from ${name} by cmake/embed_text.cmake: do not edit.\n"
  "#include <cstddef>\n\n"
  "#include \"${HEADER}\"\n\n"
  "namespace burden {\n\n"
  "const char ${SYMBOL}[] =\n"
  "    \"${text}\";\n"
  "const std::size_t ${SYMBOL}Size = sizeof ${SYMBOL} - 1;\n\n"
  "}  // namespace burden\n")
