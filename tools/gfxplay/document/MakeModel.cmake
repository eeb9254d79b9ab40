# The printer model the main job installs: the colour model's description
# with the rendering driver's papers and, in place of its own, the
# job-control commands of commands.txt, and the raster library and engine
# resources named as the files beside the driver: "vorrast?S.so" is the
# raster library as "vorrastzd.so" and its spool writer as "vorrastIS.so".
# The printer takes PJL job control (capability word 0, bit 0x40000), so
# its jobs end with the job-information lines and "@PJL EOJ".
# Variants for the page benchmark only, never for the main job's printer:
# -DCOLLATE=ON lets the driver make collated copy sets itself (capability
# word 0, bit 0x10000), so the printer is no longer asked for copies;
# -DFAX=ON makes the model a fax (device class 2, section 23 value 1).
#   cmake -DMODEL=colour.txt -DPAPERS=colour_papers.txt -DCOMMANDS=commands.txt -DOUT=model.txt
#         [-DCOLLATE=ON] [-DFAX=ON] -P MakeModel.cmake
file(READ ${MODEL} description)
file(READ ${PAPERS} papers)
file(READ ${COMMANDS} commands)
# The job-control commands are those of commands.txt alone.
string(REGEX REPLACE "\nrecord 15 [^\n]*" "" description "${description}")
string(FIND "${description}" "file linked" at)
if(at LESS 0)
  message(FATAL_ERROR "${MODEL} has no linked part")
endif()
string(SUBSTRING "${description}" 0 ${at} main)
string(SUBSTRING "${description}" ${at} -1 linked)
string(REGEX REPLACE "\"vorrast.so\" \"[^\"]*\" \\]" "\"vorrast?S.so\" \"vorengres.so\" ]" main "${main}")
string(REGEX MATCH "\nsection 26 (0x[0-9A-Fa-f]+)" word "${main}")
if(NOT word)
  message(FATAL_ERROR "${MODEL} has no capability word")
endif()
set(capabilities 0x40000)
if(COLLATE)
  math(EXPR capabilities "${capabilities} | 0x10000" OUTPUT_FORMAT HEXADECIMAL)
endif()
math(EXPR pjl "${CMAKE_MATCH_1} | ${capabilities}" OUTPUT_FORMAT HEXADECIMAL)
string(REPLACE "\nsection 26 ${CMAKE_MATCH_1}" "\nsection 26 ${pjl}" main "${main}")
if(FAX)
  string(REGEX REPLACE "\nsection 23 [0-9]+" "\nsection 23 1" main "${main}")
endif()
file(WRITE ${OUT} "${main}${papers}${linked}${commands}")
