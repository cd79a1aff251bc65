# The sanitized build (SKIDMIRE_SANITIZE): every target compiled and linked with AddressSanitizer
# (which brings LeakSanitizer) and UndefinedBehaviorSanitizer; undefined behaviour ends the program
# instead of being reported and passed over. Every executable also links SanitizerRuntime.cpp:
# the sanitizers' default options, the leak suppressions in lsan.supp, and the Vulkan libraries
# kept loaded so that those suppressions can match (see that file).
#
# Included from the top-level CMakeLists.txt before any target is defined; it calls
# skidmire_link_sanitizer_runtime() once all targets exist.
if(NOT SKIDMIRE_SANITIZE)
  return()
endif()

add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# The programs that need the Vulkan entries (see lsan-vulkan.supp) take this file through
# LSAN_OPTIONS instead: LeakSanitizer reads one suppressions file, so it holds both.
set(SKIDMIRE_LSAN_VULKAN_SUPPRESSIONS ${CMAKE_BINARY_DIR}/lsan-with-vulkan.supp)
file(READ ${CMAKE_CURRENT_LIST_DIR}/lsan.supp lsan_common)
file(READ ${CMAKE_CURRENT_LIST_DIR}/lsan-vulkan.supp lsan_vulkan)
file(WRITE ${SKIDMIRE_LSAN_VULKAN_SUPPRESSIONS} "${lsan_common}\n${lsan_vulkan}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/lsan.supp ${CMAKE_CURRENT_LIST_DIR}/lsan-vulkan.supp)

add_library(skidmire_sanitizer_runtime OBJECT ${CMAKE_CURRENT_LIST_DIR}/SanitizerRuntime.cpp)
target_compile_definitions(skidmire_sanitizer_runtime PRIVATE
  SKIDMIRE_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
target_link_libraries(skidmire_sanitizer_runtime PRIVATE ${CMAKE_DL_LIBS})

function(skidmire_link_sanitizer_runtime)
  skidmire_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE skidmire_sanitizer_runtime)
    endif()
  endforeach()
endfunction()
