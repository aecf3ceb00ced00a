# What differs in the web build (emcmake cmake), included by CMakeLists.txt once the genv
# target is there: FreeType and SDL_ttf compiled to WebAssembly, SDL 1.2's headers for the
# types (no SDL runs in a page: genv keeps the pixels and the events itself), the link
# options of every page, genv_add_page, and the package that makes pages of programs.
enable_language(C)

set(GENV_FREETYPE_SOURCE "" CACHE PATH "FreeType's source folder (scripts/debian-source freetype prints it)")
set(GENV_SDL_HEADERS /usr/include/SDL CACHE PATH "SDL 1.2's headers (Debian: libsdl1.2-dev)")
if(NOT EXISTS ${GENV_FREETYPE_SOURCE}/include/ft2build.h)
  message(FATAL_ERROR "GENV_FREETYPE_SOURCE must name FreeType's source folder (scripts/debian-source freetype)")
endif()
if(NOT EXISTS ${GENV_SDL_HEADERS}/SDL_video.h)
  message(FATAL_ERROR "GENV_SDL_HEADERS must name SDL 1.2's headers (Debian: libsdl1.2-dev)")
endif()

# SDL's own headers, with a configuration for WebAssembly in place of the machine's.
set(GENV_SDL_INCLUDE ${PROJECT_BINARY_DIR}/sdl-include)
file(COPY ${GENV_SDL_HEADERS}/ DESTINATION ${GENV_SDL_INCLUDE} FILES_MATCHING PATTERN "SDL*.h" PATTERN "*_code.h"
  PATTERN "SDL_config.h" EXCLUDE PATTERN "SDL_ttf.h" EXCLUDE PATTERN "SDL_gfx*" EXCLUDE PATTERN "SDL_rotozoom.h" EXCLUDE
  PATTERN "SDL_framerate.h" EXCLUDE PATTERN "SDL_imageFilter.h" EXCLUDE)
configure_file(${PROJECT_SOURCE_DIR}/web/SDL_config.h ${GENV_SDL_INCLUDE}/SDL_config.h COPYONLY)

# FreeType with the modules a TrueType or OpenType font needs, in the machine's configuration.
set(ft ${GENV_FREETYPE_SOURCE}/src)
add_library(genv_freetype STATIC
  ${ft}/base/ftsystem.c ${ft}/base/ftinit.c ${ft}/base/ftdebug.c ${ft}/base/ftbase.c ${ft}/base/ftbbox.c
  ${ft}/base/ftglyph.c ${ft}/base/ftbitmap.c ${ft}/base/ftstroke.c ${ft}/base/ftsynth.c ${ft}/base/ftmm.c
  ${ft}/truetype/truetype.c ${ft}/sfnt/sfnt.c ${ft}/cff/cff.c ${ft}/psaux/psaux.c ${ft}/psnames/psnames.c
  ${ft}/pshinter/pshinter.c ${ft}/autofit/autofit.c ${ft}/smooth/smooth.c ${ft}/raster/raster.c
  ${ft}/gzip/ftgzip.c)
target_compile_definitions(genv_freetype PRIVATE FT2_BUILD_LIBRARY "FT_CONFIG_MODULES_H=<genv_ftmodule.h>")
target_include_directories(genv_freetype
  PUBLIC $<BUILD_INTERFACE:${GENV_FREETYPE_SOURCE}/include> PRIVATE ${PROJECT_SOURCE_DIR}/web)
target_compile_options(genv_freetype PRIVATE -w)

# SDL_ttf as it comes; the few SDL functions it calls are genv's (src/web_sdl_for_ttf.cpp).
add_library(genv_sdl_ttf STATIC ${PROJECT_SOURCE_DIR}/third_party/SDL_ttf-2.0.11/SDL_ttf.c)
target_include_directories(genv_sdl_ttf PRIVATE ${GENV_SDL_INCLUDE})
target_link_libraries(genv_sdl_ttf PRIVATE genv_freetype)
target_compile_options(genv_sdl_ttf PRIVATE -w)

# The copy to the page converts four pixels at a time (WebAssembly SIMD).
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/platform_web.cpp PROPERTIES COMPILE_OPTIONS -msimd128)
target_include_directories(genv
  PRIVATE ${GENV_SDL_INCLUDE} ${PROJECT_SOURCE_DIR}/third_party/SDL_ttf-2.0.11 ${PROJECT_SOURCE_DIR}/bmp)
target_link_libraries(genv PRIVATE genv_sdl_ttf genv_freetype)
# Every program: the blocking event loop runs unchanged through asyncify; no SDL emulation.
# The page's JavaScript comes as a library; its wait for input is one more asyncify import.
# FreeType and SDL_ttf never wait, whatever they call through their pointers: leaving them
# out of asyncify's rewriting makes the link faster and the page smaller. Only families of
# names that every page has: a name the page lacks makes the link warn.
set(GENV_NEVER_WAIT FT_* ft_* tt_* TT_* cff_* cf2_* ps_* PS_* psh_* af_* gray_* t1_* t2_* sfnt_* Ins_* TTF_*)
list(JOIN GENV_NEVER_WAIT "," GENV_NEVER_WAIT)
target_link_options(genv INTERFACE -sASYNCIFY -sASYNCIFY_IMPORTS=genv_wait "-sASYNCIFY_REMOVE=${GENV_NEVER_WAIT}"
  -sUSE_SDL=0 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
  "$<BUILD_INTERFACE:--js-library=${PROJECT_SOURCE_DIR}/web/genv_page.js>")
set_property(TARGET genv APPEND PROPERTY INTERFACE_LINK_DEPENDS $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/web/genv_page.js>)

# genv_add_page, for the demo and the examples here and for programs on the installed copy.
set(GENV_PAGE_SHELL ${PROJECT_SOURCE_DIR}/web/page.html)
set(GENV_PAGE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(GENV_PAGE_NOTICES ${PROJECT_SOURCE_DIR}/docs/third-party-notices.txt)
include(${PROJECT_SOURCE_DIR}/cmake/genvWebPage.cmake)

# The installed copy: FreeType, SDL_ttf and scripted input beside genv, and for
# genv_add_page the page's shell and its script (the licences it puts beside each page are
# the library's own).
set(GENV_PACKAGE_CONFIG cmake/genvWebConfig.cmake.in)
set(GENV_INSTALL_ALSO genv_sdl_ttf genv_freetype genv_script)
if(GENV_INSTALL)
  install(FILES web/page.html web/genv_page.js DESTINATION ${CMAKE_INSTALL_DATADIR}/genv)
  install(FILES cmake/genvWebPage.cmake DESTINATION ${GENV_CMAKE_DIR})
endif()
