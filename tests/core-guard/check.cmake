# cmake -DBUILD_DIR=... -DPROBES="a;b" -P check.cmake
# Builds each probe target, one after the other, and fails unless every build is refused because
# the probe reached for a GUI or widget header.
foreach(_probe ${PROBES})
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target probe_core_${_probe}
                    RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    if(_result EQUAL 0)
        message(FATAL_ERROR "probe ${_probe} built: a core layer could include a GUI or widget header")
    endif()
    if(NOT _out MATCHES "includes a Qt (GUI|Widgets) header|QMessageBox: No such file or directory")
        message(FATAL_ERROR "probe ${_probe} failed for another reason:\n${_out}")
    endif()
    message(STATUS "probe ${_probe} refused, as it must be")
endforeach()
