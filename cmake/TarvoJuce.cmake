# JUCE's module code, compiled once per build configuration into one static
# library. Its include paths and compile definitions are handed on to every
# target that links it (the processor and editor libraries, the plug-in, the
# tests), so the module sources themselves never compile twice.

set(TARVO_JUCE_DEFINITIONS
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

find_package(PkgConfig REQUIRED)
pkg_check_modules(TARVO_SYSTEM_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng zlib)
find_package(JPEG REQUIRED)

function(tarvo_add_juce_library target)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})
    add_library(${target} STATIC)
    target_link_libraries(${target}
        PRIVATE ${ARG_MODULES}
        PUBLIC
            juce::juce_recommended_config_flags
            PkgConfig::TARVO_SYSTEM_IMAGE_LIBS
            JPEG::JPEG)
    target_compile_definitions(${target}
        PUBLIC ${TARVO_JUCE_DEFINITIONS} ${ARG_DEFINITIONS}
        INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_include_directories(${target}
        INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

# What the plug-in, its DSP units and their tests use. The Standalone's audio
# devices come from here too: JACK beside ALSA, where the application appears
# as the client "Tarvo" (libjack is opened at run time, so nothing links it).
tarvo_add_juce_library(tarvo_juce
    MODULES juce::juce_audio_utils juce::juce_dsp
    DEFINITIONS JUCE_JACK=1 JUCE_JACK_CLIENT_NAME="Tarvo")

# What our own host program and the host-level tests use to load the built
# plug-in. The plug-in itself never carries the hosting code. A VST3 plug-in
# reports its latency through the host's message queue, which a console host
# has to run by hand for a moment: hence the modal loops.
tarvo_add_juce_library(tarvo_juce_hosting
    MODULES juce::juce_audio_utils juce::juce_dsp
    DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1 JUCE_MODAL_LOOPS_PERMITTED=1)
