# The sanitizer variant (VQ_SANITIZER_VARIANT=ON): one build tree holds the
# library twice. Every component is compiled a second time with
# AddressSanitizer and UndefinedBehaviorSanitizer (vq_<name>_san), the shared
# library is linked from those as lib/san/libvq8217hal.so.1, and every test
# executable is linked a second time (<test>_san) from the very objects of its
# optimised-tree twin, against the sanitized components. The test sources are
# compiled once and stay uninstrumented: the sanitizers check the library's
# code, which is what the second run is for. The simulator and its stand-ins
# are built once, as in the optimised tree.
#
# A test executable reaches the library it dlopens through VQ_HAL_LIBRARY:
# its compiled-in path names the optimised library, and the sanitized twin's
# test sets the environment variable of the same name to the sanitized one
# (tests/support/HalLibraryPath.h).

set(VQ_SAN_COMPILE_OPTIONS -O0 -UNDEBUG ${VQ_ASAN_UBSAN_COMPILE_OPTIONS}
    CACHE STRING "Compile options of the sanitized components (after the build type's own)")

# out = the link items with every target that has a sanitized twin replaced by
# the twin (decided when the build is generated, so twins made later count).
function(vq_san_map_links out)
  set(result "")
  foreach(item IN LISTS ARGN)
    if(item MATCHES "^\\$<LINK_ONLY:([A-Za-z0-9_.:+-]+)>$")
      set(name ${CMAKE_MATCH_1})
      list(APPEND result "$<LINK_ONLY:$<IF:$<TARGET_EXISTS:${name}_san>,${name}_san,${name}>>")
    elseif(item MATCHES "^[A-Za-z0-9_][A-Za-z0-9_.:+-]*$")
      list(APPEND result "$<IF:$<TARGET_EXISTS:${item}_san>,${item}_san,${item}>")
    else()
      list(APPEND result "${item}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Copies what the twin shares with its original: link items (mapped), link
# options, the linker's language and the targets it waits for (mapped).
function(vq_san_copy_links original twin)
  get_target_property(links ${original} LINK_LIBRARIES)
  if(links)
    vq_san_map_links(mapped ${links})
    set_property(TARGET ${twin} PROPERTY LINK_LIBRARIES "${mapped}")
  endif()
  get_target_property(interface ${original} INTERFACE_LINK_LIBRARIES)
  if(interface)
    vq_san_map_links(mapped ${interface})
    set_property(TARGET ${twin} PROPERTY INTERFACE_LINK_LIBRARIES "${mapped}")
  endif()
  get_target_property(options ${original} LINK_OPTIONS)
  if(options)
    set_property(TARGET ${twin} PROPERTY LINK_OPTIONS "${options}")
  endif()
  get_target_property(language ${original} LINKER_LANGUAGE)
  if(language)
    set_property(TARGET ${twin} PROPERTY LINKER_LANGUAGE "${language}")
  endif()
  get_target_property(waits ${original} MANUALLY_ADDED_DEPENDENCIES)
  if(waits)
    foreach(wait IN LISTS waits)
      if(TARGET ${wait}_san)
        add_dependencies(${twin} ${wait}_san)
      else()
        add_dependencies(${twin} ${wait})
      endif()
    endforeach()
  endif()
endfunction()

# The sanitized twin of component target <target>: the same sources compiled
# with the sanitizers. Called when the component's folder is done, so that
# everything the folder added to the component is copied.
function(vq_san_component target)
  get_target_property(sources ${target} SOURCES)
  add_library(${target}_san STATIC ${sources})
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES
                   COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS COMPILE_OPTIONS UNITY_BUILD
                   UNITY_BUILD_BATCH_SIZE)
    get_target_property(value ${target} ${property})
    if(NOT value STREQUAL "value-NOTFOUND")
      set_property(TARGET ${target}_san PROPERTY ${property} "${value}")
    endif()
  endforeach()
  vq_san_copy_links(${target} ${target}_san)
  target_compile_options(${target}_san PRIVATE ${VQ_SAN_COMPILE_OPTIONS})
  set_property(GLOBAL APPEND PROPERTY VQ_COMPONENTS_SAN ${target}_san)
endfunction()

# The sanitized twin of test executable <target>, from its objects, and its
# CTest test <test>_san running <target>_san with the same arguments.
function(vq_san_test_executable target test)
  add_executable(${target}_san $<TARGET_OBJECTS:${target}>)
  vq_san_copy_links(${target} ${target}_san)
  target_link_options(${target}_san PRIVATE ${VQ_ASAN_UBSAN_LINK_OPTIONS})
  add_dependencies(${target}_san ${target} vq8217hal_san)
  get_test_property(${test} TIMEOUT timeout)
  get_test_property(${test} ENVIRONMENT environment)
  if(NOT environment)
    set(environment "")
  endif()
  list(APPEND environment ${VQ_ASAN_TEST_ENVIRONMENT} "VQ_HAL_LIBRARY=$<TARGET_SONAME_FILE:vq8217hal_san>")
  list(REMOVE_DUPLICATES environment)
  add_test(NAME ${test}_san COMMAND ${target}_san ${ARGN})
  set_tests_properties(${test}_san PROPERTIES ENVIRONMENT "${environment}")
  if(timeout)
    set_tests_properties(${test}_san PROPERTIES TIMEOUT ${timeout})
  endif()
endfunction()

# The sanitized twin of a static library of test support code, from its
# objects, linking the sanitized twins of what it links.
function(vq_san_test_support target)
  add_library(${target}_san STATIC $<TARGET_OBJECTS:${target}>)
  vq_san_copy_links(${target} ${target}_san)
  get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(includes)
    set_property(TARGET ${target}_san PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${includes}")
  endif()
endfunction()

# Schedules the twin of <target> for when the current folder is done.
function(vq_san_twin kind target)
  if(VQ_SANITIZER_VARIANT)
    # The deferred call's arguments are expanded when it runs: spell them out now.
    set(arguments "")
    foreach(argument ${target} ${ARGN})
      string(APPEND arguments " [==[${argument}]==]")
    endforeach()
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vq_san_${kind}${arguments})")
  endif()
endfunction()
