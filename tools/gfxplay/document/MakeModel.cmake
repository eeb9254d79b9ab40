# A printer model's description as the build makes a printer folder of it:
# the product model (settings/ddd/models) as it stands, or one of its
# variants, with its string module's source beside it.
# Variants for the page benchmark only, never for the main job's printer:
# -DCOLLATE=ON lets the driver make collated copy sets itself (capability
# word 0, bit 0x10000), so the printer is no longer asked for copies;
# -DFAX=ON makes the model a fax: device class 2 (section 23 value 1), with
# the room a fax job's header gives its destinations (sections 24 and 25,
# the destinations and the bytes of each), without which no fax job starts.
# A product of its own: -DSUCCESSOR=FROM:TO names the model TO in place of
# FROM (its files and texts too), gives it the newer fax page (capability
# bit 41, 0x200 of the second word) and a finisher as its output option
# (printer setting 4359 = 3), whose controls the main page moves to a
# dialog of their own in place of the paper controls (bit 47, 0x8000,
# cleared).
#   cmake -DMODEL=vc5200.txt -DOUT=model.txt [-DSTRINGS=vc5200_strings.txt -DSTRINGS_OUT=strings.txt]
#         [-DCOLLATE=ON] [-DFAX=ON] [-DSUCCESSOR=3100:3150] -P MakeModel.cmake
file(READ ${MODEL} description)
set(strings "")
if(STRINGS)
  file(READ ${STRINGS} strings)
endif()
if(COLLATE OR FAX)
  string(REGEX MATCH "\nsection 26 (0x[0-9A-Fa-f]+)" word "${description}")
  if(NOT word)
    message(FATAL_ERROR "${MODEL} has no capability word")
  endif()
endif()
if(COLLATE)
  set(word ${CMAKE_MATCH_1})
  math(EXPR collating "${word} | 0x10000" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "\nsection 26 ${word}" "\nsection 26 ${collating}" description "${description}")
  # The driver's copy sets are the copies: the printer's count would make
  # each of them again.
  string(REGEX REPLACE "\nrecord 15 [^\n]*\"@PJL SET QTY=\"[^\n]*" "" description "${description}")
endif()
if(FAX)
  string(REGEX REPLACE "\nsection 23 [0-9]+" "\nsection 23 1\nsection 24 100\nsection 25 160" description
         "${description}")
endif()
if(SUCCESSOR)
  string(REPLACE ":" ";" pair "${SUCCESSOR}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  string(REGEX MATCH "\nsection 39 \\[ (0x[0-9A-Fa-f]+)" second "${description}")
  if(NOT second)
    message(FATAL_ERROR "${MODEL} has no second capability word")
  endif()
  set(second ${CMAKE_MATCH_1})
  math(EXPR newer "(${second} | 0x200) & ~0x8000" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "\nsection 39 [ ${second}" "\nsection 39 [ ${newer}" description "${description}")
  string(REGEX REPLACE "(\nrecord 3 4359 main 4359 \"[^\"]*\" [0-9]+) [0-9]+ " "\\1 3 " description "${description}")
  string(REPLACE "${from}" "${to}" description "${description}")
  string(REPLACE "${from}" "${to}" strings "${strings}")
endif()
file(WRITE ${OUT} "${description}")
if(STRINGS)
  file(WRITE ${STRINGS_OUT} "${strings}")
endif()
