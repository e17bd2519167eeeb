# sherpa-onnx's C API and the ONNX runtime it runs on, from the pinned wheel that
# scripts/setup unpacks into .deps/. The libraries find each other by their own
# $ORIGIN run path; a program finds them through its run path (the build tree's folder,
# or lib/ beside the installed binary).
set(HORVIK_SHERPA_DIR ${CMAKE_SOURCE_DIR}/.deps/sherpa-onnx-core/sherpa_onnx
  CACHE PATH "The unpacked sherpa-onnx-core wheel's sherpa_onnx folder")
set(HORVIK_VAD_MODEL ${CMAKE_SOURCE_DIR}/.deps/silero-vad/silero_vad/data/silero_vad.onnx
  CACHE FILEPATH "The silero voice activity detector's model")
find_path(HORVIK_SHERPA_INCLUDE_DIR sherpa-onnx/c-api/c-api.h
  PATHS ${HORVIK_SHERPA_DIR}/include NO_DEFAULT_PATH REQUIRED)
set(horvik_sherpa_libs)
foreach(lib sherpa-onnx-c-api onnxruntime)
  find_library(HORVIK_SHERPA_${lib} ${lib} PATHS ${HORVIK_SHERPA_DIR}/lib NO_DEFAULT_PATH REQUIRED)
  list(APPEND horvik_sherpa_libs ${HORVIK_SHERPA_${lib}})
endforeach()
# Installed copies are stripped, as the package's own binary is.
find_program(HORVIK_STRIP strip REQUIRED)
set(horvik_sherpa_install_libs)
foreach(lib IN LISTS horvik_sherpa_libs)
  get_filename_component(name ${lib} NAME)
  set(stripped ${CMAKE_BINARY_DIR}/sherpa-lib/${name})
  if(NOT EXISTS ${stripped} OR ${lib} IS_NEWER_THAN ${stripped})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/sherpa-lib)
    execute_process(COMMAND ${HORVIK_STRIP} --strip-unneeded -o ${stripped} ${lib}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  list(APPEND horvik_sherpa_install_libs ${stripped})
endforeach()
add_library(horvik_sherpa INTERFACE)
target_include_directories(horvik_sherpa SYSTEM INTERFACE ${HORVIK_SHERPA_INCLUDE_DIR})
target_link_libraries(horvik_sherpa INTERFACE ${horvik_sherpa_libs})
if(NOT EXISTS ${HORVIK_VAD_MODEL})
  message(FATAL_ERROR "The voice detector's model is missing (${HORVIK_VAD_MODEL}): run scripts/setup")
endif()
