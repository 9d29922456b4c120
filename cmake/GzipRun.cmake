# Build step that writes a file gzipped at the highest level, without a name
# or time stamp in its header (so the same input gives the same bytes);
# with SCDOC, the file is first made into a man page from its scdoc source:
#   cmake -DGZIP=<gzip> [-DSCDOC=<scdoc>] -DIN=<file> -DOUT=<file.gz> -P GzipRun.cmake
set(input "${IN}")
if(SCDOC)
  set(input "${OUT}.roff")
  execute_process(COMMAND "${SCDOC}" INPUT_FILE "${IN}" OUTPUT_FILE "${input}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "scdoc failed on ${IN}")
  endif()
endif()
execute_process(COMMAND "${GZIP}" -9 -n -c "${input}" OUTPUT_FILE "${OUT}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "gzip failed on ${input}")
endif()
