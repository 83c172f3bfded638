# The installed packages on their own: the library and the simulated platform
# installed into a fresh prefix, the generation-and-acquisition example built
# against them with pkg-config alone and run without arguments, so that its
# options (and the bitfile they name) come from the installed simulator.
#   cmake -DBUILD_DIR=<tree> -DSTAGE=<prefix> -DLIBDIR=<libdir> -DEXAMPLE=<source> -DCC=<compiler>
#         [-DFLAGS=<compiler flags>] -P InstalledSimulator.cmake
foreach(name BUILD_DIR STAGE LIBDIR EXAMPLE CC)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "${name} is not set")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${STAGE}")
foreach(component vq8217hal vq8217sim)
  run("installing ${component}" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGE}" --component ${component})
endforeach()

set(ENV{PKG_CONFIG_PATH} "${STAGE}/${LIBDIR}/pkgconfig")
run("pkg-config" pkg-config --cflags --libs vq8217hal vq8217sim)
separate_arguments(flags UNIX_COMMAND "${FLAGS} ${out}")
set(program "${STAGE}/generate_and_acquire")
run("building the example" "${CC}" -std=c11 "${EXAMPLE}" -o "${program}" ${flags} -lm)
run("running the example" "${program}")

file(REAL_PATH "${STAGE}" stage)
if(NOT out MATCHES "bitfile: ${stage}/[^\n]*/vq8217sim/vqsim_test.lvbitx\n")
  message(FATAL_ERROR "the options do not name the installed test bitfile under ${stage}:\n${out}")
endif()
if(NOT out MATCHES "acquired 256 samples: the samples generated\n")
  message(FATAL_ERROR "the samples acquired are not those generated:\n${out}")
endif()
