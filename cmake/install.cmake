# What `cmake --install` puts under the prefix: the player with its platform layers as a
# static library (lib/libexecmusic.a) and a shared one (lib/libexecmusic.so with its SONAME),
# its C headers under include/execmusic/ with the umbrella header execmusic.h, pkg-config
# files (execmusic.pc for the shared library, execmusic-static.pc for the static one), the
# program and the user tools (bin/). Nothing else of the tree is installed, and neither
# library defines a global name but the C interface's: the C++ insides stay behind it.
if(NOT EMSCRIPTEN)
  # The public headers: every header of include/execmusic/, installed as they stand there.
  file(GLOB EXECMUSIC_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/execmusic/*.h)

  # The interface's functions, as the public headers declare them (comments left out).
  set(EXECMUSIC_INTERFACE "")
  foreach(header ${EXECMUSIC_HEADERS})
    file(READ ${header} text)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
    string(REGEX MATCHALL "[A-Z][A-Za-z0-9_]*\\(" calls "${text}")
    foreach(call ${calls})
      string(REPLACE "(" "" name "${call}")
      list(APPEND EXECMUSIC_INTERFACE ${name})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES EXECMUSIC_INTERFACE)
  list(SORT EXECMUSIC_INTERFACE)
  string(REPLACE ";" "\n" interface_lines "${EXECMUSIC_INTERFACE}")
  file(WRITE ${CMAKE_BINARY_DIR}/execmusic_interface.txt "${interface_lines}\n")

  if(WIN32)
    add_library(execmusic_library STATIC $<TARGET_OBJECTS:player> $<TARGET_OBJECTS:platform>)
  else()
    # The static library: the objects linked into one, in which every name the compiler hid
    # (all but the interface) is made local, so that a program's own `volumeTable` or
    # `ProcessRow` never meets ours.
    set(whole ${CMAKE_BINARY_DIR}/execmusic_whole.o)
    set(interface_object ${CMAKE_BINARY_DIR}/execmusic_interface.o)
    add_custom_command(OUTPUT ${interface_object}
      COMMAND ${CMAKE_LINKER} -r -o ${whole} $<TARGET_OBJECTS:player> $<TARGET_OBJECTS:platform>
      COMMAND ${CMAKE_OBJCOPY} --localize-hidden ${whole} ${interface_object}
      DEPENDS player platform $<TARGET_OBJECTS:player> $<TARGET_OBJECTS:platform>
      COMMAND_EXPAND_LISTS VERBATIM)
    set_source_files_properties(${interface_object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    add_library(execmusic_library STATIC ${interface_object})
  endif()
  set_target_properties(execmusic_library PROPERTIES OUTPUT_NAME execmusic LINKER_LANGUAGE CXX)
  install(TARGETS execmusic_library ARCHIVE DESTINATION lib)

  if(NOT WIN32)
    # The shared library exports the interface alone (the version script hides even the
    # standard library's template code compiled into it).
    set(map ${CMAKE_BINARY_DIR}/execmusic.map)
    string(REPLACE ";" ";\n    " map_names "${EXECMUSIC_INTERFACE}")
    file(WRITE ${map} "{\n  global:\n    ${map_names};\n  local: *;\n};\n")
    add_library(execmusic_shared SHARED $<TARGET_OBJECTS:player> $<TARGET_OBJECTS:platform>)
    # Only for the libraries they bring (threads, the audio libraries): every object is
    # already in.
    target_link_libraries(execmusic_shared PRIVATE player)
    target_link_options(execmusic_shared PRIVATE -Wl,--version-script=${map})
    set_target_properties(execmusic_shared PROPERTIES OUTPUT_NAME execmusic
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} LINK_DEPENDS ${map})
    install(TARGETS execmusic_shared LIBRARY DESTINATION lib NAMELINK_COMPONENT Unspecified)
  endif()
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/execmusic DESTINATION include)

  # A C program links the library's C++ runtime and, for the static library, the audio
  # libraries the device output and the resampler use; a sanitized build's library needs its sanitizer too.
  # The audio libraries' compile flags are the library's own business: the callers' flags
  # hold only the include folder.
  get_target_property(platform_uses platform INTERFACE_COMPILE_DEFINITIONS)
  get_target_property(platform_own platform COMPILE_DEFINITIONS)
  set(audio_modules "")
  if("HAVE_RTAUDIO=1" IN_LIST platform_uses)
    list(APPEND audio_modules rtaudio)
  endif()
  if("HAVE_PULSE=1" IN_LIST platform_own)
    list(APPEND audio_modules libpulse)
  endif()
  if("HAVE_ALSA=1" IN_LIST platform_own)
    list(APPEND audio_modules alsa)
  endif()
  get_target_property(player_own player COMPILE_DEFINITIONS)
  if("HAVE_SOXR=1" IN_LIST player_own)
    list(APPEND audio_modules soxr)
  endif()
  set(EXECMUSIC_PC_AUDIO_LIBS "")
  if(audio_modules)
    find_package(PkgConfig QUIET)
    pkg_check_modules(EXECMUSIC_AUDIO QUIET ${audio_modules})
    list(JOIN EXECMUSIC_AUDIO_LDFLAGS " " EXECMUSIC_PC_AUDIO_LIBS)
  endif()
  set(EXECMUSIC_PC_LINK_OPTIONS "")
  if(SANITIZE STREQUAL "address")
    set(EXECMUSIC_PC_LINK_OPTIONS "-fsanitize=address,undefined")
  elseif(SANITIZE STREQUAL "thread")
    set(EXECMUSIC_PC_LINK_OPTIONS "-fsanitize=thread")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/execmusic.pc.in ${CMAKE_BINARY_DIR}/execmusic.pc @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/execmusic-static.pc.in ${CMAKE_BINARY_DIR}/execmusic-static.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/execmusic.pc ${CMAKE_BINARY_DIR}/execmusic-static.pc
    DESTINATION lib/pkgconfig)
endif()

# The program and the tools for its users; the test tools stay in the build.
foreach(program execmusic xmrender xmplayer patchtool songbuild)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
