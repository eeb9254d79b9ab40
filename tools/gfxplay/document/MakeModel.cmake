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
# -DFAX=ON makes the model a fax: device class 2 (section 23 value 1), with
# the room a fax job's header gives its destinations (sections 24 and 25,
# the destinations and the bytes of each), without which no fax job starts,
# and its two device fonts (section 27) with the widths the cover page's
# texts are set in: fixed-pitch fonts of the printable ASCII characters.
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
set(word ${CMAKE_MATCH_1})
set(capabilities 0x40000)
if(COLLATE)
  math(EXPR capabilities "${capabilities} | 0x10000" OUTPUT_FORMAT HEXADECIMAL)
  # The driver's copy sets are the copies: the printer's count would make
  # each of them again.
  string(REGEX REPLACE "\nrecord 15 [^\n]*\"@PJL SET QTY=\"[^\n]*" "" commands "${commands}")
endif()
math(EXPR pjl "${word} | ${capabilities}" OUTPUT_FORMAT HEXADECIMAL)
string(REPLACE "\nsection 26 ${word}" "\nsection 26 ${pjl}" main "${main}")
if(FAX)
  string(REGEX REPLACE "\nsection 23 [0-9]+" "\nsection 23 1\nsection 24 100\nsection 25 160" main "${main}")
  string(REPEAT " 600" 95 widths)
  set(metrics "{ hres 600 vres 600 pitch 0x21 average 600 maximum 600 first 32 last 126 face \"Courier\" family \"Courier\" extents [${widths} ] }")
  string(REGEX REPLACE "\nrecord 11 601 [^\n]*" "\nrecord 11 601 main 601 \"Courier\" \"Courier New\" [ \"Cour\" \"Mono\" ] [ ] ${metrics} 0 [ ]" linked "${linked}")
  string(REPLACE "\"Courier\"" "\"Helvetica\"" metrics "${metrics}")
  string(REGEX REPLACE "\nrecord 11 602 [^\n]*" "\nrecord 11 602 linked 602 \"Helvetica\" \"\" [ \"Helv\" ] [ \"Sans\" ] ${metrics} 0 [ ]" linked "${linked}")
endif()
file(WRITE ${OUT} "${main}${papers}${linked}${commands}")
