# What `cmake --install` puts under the prefix: the player as one static library with its
# platform layers (lib/libexecmusic.a), its C headers under include/execmusic/ with the
# umbrella header execmusic.h, a pkg-config file (lib/pkgconfig/execmusic.pc), the tools
# and the program (bin/). Nothing else of the tree is installed: the headers are C, and
# the library's C++ insides stay behind them.
if(NOT EMSCRIPTEN)
  add_library(execmusic_library STATIC $<TARGET_OBJECTS:player> $<TARGET_OBJECTS:platform>)
  set_target_properties(execmusic_library PROPERTIES OUTPUT_NAME execmusic)
  install(TARGETS execmusic_library ARCHIVE DESTINATION lib)
  install(FILES player/execmusic.h player/control.h player/output.h player/song_render.h
    DESTINATION include/execmusic)

  # A C program links the library's C++ runtime and the audio libraries the device output
  # uses; a sanitized build's library needs its sanitizer too.
  get_target_property(platform_uses platform INTERFACE_COMPILE_DEFINITIONS)
  get_target_property(platform_own platform COMPILE_DEFINITIONS)
  set(EXECMUSIC_PC_REQUIRES "")
  if("HAVE_RTAUDIO=1" IN_LIST platform_uses)
    string(APPEND EXECMUSIC_PC_REQUIRES " rtaudio")
  endif()
  if("HAVE_ALSA=1" IN_LIST platform_own)
    string(APPEND EXECMUSIC_PC_REQUIRES " alsa")
  endif()
  set(EXECMUSIC_PC_LINK_OPTIONS "")
  if(SANITIZE STREQUAL "address")
    set(EXECMUSIC_PC_LINK_OPTIONS "-fsanitize=address,undefined")
  elseif(SANITIZE STREQUAL "thread")
    set(EXECMUSIC_PC_LINK_OPTIONS "-fsanitize=thread")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/execmusic.pc.in ${CMAKE_BINARY_DIR}/execmusic.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/execmusic.pc DESTINATION lib/pkgconfig)
endif()

# The program and every tool this build makes.
foreach(program execmusic xmrender xmplayer patchtool songbuild songhash playcheck soundcheck)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
