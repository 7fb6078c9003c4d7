# Writes a C++ source holding catalog.json as one raw string literal.
file(READ ${IN} _text)
string(FIND "${_text}" ")catalog\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "catalog.json contains the raw-string delimiter")
endif()
file(WRITE ${OUT} "// Generated from src/kit_formats/catalog.json; do not edit.\n#include <string_view>\nnamespace kit_formats::detail {\nextern const std::string_view kCatalogText;\nconst std::string_view kCatalogText = R\"catalog(${_text})catalog\";\n}  // namespace kit_formats::detail\n")
