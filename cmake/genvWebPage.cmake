# genv_add_page(TARGET [BASE dir] [FILES file...]) turns a program linked with genv::genv
# into a web page: web/TARGET/index.html under the build folder, with its .js, .wasm and,
# when files are given, .data; genv's licence and the third-party notices beside it. Each
# file is packaged under the name the program opens it by: a relative name from BASE
# (default: the current source folder), an absolute one as it is. The tab's title, until
# the program sets one, is the program's name: its first source file's name without folder
# and extension.
# GENV_PAGE_QUICK (ON/OFF): link without optimising the WebAssembly, in a few seconds
# instead of half a minute, for a larger page that draws a little slower; OFF by default.
function(genv_add_page target)
  cmake_parse_arguments(PAGE "" "BASE" "FILES" ${ARGN})
  if(NOT PAGE_BASE)
    set(PAGE_BASE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME index SUFFIX .html
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web/${target})
  # The link optimises at -O2: at -O3 it took three times as long over the asyncified code.
  if(GENV_PAGE_QUICK)
    target_link_options(${target} PRIVATE -O1)
  else()
    target_link_options(${target} PRIVATE -O2)
  endif()
  # Emscripten's HTML minifier fails on this machine's Node: the page is small anyway.
  target_link_options(${target} PRIVATE "SHELL:--shell-file ${GENV_PAGE_SHELL}" -sMINIFY_HTML=0)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${GENV_PAGE_SHELL})

  # The default title, set before the program starts.
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx|c|C)$")
  list(GET sources 0 first)
  get_filename_component(name ${first} NAME_WLE)
  string(REPLACE "\\" "\\\\" name "${name}")
  string(REPLACE "\"" "\\\"" name "${name}")
  set(title ${CMAKE_CURRENT_BINARY_DIR}/${target}-title.js)
  file(CONFIGURE OUTPUT ${title} CONTENT "document.title = \"@name@\";\n" @ONLY)
  target_link_options(${target} PRIVATE "--pre-js=${title}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${title})

  # The licences travel with the page.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${GENV_PAGE_LICENSE} $<TARGET_FILE_DIR:${target}>/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${GENV_PAGE_NOTICES} $<TARGET_FILE_DIR:${target}>/NOTICES.txt
    VERBATIM)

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
