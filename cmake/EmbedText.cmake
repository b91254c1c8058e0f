# embed_text(OUTPUT <file.cpp> NAMESPACE <ns> [REPLACE <from> <to> ...] FILES <NAME> <path> ...)
# Emits a C++ source defining `extern const std::string_view <NAME>` for every file, with the
# file's text and the replacements applied, rebuilt whenever a file changes.
function(embed_text)
  cmake_parse_arguments(E "" "OUTPUT;NAMESPACE" "REPLACE;FILES" ${ARGN})
  set(deps)
  set(pairs)
  list(LENGTH E_FILES n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET E_FILES ${i} name)
    list(GET E_FILES ${j} path)
    list(APPEND deps ${path})
    list(APPEND pairs "${name}=${path}")
  endforeach()
  string(REPLACE ";" "|" pairs_arg "${pairs}")
  string(REPLACE ";" "|" replace_arg "${E_REPLACE}")
  add_custom_command(
    OUTPUT ${E_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${E_OUTPUT} -DNAMESPACE=${E_NAMESPACE}
            "-DPAIRS=${pairs_arg}" "-DREPLACE=${replace_arg}"
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_text_run.cmake
    DEPENDS ${deps} ${PROJECT_SOURCE_DIR}/cmake/embed_text_run.cmake
    COMMENT "Embedding ${E_OUTPUT}"
    VERBATIM)
endfunction()
