# Installs the build into a fresh prefix, then runs the installed korvesta-cli from outside the
# build: it must find its libraries there and be the program README's scheduling lines call.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
  RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed: ${failed}")
endif()
foreach(file "${BINDIR}/korvesta${SUFFIX}" "${BINDIR}/korvesta-cli${SUFFIX}" "${DOCDIR}/README.md"
    "${DOCDIR}/docs/main-window.png" "${DATADIR}/korvesta/translations/qtbase_zh_CN.qm")
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

execute_process(COMMAND "${PREFIX}/${BINDIR}/korvesta-cli${SUFFIX}" --help
  WORKING_DIRECTORY "${PREFIX}" RESULT_VARIABLE failed OUTPUT_VARIABLE help ERROR_VARIABLE errors)
if(failed OR NOT help MATCHES "\n  check ")
  message(FATAL_ERROR "the installed korvesta-cli does not run: ${failed} ${errors}")
endif()
