# vq_component(<name> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...] [COMPONENT_NAME text] [EXPORTS file])
#
# Adds the static library vq_<name>. Every component is linked whole into
# libvq8217hal.so.1; its exported C symbols are listed in its EXPORTS file, one
# per line, and nothing else leaves the shared library.
function(vq_component name)
  cmake_parse_arguments(C "" "COMPONENT_NAME;EXPORTS" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(vq_${name} STATIC ${C_SOURCES})
  target_include_directories(vq_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(vq_${name} PUBLIC ${C_PUBLIC_DEPS} PRIVATE ${C_DEPS})
  if(NOT C_COMPONENT_NAME)
    set(C_COMPONENT_NAME "vq8217hal")
  endif()
  target_compile_definitions(vq_${name} PRIVATE VQ_COMPONENT_NAME="${C_COMPONENT_NAME}")
  # Sources are compiled in batches (see vq_test): names with internal linkage
  # must be unique among the sources of one component. A last batch of a
  # quarter of the size or less is spread over the others: it would parse the
  # component's headers once more for a few sources.
  set(batched 0)
  foreach(source IN LISTS C_SOURCES)
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    if(source MATCHES "\\.(c|cpp)$" AND NOT skip)
      math(EXPR batched "${batched} + 1")
    endif()
  endforeach()
  set(batch_size ${VQ_UNITY_BATCH_SIZE})
  math(EXPR full "${batched} / ${batch_size}")
  math(EXPR rest "${batched} % ${batch_size}")
  math(EXPR quarter "${batch_size} / 4")
  if(full GREATER 0 AND rest GREATER 0 AND rest LESS_EQUAL quarter)
    math(EXPR batch_size "(${batched} + ${full} - 1) / ${full}")
  endif()
  set_target_properties(vq_${name} PROPERTIES UNITY_BUILD ${VQ_UNITY_BUILD}
                        UNITY_BUILD_BATCH_SIZE ${batch_size})
  set_property(GLOBAL APPEND PROPERTY VQ_COMPONENTS vq_${name})
  vq_san_twin(component vq_${name})
  if(C_EXPORTS)
    set_property(GLOBAL APPEND PROPERTY VQ_EXPORT_LISTS ${CMAKE_CURRENT_SOURCE_DIR}/${C_EXPORTS})
  endif()
endfunction()

# Each test executable's time limit. ThreadSanitizer runs the tests several
# times slower than the plain tree (the allocation sweeps, which load the
# interpreter a thousand times, over 600 s on a shared machine): its tree
# gives each test three times as long.
set(VQ_TEST_TIMEOUT 600)
if(VQ_SANITIZE_THREAD)
  set(VQ_TEST_TIMEOUT 1800)
endif()

# vq_test(<name> SOURCES ... DEPS ...): one GoogleTest executable per component.
#
# The executable is one CTest test: every case of it runs in one process, so
# cases must not depend on running in a fresh process. Run single cases with
# the executable's --gtest_filter. VQ_TEST_COMPILE_OPTIONS is appended to the
# test sources' compile options (the library's own flags stay as they are).
function(vq_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(test_${name} ${T_SOURCES})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE VQ_COMPONENT_NAME="vq8217hal_test"
                             VQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_compile_options(test_${name} PRIVATE ${VQ_TEST_COMPILE_OPTIONS})
  target_link_options(test_${name} PRIVATE ${VQ_TEST_LINK_OPTIONS})
  # Test sources share heavy headers (GoogleTest, the fixtures), so they are
  # compiled in batches: names with internal linkage must be unique among the
  # sources of one test executable (shared constants and helpers belong in the
  # folder's support header).
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ${VQ_UNITY_BUILD}
                        UNITY_BUILD_BATCH_SIZE ${VQ_UNITY_BATCH_SIZE})
  if(VQ_TEST_PCH_TARGET)
    target_precompile_headers(test_${name} REUSE_FROM ${VQ_TEST_PCH_TARGET})
  endif()
  add_test(NAME test_${name} COMMAND test_${name} --gtest_brief=1)
  set_tests_properties(test_${name} PROPERTIES TIMEOUT ${VQ_TEST_TIMEOUT})
  vq_test_environment(test_${name})
  vq_san_twin(test_executable test_${name} test_${name} --gtest_brief=1)
endfunction()

# vq_test_environment(<test>...): the environment every test runs in
# (VQ_TEST_ENVIRONMENT, set by the sanitizer options).
function(vq_test_environment)
  if(VQ_TEST_ENVIRONMENT)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT "${VQ_TEST_ENVIRONMENT}")
  endif()
endfunction()
