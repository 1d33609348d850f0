# The stand-in online service's demo certificates, made once per build folder and kept there
# (KEPT): a rebuild copies the same ones into the run data (OUT), so a host's copy of the online
# folder and the game's Online/ca.pem still agree after it. Remove KEPT to make new ones.
#   cmake -DZRONLINE=<zronline> -DKEPT=<folder> -DOUT=<folder> -P demo_certificates.cmake
foreach(f ca.pem cert.pem key.pem)
    if(NOT EXISTS ${KEPT}/${f})
        set(make_new TRUE)
    endif()
endforeach()
if(make_new)
    execute_process(COMMAND ${ZRONLINE} makecert ${KEPT} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "zronline makecert ${KEPT} failed (${result})")
    endif()
endif()
file(MAKE_DIRECTORY ${OUT})
# Copied whatever the times say (a copy that goes by times skips new certificates made within the
# second of the last copy).
foreach(f ca.pem cert.pem key.pem)
    file(COPY_FILE ${KEPT}/${f} ${OUT}/${f})
endforeach()
# Newer than the program that made them, so the build does not run this again until it changes.
file(TOUCH ${OUT}/ca.pem ${OUT}/cert.pem ${OUT}/key.pem)
