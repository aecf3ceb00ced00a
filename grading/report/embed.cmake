# Writes OUT, a C++ source that holds each of FILES (paths joined by |) as a null-ended char array
# named for the file (view.js: view_js), in namespace genv_grade::report_files.
# Usage: cmake -DOUT=file.cpp "-DFILES=a|b" -P embed.cmake
string(REPLACE "|" ";" FILES "${FILES}")
set(text "// Made at build time by grading/report/embed.cmake from the view's files: never edit it.\n")
string(APPEND text "namespace genv_grade::report_files {\n")
foreach(file ${FILES})
  get_filename_component(name ${file} NAME)
  string(MAKE_C_IDENTIFIER ${name} id)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND text "extern const char ${id}[] = {${bytes}'\\0'};\n")
endforeach()
string(APPEND text "}  // namespace genv_grade::report_files\n")
file(WRITE ${OUT}.tmp "${text}")
# Written only when it changed, so that nothing is built again for nothing.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
file(REMOVE ${OUT}.tmp)
