# Writes a C++ source holding agent_manifest.json as one raw string literal,
# after checking that the text parses: the route serves it as parsed JSON, so a
# broken document must stop the build instead of failing every request.
file(READ ${IN} _text)
string(JSON _type ERROR_VARIABLE _error TYPE "${_text}")
if(_error OR NOT _type STREQUAL "OBJECT")
  message(FATAL_ERROR "embedded agent manifest must be valid: ${_error}")
endif()
string(FIND "${_text}" ")manifest\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "embedded agent manifest must be valid: it contains the raw-string delimiter")
endif()
file(WRITE ${OUT} "// Generated from src/server/agent_manifest.json; do not edit.\n#include <string_view>\nnamespace server::detail {\nextern const std::string_view kAgentManifestText;\nconst std::string_view kAgentManifestText = R\"manifest(${_text})manifest\";\n}  // namespace server::detail\n")
