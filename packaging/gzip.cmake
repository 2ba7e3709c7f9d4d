# cmake -DINPUT=FILE -DOUTPUT=FILE.gz -P gzip.cmake: compresses FILE as Debian wants manual pages and
# changelogs, at the highest level and without the name and time of the file (gzip -9n), so that the
# same sources give the same package. Written to a temporary name and renamed when complete.
execute_process(COMMAND gzip -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "gzip -9n ${INPUT} failed: ${result}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
