# Fails when a file embedded as a resource is larger than its loader takes.
#
# Included: defines enqx_check_resource_size(FILE LIMIT WHAT), used at configure time.
# Run as a script (cmake -DFILE=... -DLIMIT=... -DWHAT=... -DSTAMP=... -P this file): the same
# check at build time, touching STAMP when the file fits.

function(enqx_check_resource_size file limit what)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${what} ${file} does not exist")
  endif()
  file(SIZE "${file}" size)
  if(size GREATER limit)
    message(FATAL_ERROR
      "${what} ${file} is ${size} bytes; at most ${limit} bytes fit the loader's buffer. "
      "Use a smaller bundle.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  enqx_check_resource_size("${FILE}" "${LIMIT}" "${WHAT}")
  if(STAMP)
    file(TOUCH "${STAMP}")
  endif()
endif()
