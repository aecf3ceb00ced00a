# genv_add_page(TARGET [BASE dir] [FILES file...]) turns a program linked with genv::genv
# into a web page: web/TARGET/index.html under the build folder, with its .js, .wasm and,
# when files are given, .data. Each file is packaged under the name the program opens it
# by: a relative name from BASE (default: the current source folder), an absolute one as it is.
function(genv_add_page target)
  cmake_parse_arguments(PAGE "" "BASE" "FILES" ${ARGN})
  if(NOT PAGE_BASE)
    set(PAGE_BASE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME index SUFFIX .html
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web/${target})
  # Emscripten's HTML minifier fails on this machine's Node: the page is small anyway.
  target_link_options(${target} PRIVATE "SHELL:--shell-file ${GENV_PAGE_SHELL}" -sMINIFY_HTML=0)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${GENV_PAGE_SHELL})
  foreach(file IN LISTS PAGE_FILES)
    if(IS_ABSOLUTE ${file})
      set(from ${file})
    else()
      set(from ${PAGE_BASE}/${file})
    endif()
    target_link_options(${target} PRIVATE "SHELL:--preload-file ${from}@${file}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${from})
  endforeach()
endfunction()
