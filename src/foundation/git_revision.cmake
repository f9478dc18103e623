cmake_minimum_required(VERSION 3.25)

# Writes the git revision of SOURCE_DIR into the header OUTPUT (TWEENIX_GIT_REVISION), the
# header being rewritten only when the revision changed. The revision is empty without git,
# outside a git checkout, and when SOURCE_DIR merely lies inside another project's checkout
# (an unpacked source archive), so that no build fails or names someone else's commit.
set(_revision "")
if(GIT_EXECUTABLE)
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  RESULT_VARIABLE _result OUTPUT_VARIABLE _top ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_result EQUAL 0 AND NOT _top STREQUAL "")
    file(REAL_PATH "${_top}" _top)
    file(REAL_PATH "${SOURCE_DIR}" _source)
    if(_top STREQUAL _source)
      execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short HEAD
                      WORKING_DIRECTORY "${SOURCE_DIR}"
                      RESULT_VARIABLE _result OUTPUT_VARIABLE _head ERROR_QUIET
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(_result EQUAL 0 AND _head MATCHES "^[0-9a-f]+$")
        set(_revision "${_head}")
      endif()
    endif()
  endif()
endif()
file(CONFIGURE OUTPUT "${OUTPUT}"
     CONTENT "// Generated at build time from the source tree's git checkout; do not edit.
#pragma once

#define TWEENIX_GIT_REVISION \"@_revision@\"
" @ONLY)
