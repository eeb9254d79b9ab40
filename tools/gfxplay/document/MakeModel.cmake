# The printer model the main job installs: the colour model's description
# with the rendering driver's papers, and the raster library and engine
# resources named as the files beside the driver.
#   cmake -DMODEL=colour.txt -DPAPERS=colour_papers.txt -DOUT=model.txt -P MakeModel.cmake
file(READ ${MODEL} description)
file(READ ${PAPERS} papers)
string(FIND "${description}" "file linked" at)
if(at LESS 0)
  message(FATAL_ERROR "${MODEL} has no linked part")
endif()
string(SUBSTRING "${description}" 0 ${at} main)
string(SUBSTRING "${description}" ${at} -1 linked)
string(REGEX REPLACE "\"vorrast.so\" \"[^\"]*\" \\]" "\"vorrast.so\" \"vorengres.so\" ]" main "${main}")
file(WRITE ${OUT} "${main}${papers}${linked}")
