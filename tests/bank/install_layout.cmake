# Installs the build into a scratch prefix, as `cmake --install build --prefix DIR` does for a
# user, and checks what the user gets: the module and its bank side by side in lib/vst, the LV2
# bundle whole in lib/lv2, the tools in bin, and the installed banks whole. Run with -DBUILD=<build folder> -DPREFIX=<scratch folder>.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
foreach(path lib/vst/KORU.so lib/vst/KORU.fxb bin/koru-render bin/koru-bank bin/koru-editor-snapshot
             bin/opm-play lib/lv2/KORU.lv2/manifest.ttl lib/lv2/KORU.lv2/KORU.ttl
             lib/lv2/KORU.lv2/presets.ttl lib/lv2/KORU.lv2/KORU_dsp.so lib/lv2/KORU.lv2/KORU_ui.so
             lib/lv2/KORU.lv2/KORU.fxb)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "${path} is not installed")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/koru-bank check ${PREFIX}/lib/vst/KORU.fxb
                        ${PREFIX}/lib/lv2/KORU.lv2/KORU.fxb
                RESULT_VARIABLE checked OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT checked EQUAL 0)
  message(FATAL_ERROR "the installed bank: ${report}")
endif()
file(REMOVE_RECURSE ${PREFIX})
