# Shards and merge from the command line: a sweep played in shards (each with its own number of
# workers) and merged gives the very table, JSON and CSV of the run in one process; merge refuses
# shards that are missing, doubled, of another run or no shards at all, and bad flags exit 2.
# Run as: cmake -DARENA=<velmora-arena> -DWORK=<scratch folder> -P arena_shard_test.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/arena_script_support.cmake)

function(expect_refused prefix code pattern what)
  if(NOT "${${prefix}_rc}" STREQUAL "${code}")
    fail("${what}: exit ${${prefix}_rc}, not ${code}: ${${prefix}_err}")
  elseif(NOT "${${prefix}_err}" MATCHES "${pattern}")
    fail("${what}: the message does not say \"${pattern}\": ${${prefix}_err}")
  endif()
endfunction()

set(run --modes fuzzy,crisp,idle --matches 3 --seed 4 --minutes 0.3
        --sweep crisp.threat_limit=0.4:0.8:0.4 --sweep idle.speed=100,300)

arena(single ${run} --jobs 3 --json single.json --csv single.csv)
if(NOT single_rc EQUAL 0)
  fail("the single run failed (${single_rc}): ${single_err}")
endif()
file(WRITE ${WORK}/single.txt "${single_out}")

# 36 matches in 5 shards: slices of 8 and 7, each shard with another number of workers.
set(jobs 1 2 3 4 8)
foreach(k 1 2 3 4 5)
  math(EXPR i "${k} - 1")
  list(GET jobs ${i} j)
  arena(shard${k} ${run} --shard ${k}/5 --jobs ${j} --json shard${k}.json)
  if(NOT shard${k}_rc EQUAL 0)
    fail("shard ${k}/5 failed (${shard${k}_rc}): ${shard${k}_err}")
  endif()
endforeach()

# Given in any order.
arena(merged merge shard4.json shard2.json shard5.json shard1.json shard3.json
      --json merged.json --csv merged.csv)
if(NOT merged_rc EQUAL 0)
  fail("merge failed (${merged_rc}): ${merged_err}")
endif()
file(WRITE ${WORK}/merged.txt "${merged_out}")
foreach(ext txt json csv)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/single.${ext}
                          ${WORK}/merged.${ext} RESULT_VARIABLE differ)
  if(differ)
    execute_process(COMMAND diff -u ${WORK}/single.${ext} ${WORK}/merged.${ext} OUTPUT_VARIABLE d)
    fail("merged.${ext} differs from the single run:\n${d}")
  endif()
endforeach()

arena(missing merge shard1.json shard2.json shard4.json shard5.json)
expect_refused(missing 1 "shard 3 of 5 missing" "a missing shard")
file(COPY_FILE ${WORK}/shard2.json ${WORK}/again.json)
arena(twice merge shard1.json shard2.json again.json shard3.json shard4.json shard5.json)
expect_refused(twice 1 "shard 2/5 is given twice" "a doubled shard")
set(other_run ${run})
list(TRANSFORM other_run REPLACE "^0.3$" "0.2")
arena(other ${other_run} --shard 3/5 --jobs 2 --json other.json)
if(NOT other_rc EQUAL 0)
  fail("a shard of another run failed (${other_rc}): ${other_err}")
endif()
arena(mixed merge shard1.json shard2.json other.json shard4.json shard5.json)
expect_refused(mixed 1 "other.json is not of the same run" "a shard of another run")
arena(whole merge single.json)
expect_refused(whole 1 "single.json is not the output of a --shard run" "a file that is no shard")
file(READ ${WORK}/shard3.json text)
string(REPLACE "\"mode\": \"crisp\"" "\"mode\": \"idle\"" text "${text}")
file(WRITE ${WORK}/edited.json "${text}")
arena(edited merge shard1.json shard2.json edited.json shard4.json shard5.json)
expect_refused(edited 1 "edited.json: match [0-9]+ is idle seed [0-9]+, where its slice has crisp"
               "a shard whose rows are not its slice")

# Edited shards: every field is checked for its type and range, the rows against the run's
# flags, the heat maps against the rows, and the program that wrote them against this one.
foreach(case
    "\"kills\": [0-9]+|\"kills\": 4294967299|kills is out of range|a count beyond 32 bits"
    "\"kills\": [0-9]+|\"kills\": -5|kills is out of range|a negative count"
    "\"kills\": [0-9]+|\"kills\": 6.9|kills is not a whole number|a count with a fraction"
    "\"frames\": [0-9]+|\"frames\": 1e300|frames is not a whole number|frames of 1e300"
    "\"seconds\": [0-9.]+|\"seconds\": 1e-300|where the run's flags give|seconds edited"
    "\"kills_outside\": [0-9]+|\"kills_outside\": 7|heat maps do not match the rows|heat maps edited")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 find)
  list(GET parts 1 put)
  list(GET parts 2 says)
  list(GET parts 3 what)
  file(READ ${WORK}/shard3.json text)
  string(REGEX REPLACE "${find}" "${put}" text "${text}")
  file(WRITE ${WORK}/edited.json "${text}")
  arena(edited merge shard1.json shard2.json edited.json shard4.json shard5.json)
  expect_refused(edited 1 "${says}" "${what}")
