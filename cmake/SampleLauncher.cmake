# The sample Windows launcher (tools/sample-launcher/play.c) built with mingw-w64 when it is
# installed: sample-launcher/play.exe (a console program, for the tests) and
# sample-launcher/play-window.exe (it also shows a window, for the demo), both with the skin's
# icon picture as their icon when ImageMagick can make the .ico. ENQX_SAMPLE_LAUNCHER is the
# console program's path, empty when mingw-w64 is missing.
find_program(ENQX_MINGW_GCC x86_64-w64-mingw32-gcc)
find_program(ENQX_MINGW_WINDRES x86_64-w64-mingw32-windres)
find_program(ENQX_IMAGEMAGICK_CONVERT convert)
set(ENQX_SAMPLE_LAUNCHER "")
if(NOT ENQX_MINGW_GCC)
  message(STATUS "sample Windows launcher not built: x86_64-w64-mingw32-gcc (mingw-w64) missing")
  return()
endif()

set(launcher_dir ${PROJECT_BINARY_DIR}/sample-launcher)
set(launcher_src ${PROJECT_SOURCE_DIR}/tools/sample-launcher)
set(launcher_objects "")
set(launcher_depends ${launcher_src}/play.c)
if(ENQX_MINGW_WINDRES AND ENQX_IMAGEMAGICK_CONVERT)
  add_custom_command(
    OUTPUT ${launcher_dir}/play-icon.o
    COMMAND ${CMAKE_COMMAND} -E make_directory ${launcher_dir}
    COMMAND ${ENQX_IMAGEMAGICK_CONVERT} ${PROJECT_SOURCE_DIR}/resources/skin/128.png
            -define icon:auto-resize=256,48,32,16 ${launcher_dir}/game.ico
    COMMAND ${ENQX_MINGW_WINDRES} -I ${launcher_dir} ${launcher_src}/play.rc -O coff
            -o ${launcher_dir}/play-icon.o
    DEPENDS ${launcher_src}/play.rc ${PROJECT_SOURCE_DIR}/resources/skin/128.png
    COMMENT "Making the sample launcher's icon")
  set(launcher_objects ${launcher_dir}/play-icon.o)
  list(APPEND launcher_depends ${launcher_dir}/play-icon.o)
endif()
add_custom_command(
  OUTPUT ${launcher_dir}/play.exe ${launcher_dir}/play-window.exe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${launcher_dir}
  COMMAND ${ENQX_MINGW_GCC} -Os -s -o ${launcher_dir}/play.exe ${launcher_src}/play.c
          ${launcher_objects}
  COMMAND ${ENQX_MINGW_GCC} -Os -s -mwindows -DSAMPLE_LAUNCHER_WINDOW
          -o ${launcher_dir}/play-window.exe ${launcher_src}/play.c ${launcher_objects}
  DEPENDS ${launcher_depends}
  COMMENT "Building the sample Windows launcher with mingw-w64")
add_custom_target(enqx_sample_launcher ALL
                  DEPENDS ${launcher_dir}/play.exe ${launcher_dir}/play-window.exe)
set(ENQX_SAMPLE_LAUNCHER ${launcher_dir}/play.exe)
