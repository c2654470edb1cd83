# The browser build (Emscripten): the logic libraries the desktop program links, the web backend and its page in
# build/web/, and the decoders' conformance under Node. zlib, libpng, libjpeg-turbo and libtiff come from
# scripts/build-web-deps.sh, found through the web preset's prefix.

# The decoders refuse a picture they cannot get the memory for by catching std::bad_alloc, which Emscripten's default
# would turn into an abort; this and every library above it is built and linked with exceptions caught.
target_compile_options(clipmill_platform PUBLIC -fexceptions)
target_link_options(clipmill_platform PUBLIC -fexceptions)
# WebAssembly SIMD, in every browser since 2023 (Chrome 91, Firefox 89, Safari 16.4): the census's SSE2 path is
# compiled to it through Emscripten's SSE2 header, and the compiler vectorises the pixel loops.
target_compile_options(clipmill_platform PUBLIC -msimd128 -msse2)
# Static libtiff names none of the libraries its codecs need.
find_library(CLIPMILL_WEB_ZSTD zstd)
find_library(CLIPMILL_WEB_LZMA lzma)
if(NOT CLIPMILL_WEB_ZSTD OR NOT CLIPMILL_WEB_LZMA)
  message(FATAL_ERROR "zstd or liblzma for WebAssembly is missing: run scripts/build-web-deps.sh")
endif()
set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES JPEG::JPEG ZLIB::ZLIB ${CLIPMILL_WEB_ZSTD}
                                                                        ${CLIPMILL_WEB_LZMA})

# The largest picture the decoders accept takes 512 MiB of pixels, its file up to 1 GiB; the heap grows to 4 GiB
# where the browser allows it and a picture beyond what it gets is refused like a failed allocation on the desktop.
set(CLIPMILL_WEB_MEMORY -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB)

set(CLIPMILL_WEB_DIR ${CMAKE_SOURCE_DIR}/build/web CACHE PATH "Where the page, its script and its .wasm are put")

# Node programs read real files (NODERAWFS) and instantiate their .wasm synchronously: Emscripten's asynchronous
# load fetches it with Node 20's fetch, which takes no file path.
set(CLIPMILL_NODE_LINK_OPTIONS -sENVIRONMENT=node -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 -sEXIT_RUNTIME=1
                               ${CLIPMILL_WEB_MEMORY} -O2)

# The page's calloc, which clears only memory that has been used before. The decoders' programs under Node get it
# too, so that the conformance test runs the decoders on the allocator the page gives them.
set(CLIPMILL_WEB_CALLOC ${CMAKE_SOURCE_DIR}/platform/web/zeroed_memory.cpp)
add_library(clipmill_web_calloc OBJECT ${CLIPMILL_WEB_CALLOC})

