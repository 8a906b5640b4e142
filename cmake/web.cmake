# The web page: the program and the emulated PC in WebAssembly (emscripten), with the page's own
# host adapters (host/web/) in place of the terminal, SDL and libsndfile. Included by the top
# CMakeLists.txt when the compiler is emscripten's (cmake --preset wasm); the page goes to
# build-wasm/site/, which scripts/serve.sh serves.

# The window's glyph table, made by the same tool as for the executable, built for this machine.
find_program(VELMARO_HOST_CXX NAMES c++ g++ clang++ PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(VELMARO_FONT_DIR /usr/share/consolefonts CACHE PATH "Where the console fonts for the window's glyphs are")
set(VELMARO_FONTS ${VELMARO_FONT_DIR}/FullGreek-VGA16.psf.gz ${VELMARO_FONT_DIR}/Lat15-VGA16.psf.gz)
foreach(font ${VELMARO_FONTS})
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "${font} is missing: install the Debian package console-setup-linux (scripts/packages.txt)")
  endif()
endforeach()
set(FONT_GEN ${CMAKE_BINARY_DIR}/vga_font_gen)
add_custom_command(OUTPUT ${FONT_GEN}
  COMMAND ${VELMARO_HOST_CXX} -std=c++20 -O1 -I${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tools/vga_font_gen.cpp
          ${CMAKE_SOURCE_DIR}/host/common/cp437.cpp -lz -o ${FONT_GEN}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/vga_font_gen.cpp ${CMAKE_SOURCE_DIR}/host/common/cp437.cpp
  COMMENT "Building the glyph table's tool for this machine")
set(VGA_FONT_TABLE ${CMAKE_BINARY_DIR}/generated/vga_font_table.cpp)
add_custom_command(OUTPUT ${VGA_FONT_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${FONT_GEN} ${VGA_FONT_TABLE} ${VELMARO_FONTS}
  DEPENDS ${FONT_GEN} ${VELMARO_FONTS}
  COMMENT "Making the window's glyph table from the console fonts")

# The program's folders whole, the engine, the front-ends' common floor, the host's files and
# signals, and the page's own host and wiring: folders, never files picked from them.
set(VELMARO_SOURCES)
foreach(folder base core sound controls screen roll files platform engine host/common host/system host/web app/web)
  file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND VELMARO_SOURCES ${folder_sources})
endforeach()
list(APPEND VELMARO_SOURCES ${VGA_FONT_TABLE})
set_source_files_properties(${CMAKE_SOURCE_DIR}/host/common/renderer.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

# Asyncify: the program's loop blocks (the pacer's sleep, the wait for a key); emscripten_sleep
# there unwinds to the browser and resumes where it stopped. Exceptions end the run.
set(VELMARO_WEB_FLAGS -fexceptions)
# size_t is 32 bits here: the renderer's buffer indexes narrow from 64-bit sample counts that stay small.
add_compile_options(-Wno-shorten-64-to-32)
add_executable(velmaro_web ${VELMARO_SOURCES})
target_include_directories(velmaro_web PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(velmaro_web PRIVATE VELMARO_VERSION="${PROJECT_VERSION}")
target_compile_options(velmaro_web PRIVATE ${VELMARO_WEB_FLAGS})
target_link_options(velmaro_web PRIVATE ${VELMARO_WEB_FLAGS}
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=33554432
  -sMODULARIZE -sEXPORT_NAME=createVelmaro -sENVIRONMENT=web
  -sINVOKE_RUN=1 -sEXIT_RUNTIME=0
  --pre-js ${CMAKE_SOURCE_DIR}/host/web/drive_store.js
  "-sEXPORTED_FUNCTIONS=_main,_velmaro_key_down,_velmaro_touch,_velmaro_text,_velmaro_request_render,_velmaro_roll_changed,_velmaro_upload_fault,_velmaro_cells,_velmaro_cursor,_velmaro_font,_velmaro_key_progress,_velmaro_key_history,_velmaro_colour,_velmaro_midi_message,_malloc,_free"
  "-sEXPORTED_RUNTIME_METHODS=FS,ccall,cwrap,UTF8ToString,HEAPU8")
set_property(TARGET velmaro_web APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/host/web/drive_store.js)
set_target_properties(velmaro_web PROPERTIES OUTPUT_NAME velmaro RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/site)

# The page's own files beside the program, copied at every build.
file(GLOB WEB_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.html ${CMAKE_SOURCE_DIR}/web/*.js ${CMAKE_SOURCE_DIR}/web/*.css
  ${CMAKE_SOURCE_DIR}/web/*.svg)
add_custom_target(velmaro_site ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WEB_FILES} ${CMAKE_BINARY_DIR}/site/
  DEPENDS velmaro_web
  COMMENT "Copying the page's files to site/")
