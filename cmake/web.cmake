# The web build (emcmake cmake): genv, FreeType and SDL_ttf compiled to WebAssembly, and
# the demo and the examples as pages. No SDL runs in a page: genv's web platform keeps
# the pixels and the events itself and takes only SDL 1.2's headers for its types.
enable_language(C)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()

option(GENV_BUILD_EXAMPLES "Build the example programs as pages" ${GENV_TOP_LEVEL})
option(GENV_BUILD_DEMO "Build the demo as a page" ${GENV_TOP_LEVEL})
option(GENV_INSTALL "Install the web copy of genv" ${GENV_TOP_LEVEL})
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
configure_file(web/SDL_config.h ${GENV_SDL_INCLUDE}/SDL_config.h COPYONLY)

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

# SDL_ttf as it comes; the few SDL functions it calls are genv's (src/platform_web.cpp).
add_library(genv_sdl_ttf STATIC third_party/SDL_ttf-2.0.11/SDL_ttf.c)
target_include_directories(genv_sdl_ttf PRIVATE ${GENV_SDL_INCLUDE})
target_link_libraries(genv_sdl_ttf PRIVATE genv_freetype)
target_compile_options(genv_sdl_ttf PRIVATE -w)

# The built-in font: the generator runs on the machine that builds, so it is built for it.
find_program(GENV_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(fontgen_host ${PROJECT_BINARY_DIR}/fontgen-host)
add_custom_command(
  OUTPUT ${fontgen_host}
  COMMAND ${GENV_HOST_CXX} -std=c++17 -O1 -o ${fontgen_host} ${PROJECT_SOURCE_DIR}/tools/fontgen.cpp
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/fontgen.cpp
  COMMENT "Building the font generator for this machine")
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/font_table.cpp
  COMMAND ${fontgen_host} ${PROJECT_SOURCE_DIR}/font/glyphs_8x17.txt ${PROJECT_BINARY_DIR}/font_table.cpp
  DEPENDS ${fontgen_host} ${PROJECT_SOURCE_DIR}/font/glyphs_8x17.txt
  COMMENT "Generating the built-in font table")

add_library(genv ${GENV_SOURCES} src/platform_web.cpp ${PROJECT_BINARY_DIR}/font_table.cpp)
add_library(genv::genv ALIAS genv)
# The copy to the page converts four pixels at a time (WebAssembly SIMD).
set_source_files_properties(src/platform_web.cpp PROPERTIES COMPILE_OPTIONS -msimd128)
target_include_directories(genv
  PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>
  PRIVATE ${PROJECT_SOURCE_DIR}/src ${GENV_SDL_INCLUDE} ${PROJECT_SOURCE_DIR}/third_party/SDL_ttf-2.0.11)
target_compile_options(genv PRIVATE -Wall -Wextra)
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

set(GENV_PAGE_SHELL ${PROJECT_SOURCE_DIR}/web/page.html)
set(GENV_PAGE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(GENV_PAGE_NOTICES ${PROJECT_SOURCE_DIR}/docs/third-party-notices.txt)
include(cmake/genvWebPage.cmake)

if(GENV_BUILD_DEMO)
  add_executable(demo demo/main.cpp)
  target_link_libraries(demo PRIVATE genv::genv)
  genv_add_page(demo)
endif()
if(GENV_BUILD_EXAMPLES)
  foreach(name 01_hello 02_keys 03_bouncing_ball 04_truetype 05_sprite 06_font_table 07_paint)
    add_executable(${name} examples/${name}.cpp)
    target_link_libraries(${name} PRIVATE genv::genv)
  endforeach()
  genv_add_page(01_hello)
  genv_add_page(02_keys)
  genv_add_page(03_bouncing_ball)
  genv_add_page(04_truetype FILES /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
  genv_add_page(05_sprite)
  genv_add_page(06_font_table)
  genv_add_page(07_paint)
endif()

# ---- Install: the web copy of genv, with find_package(genv) and genv_add_page ----
if(NOT GENV_INSTALL)
  return()
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(GENV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/genv)
install(TARGETS genv genv_sdl_ttf genv_freetype EXPORT genvTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/graphics.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES web/page.html web/genv_page.js DESTINATION ${CMAKE_INSTALL_DATADIR}/genv)
install(FILES docs/third-party-notices.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/genv RENAME NOTICES.txt)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/genv RENAME LICENSE.txt)
install(EXPORT genvTargets NAMESPACE genv:: DESTINATION ${GENV_CMAKE_DIR})
configure_package_config_file(cmake/genvWebConfig.cmake.in ${PROJECT_BINARY_DIR}/genvConfig.cmake
  INSTALL_DESTINATION ${GENV_CMAKE_DIR} PATH_VARS CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/genvConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/genvConfig.cmake ${PROJECT_BINARY_DIR}/genvConfigVersion.cmake
  cmake/genvWebPage.cmake DESTINATION ${GENV_CMAKE_DIR})
