# The printer model the main job installs: the colour model's description
# with the rendering driver's papers and, in place of its own, the
# job-control commands of commands.txt, and the raster library and engine
# resources named as the files beside the driver: "vorrast?S.so" is the
# raster library as "vorrastzd.so" and its spool writer as "vorrastIS.so".
#   cmake -DMODEL=colour.txt -DPAPERS=colour_papers.txt -DCOMMANDS=commands.txt -DOUT=model.txt
#         -P MakeModel.cmake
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
file(WRITE ${OUT} "${main}${papers}${linked}${commands}")