# The program: the web backend and the web entry point, once they exist.
file(GLOB CLIPMILL_WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/web/*.cpp)
list(REMOVE_ITEM CLIPMILL_WEB_SOURCES ${CLIPMILL_WEB_CALLOC})
set(CLIPMILL_WEB_MAIN ${CMAKE_SOURCE_DIR}/app/main_web.cpp)
set(CLIPMILL_WEB_SHELL ${CMAKE_SOURCE_DIR}/platform/web/shell.html)
if(CLIPMILL_WEB_SOURCES AND EXISTS ${CLIPMILL_WEB_MAIN})
  add_library(clipmill_web_platform STATIC ${CLIPMILL_WEB_SOURCES})
  target_link_libraries(clipmill_web_platform PUBLIC clipmill_platform)

  add_executable(clipmill_web ${CLIPMILL_WEB_MAIN})
  # The same page without a long load's progress and Cancel, for make bench to measure what they cost
  # (bench/web_progress.py): its own file takes the place of the backend's one that starts them.
  add_executable(clipmill_web_no_progress ${CLIPMILL_WEB_MAIN} ${CMAKE_SOURCE_DIR}/bench/web_no_progress.cpp)
  set_target_properties(clipmill_web_no_progress PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/no-progress)
  foreach(page clipmill_web clipmill_web_no_progress)
    target_link_libraries(${page} PRIVATE clipmill_logic clipmill_web_platform clipmill_web_calloc)
    # The page's file is index.html; Emscripten names the script and the .wasm after it.
    set_target_properties(${page} PROPERTIES OUTPUT_NAME index SUFFIX .html)
    # Asyncify lets the program's blocking calls (a frame's wait for the display, the pauses, the dialogs) wait on
    # the browser inside the one main loop, as they block on the desktop.
    target_link_options(${page} PRIVATE -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 ${CLIPMILL_WEB_MEMORY}
                                        -sENVIRONMENT=web -O2)
  endforeach()
  # The decoders' libraries never call back into code that waits on the browser (their callbacks only hand them
  # bytes and take their errors), so Asyncify need not instrument their functions: the .wasm is an eighth smaller
  # and their code runs without its checks. Patterns of the libraries' own names; each must match some function in
  # the link, or binaryen warns.
  set(CLIPMILL_WEB_LIBRARY_FUNCTIONS png_* inflate* adler32* crc32* jpeg_* jsimd_* TIFF* _TIFF* ZSTD_* HUF_*
                                     FSE_* lzma_* LZW* Fax3* OJPEG* LogL* Predictor* put* gt*)
  list(JOIN CLIPMILL_WEB_LIBRARY_FUNCTIONS "\n" CLIPMILL_WEB_LIBRARY_LINES)
  set(CLIPMILL_WEB_REMOVE_FILE ${CMAKE_BINARY_DIR}/asyncify-remove.txt)
  file(GENERATE OUTPUT ${CLIPMILL_WEB_REMOVE_FILE} CONTENT "${CLIPMILL_WEB_LIBRARY_LINES}\n")
  foreach(page clipmill_web clipmill_web_no_progress)
    target_link_options(${page} PRIVATE -sASYNCIFY_REMOVE=@${CLIPMILL_WEB_REMOVE_FILE})
    set_property(TARGET ${page} APPEND PROPERTY LINK_DEPENDS ${CLIPMILL_WEB_REMOVE_FILE})
    if(EXISTS ${CLIPMILL_WEB_SHELL})
      # The page is kept as written: Debian's emscripten would minify it with a tool it does not ship.
      target_link_options(${page} PRIVATE --shell-file ${CLIPMILL_WEB_SHELL} -sMINIFY_HTML=0)
      set_property(TARGET ${page} APPEND PROPERTY LINK_DEPENDS ${CLIPMILL_WEB_SHELL})
    endif()
  endforeach()
  # The desktop's icon, drawn by the same program run under Node, for the web app manifest.
  find_program(CLIPMILL_NODE NAMES node nodejs REQUIRED)
  target_link_options(make_icon PRIVATE ${CLIPMILL_NODE_LINK_OPTIONS})
  add_dependencies(clipmill_web make_icon)
  set(CLIPMILL_WEB_ICONS ${CMAKE_BINARY_DIR}/web-icons)
  set(CLIPMILL_WEB_ICON_COPIES)
  foreach(size ${CLIPMILL_ICON_SIZES})
    list(APPEND CLIPMILL_WEB_ICON_COPIES COMMAND ${CMAKE_COMMAND} -E copy
         ${CLIPMILL_WEB_ICONS}/${size}x${size}/apps/clipmill.png ${CLIPMILL_WEB_DIR}/icon-${size}.png)
  endforeach()
  list(JOIN CLIPMILL_ICON_SIZES "," CLIPMILL_WEB_ICON_SIZES)
  set(CLIPMILL_WEB_SOURCE ${CMAKE_SOURCE_DIR}/platform/web)
  set_property(TARGET clipmill_web APPEND PROPERTY LINK_DEPENDS ${CLIPMILL_WEB_SOURCE}/service-worker.js
                                                               ${CLIPMILL_WEB_SOURCE}/clipmill.webmanifest.in)
  # build/web/ holds the page, its script, its .wasm, its manifest with the icons and its service worker, and
  # nothing else, so that it can be copied as it is.
  add_custom_command(TARGET clipmill_web POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CLIPMILL_WEB_DIR} ${CLIPMILL_WEB_ICONS}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CLIPMILL_WEB_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:clipmill_web> $<TARGET_FILE_DIR:clipmill_web>/index.js
                                     $<TARGET_FILE_DIR:clipmill_web>/index.wasm ${CLIPMILL_WEB_DIR}
    COMMAND ${CLIPMILL_NODE} $<TARGET_FILE:make_icon> ${CLIPMILL_WEB_ICONS}
    ${CLIPMILL_WEB_ICON_COPIES}
    COMMAND ${CMAKE_COMMAND} -E copy ${CLIPMILL_WEB_ICONS}/scalable/apps/clipmill.svg ${CLIPMILL_WEB_DIR}/icon.svg
    COMMAND ${CMAKE_COMMAND} -DDIR=${CLIPMILL_WEB_DIR} -DSOURCE=${CLIPMILL_WEB_SOURCE}
            -DSIZES=${CLIPMILL_WEB_ICON_SIZES} -P ${CMAKE_SOURCE_DIR}/cmake/ClipmillWebFiles.cmake
    COMMENT "Putting the page in ${CLIPMILL_WEB_DIR}")
else()
  message(STATUS "No web backend yet (platform/web/*.cpp and app/main_web.cpp): building the libraries only")
endif()


# The decoders' verdict on every file of the shared suites, and their timing, for WebAssembly under Node and beside
# them for this machine (an ordinary build of the decoders alone, in native/): the conformance test compares the
# verdicts file for file, make bench sets the timings side by side.
add_executable(decode_verdicts tests/decode/decode_verdicts.cpp)
add_executable(decode_timing bench/decode_timing.cpp)
# The same decoders with a heap that may grow to 48 MiB only, for the refusal of a picture it cannot hold.
add_executable(decode_timing_48mb bench/decode_timing.cpp)
foreach(program decode_verdicts decode_timing decode_timing_48mb)
  target_link_libraries(${program} PRIVATE clipmill_platform clipmill_web_calloc)
  target_link_options(${program} PRIVATE ${CLIPMILL_NODE_LINK_OPTIONS})
endforeach()
target_link_options(decode_timing_48mb PRIVATE -sMAXIMUM_MEMORY=48MB)
# The reduction's timing and figures, beside the desktop's (the bench preset builds the same program).
add_executable(reduce_timing bench/reduce_timing.cpp)
target_link_libraries(reduce_timing PRIVATE clipmill_picture clipmill_web_calloc)
target_link_options(reduce_timing PRIVATE ${CLIPMILL_NODE_LINK_OPTIONS})
include(ExternalProject)
ExternalProject_Add(native_decoders
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/native
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCLIPMILL_DECODERS_ONLY=ON -DCLIPMILL_WERROR=${CLIPMILL_WERROR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

if(CLIPMILL_TESTS)
  enable_testing()
  find_program(CLIPMILL_NODE NAMES node nodejs REQUIRED)
  add_test(NAME web_decode_conformance
           COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/decode/web_conformance.py --node ${CLIPMILL_NODE}
                   --web $<TARGET_FILE:decode_verdicts> --native ${CMAKE_BINARY_DIR}/native/decode_verdicts
                   --testdata ${CLIPMILL_TESTDATA_DIR})
  add_test(NAME web_decode_out_of_memory
           COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/decode/web_out_of_memory.py ${CLIPMILL_NODE}
                   $<TARGET_FILE:decode_timing_48mb>)
  set_tests_properties(web_decode_conformance web_decode_out_of_memory PROPERTIES LABELS decode)
  set_tests_properties(web_decode_conformance PROPERTIES SKIP_RETURN_CODE 77)

  # Without the compiler's knowledge of malloc, memset and calloc, which would let it drop the writes to blocks about
  # to be freed and take the reads of a calloc's block for zeros.
  add_executable(zeroed_memory_test tests/web/zeroed_memory_test.cpp)
  target_compile_options(zeroed_memory_test PRIVATE -fno-builtin)
  target_link_libraries(zeroed_memory_test PRIVATE clipmill_web_calloc)
  target_link_options(zeroed_memory_test PRIVATE ${CLIPMILL_NODE_LINK_OPTIONS})
  add_test(NAME web_zeroed_memory COMMAND ${CLIPMILL_NODE} $<TARGET_FILE:zeroed_memory_test>)

  # The page's tests in a browser.
  if(EXISTS ${CMAKE_SOURCE_DIR}/tests/web/CMakeLists.txt)
    add_subdirectory(tests/web)
  endif()
endif()
