# The verdict of one case of a build check's case table: appends to the
# list `failures` (in the caller's scope) what went otherwise than the case
# requires. A failing case's report must hold `report`; the report wraps
# its lines, so both are compared with their white space folded.
function(case_verdict name passes report result output)
  string(REGEX REPLACE "[ \t\r\n]+" " " folded "${output}")
  string(REGEX REPLACE "[ \t\r\n]+" " " expected "${report}")
  set(failure "")
  if(passes AND NOT result EQUAL 0)
    set(failure "${name}: expected a pass, got: ${output}")
  elseif(NOT passes AND result EQUAL 0)
    set(failure "${name}: expected a failure, the check passed")
  elseif(NOT passes)
    string(FIND "${folded}" "${expected}" at)
    if(at EQUAL -1)
      set(failure "${name}: the report lacks \"${expected}\": ${output}")
    endif()
  endif()
  if(failure)
    set(failures ${failures} "${failure}" PARENT_SCOPE)
  endif()
endfunction()

# Ends the case table's run: fails listing `failures`, or prints `passed`.
function(case_table_end failures passed)
  if(failures)
    string(REPLACE ";" "\n" text "${failures}")
    message(FATAL_ERROR "${text}")
  endif()
  message("${passed}")
endfunction()
