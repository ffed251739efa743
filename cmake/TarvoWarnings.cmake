# Warnings for our own targets only: JUCE's module code is compiled without them.
add_library(tarvo_warnings INTERFACE)
target_compile_options(tarvo_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wnull-dereference)

# A sanitizer build (thread, or address and undefined behaviour) instruments
# everything, JUCE's module code included, so reports reach into the framework.
# It compiles at -O1, the level the sanitizers are made for, whatever the build
# type says: JUCE's instrumented module code builds much faster than at -O2.
set(TARVO_SANITIZER "" CACHE STRING "Sanitizer to build with: thread, address, or empty")
if(TARVO_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -g -O1)
    add_link_options(-fsanitize=thread)
elseif(TARVO_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -g -O1)
    add_link_options(-fsanitize=address,undefined)
endif()