endforeach()
# Every shard of another version: of one run, but not this program's.
set(older)
foreach(k 1 2 3 4 5)
  file(READ ${WORK}/shard${k}.json text)
  string(REGEX REPLACE "\"version\": \"[^\"]*\"" "\"version\": \"v0.1\"" text "${text}")
  file(WRITE ${WORK}/older${k}.json "${text}")
  list(APPEND older older${k}.json)
endforeach()
arena(older merge ${older})
expect_refused(older 1 "written by velmora-arena v0.1" "shards of another version")

# An fll: mode's shards carry its file's text and hash: the merge needs no file, and refuses
# shards played with different texts, or a text edited without its hash.
file(MAKE_DIRECTORY ${WORK}/rules)
file(COPY_FILE ${CMAKE_CURRENT_LIST_DIR}/../../controllers/hunter.fll ${WORK}/rules/hunter.fll)
set(fll_run --modes fll:rules/hunter.fll,idle --matches 3 --seed 9 --minutes 0.2)
arena(fll_single ${fll_run} --json fll_single.json --csv fll_single.csv)
if(NOT fll_single_rc EQUAL 0)
  fail("the single fll: run failed (${fll_single_rc}): ${fll_single_err}")
endif()
file(WRITE ${WORK}/fll_single.txt "${fll_single_out}")
foreach(k 1 2)
  arena(fll_shard${k} ${fll_run} --shard ${k}/2 --json fll_shard${k}.json)
  if(NOT fll_shard${k}_rc EQUAL 0)
    fail("fll: shard ${k}/2 failed (${fll_shard${k}_rc}): ${fll_shard${k}_err}")
  endif()
endforeach()
file(RENAME ${WORK}/rules ${WORK}/rules-gone)
arena(fll_merged merge fll_shard1.json fll_shard2.json --json fll_merged.json --csv fll_merged.csv)
if(NOT fll_merged_rc EQUAL 0)
  fail("the merge of fll: shards without the file failed (${fll_merged_rc}): ${fll_merged_err}")
endif()
file(WRITE ${WORK}/fll_merged.txt "${fll_merged_out}")
foreach(ext txt json csv)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/fll_single.${ext}
                          ${WORK}/fll_merged.${ext} RESULT_VARIABLE differ)
  if(differ)
    fail("fll_merged.${ext}, merged without the .fll file, differs from the single run")
  endif()
endforeach()
# One shard played with another text: its hash made to fit, so only the texts differ.
file(READ ${WORK}/fll_shard2.json text)
string(JSON old_hash GET "${text}" fll 0 sha256)
string(REPLACE "term: low Ramp 60.000 20.000" "term: low Ramp 70.000 20.000" text "${text}")
string(JSON new_text GET "${text}" fll 0 text)
string(SHA256 new_hash "${new_text}")
file(WRITE ${WORK}/fll_text_only.json "${text}")
string(REPLACE "${old_hash}" "${new_hash}" text "${text}")
file(WRITE ${WORK}/fll_other.json "${text}")
arena(fll_other merge fll_shard1.json fll_other.json)
expect_refused(fll_other 1
               "the FLL file of fll:rules/hunter.fll differs between the shards fll_shard1.json .*and fll_other.json"
               "shards played with different FLL texts")
arena(fll_text_only merge fll_shard1.json fll_text_only.json)
expect_refused(fll_text_only 1 "fll_text_only.json: the FLL text of fll:rules/hunter.fll does not give its sha256"
               "an FLL text edited without its hash")

# A file of 100,000 opening brackets is refused at the seventeenth, not read into a tree first.
string(REPEAT "[" 100000 deep)
file(WRITE ${WORK}/deep.json "${deep}")
arena(deep merge deep.json)
expect_refused(deep 1 "deep.json is not the output of a --shard run" "a file of brackets")
string(REPEAT "[" 1000 deep)
file(WRITE ${WORK}/deep.json "{\"shard\": ${deep}")
arena(deep merge deep.json)
expect_refused(deep 1 "deep.json is nested deeper than 16 levels" "an object of brackets")

arena(nojson ${run} --shard 1/2)
expect_refused(nojson 2 "--json" "--shard without --json")
arena(badshard ${run} --shard 3/2 --json x.json)
expect_refused(badshard 2 "K/N" "--shard 3/2")
arena(badsweep --sweep fuzzy.health_low=1:5:-1)
expect_refused(badsweep 2 "never reaches" "a step away from STOP")
arena(crossed --sweep fuzzy.health_low=50,95)
expect_refused(crossed 2 "fuzzy.health_low=95: fuzzy.health_low \\(95\\) must not be above" "crossed ramp ends")
arena(twiceaxis --sweep idle.speed=1,2 --sweep idle.speed=3)
expect_refused(twiceaxis 2 "twice" "the same axis twice")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check(s) failed")
endif()
