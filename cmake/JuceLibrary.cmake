# The JUCE modules are compiled once, into one static library that the plug-in, the tests and
# the benchmark all link. Module settings are public so every consumer sees the same config.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OVLIN_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
pkg_check_modules(OVLIN_GUI REQUIRED IMPORTED_TARGET freetype2 alsa zlib fontconfig)

add_library(ovlin_juce STATIC)

target_link_libraries(ovlin_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_dsp
        juce::juce_gui_extra
        juce::juce_cryptography
    PUBLIC
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        PkgConfig::OVLIN_CODECS
        PkgConfig::OVLIN_GUI)

target_compile_definitions(ovlin_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        # Assertions are logged in every build: the tests turn each one into a failure, and a
        # build with them silent would hide faults the tests are there to catch.
        JUCE_LOG_ASSERTIONS=1
    INTERFACE
        $<TARGET_PROPERTY:ovlin_juce,COMPILE_DEFINITIONS>)

target_include_directories(ovlin_juce
    INTERFACE
        $<TARGET_PROPERTY:ovlin_juce,INCLUDE_DIRECTORIES>)

set_target_properties(ovlin_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# JUCE's own undefined behaviour is reported and goes on, so its suppressions can name it (the root
# CMakeLists makes it fatal everywhere else).
if(OVLIN_SANITIZE MATCHES "undefined")
    target_compile_options(ovlin_juce PRIVATE -fsanitize-recover=undefined)
endif()

# Our own targets share one set of precompiled JUCE headers.
set(OVLIN_PCH_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_utils/juce_audio_utils.h>
    <juce_dsp/juce_dsp.h>
    <juce_gui_extra/juce_gui_extra.h>)

# A target that reuses the programs' precompiled header; objects that go into programs but are
# built in a library target (the test main, the test helpers) are compiled as program code too.
function(ovlin_compile_as_program target)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(${target} PRIVATE -fPIE)
    endif()
endfunction()

function(ovlin_use_program_pch target)
    ovlin_compile_as_program(${target})
    target_precompile_headers(${target} REUSE_FROM ovlin_exe_pch)
endfunction()

# One precompiled header for all our libraries and one for all our programs (tests, benchmark,
# tools), each built once and reused. Two, because GCC refuses a header precompiled with -fPIC in
# a -fPIE compile and the other way round. -Winvalid-pch says so in the build log should a target's
# flags ever drift from its owner's.
set(OVLIN_PCH_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/ovlin_pch.cpp")
file(WRITE "${OVLIN_PCH_SOURCE}" "// owns the shared precompiled header\n")
add_library(ovlin_lib_pch OBJECT "${OVLIN_PCH_SOURCE}")
target_link_libraries(ovlin_lib_pch PRIVATE ovlin_juce)
target_precompile_headers(ovlin_lib_pch PRIVATE ${OVLIN_PCH_HEADERS})
add_library(ovlin_exe_pch OBJECT "${OVLIN_PCH_SOURCE}")
target_link_libraries(ovlin_exe_pch PRIVATE ovlin_juce)
target_precompile_headers(ovlin_exe_pch PRIVATE ${OVLIN_PCH_HEADERS})
ovlin_compile_as_program(ovlin_exe_pch)
add_compile_options(-Winvalid-pch)

# ovlin_add_library(name DIRS dir... [EXCLUDE regex...] [SKIP file...] [EXTRA file...] [LINKS lib...])
function(ovlin_add_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;EXTRA;EXCLUDE;SKIP;LINKS" ${ARGN})
    set(sources)
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
        list(APPEND sources ${found})
    endforeach()
    foreach(rx IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${rx}")
    endforeach()
    if(ARG_SKIP)
        list(REMOVE_ITEM sources ${ARG_SKIP})
    endif()
    list(APPEND sources ${ARG_EXTRA})
    if(NOT sources)
        # A subsystem that has no code yet still gives its dependents a library to link.
        set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
        file(WRITE "${stub}" "// no sources yet\n")
        set(sources "${stub}")
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ovlin_juce ${ARG_LINKS})
    target_precompile_headers(${name} REUSE_FROM ovlin_lib_pch)
endfunction()
