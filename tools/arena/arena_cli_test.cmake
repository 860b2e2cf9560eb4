# The arena from the command line: the same flags give the same files, any number of worker
# processes gives the same files as one, bad flags are refused with exit code 2, and a run that
# fails (an unwritable output, a full stdout, a broken image) exits 1 without touching the files
# of an earlier run.
# Run as: cmake -DARENA=<velmora-arena> -DBIN=<folder of the images> -DWORK=<scratch folder>
#   -P arena_cli_test.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/arena_script_support.cmake)

function(expect_same_file a b what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${a} ${WORK}/${b}
    RESULT_VARIABLE differ)
  if(differ)
    fail("${what}: ${a} and ${b} differ")
  endif()
endfunction()

# Relative output names: they must land where the arena was started, not beside the images.
set(batch --modes fuzzy,crisp,idle --matches 4 --seed 11 --minutes 0.25)

arena(first ${batch} --jobs 1 --json one.json --csv one.csv)
if(NOT first_rc EQUAL 0)
  fail("a short batch failed (${first_rc}): ${first_err}")
endif()
foreach(part "velmora-arena --modes fuzzy,crisp,idle --matches 4 --seed 11 --minutes 0.25"
             "seeds 11 to 14" "fuzzy - crisp" "fuzzy - idle" "crisp - idle" "kills per minute")
  string(FIND "${first_out}" "${part}" at)
  if(at EQUAL -1)
    fail("the table lacks \"${part}\":\n${first_out}")
  endif()
endforeach()
file(READ ${WORK}/one.csv csv)
string(REGEX MATCHALL "\n(fuzzy|crisp|idle),1[1-4]," rows "${csv}")
list(LENGTH rows nrows)
if(NOT nrows EQUAL 12)
  fail("one.csv has ${nrows} match rows, not 12:\n${csv}")
endif()
file(READ ${WORK}/one.json json)
string(JSON nmatches LENGTH "${json}" matches)
if(NOT nmatches EQUAL 12)
  fail("one.json has ${nmatches} matches, not 12")
endif()
string(JSON mode0 GET "${json}" matches 0 mode)
string(JSON mode11 GET "${json}" matches 11 mode)
string(JSON seed11 GET "${json}" matches 11 seed)
if(NOT mode0 STREQUAL "fuzzy" OR NOT mode11 STREQUAL "idle" OR NOT seed11 EQUAL 14)
  fail("one.json rows are out of order: first ${mode0}, last ${mode11} seed ${seed11}")
endif()

arena(again ${batch} --jobs 1 --json again.json --csv again.csv)
expect_same_file(one.json again.json "the same flags twice")
expect_same_file(one.csv again.csv "the same flags twice")
if(NOT again_out STREQUAL first_out)
  fail("the same flags twice printed different tables")
endif()

foreach(jobs 8 3)
  arena(par ${batch} --jobs ${jobs} --json jobs${jobs}.json --csv jobs${jobs}.csv)
  if(NOT par_rc EQUAL 0)
    fail("--jobs ${jobs} failed (${par_rc}): ${par_err}")
  endif()
  expect_same_file(one.json jobs${jobs}.json "--jobs 1 against --jobs ${jobs}")
  expect_same_file(one.csv jobs${jobs}.csv "--jobs 1 against --jobs ${jobs}")
  if(NOT par_out STREQUAL first_out)
    fail("--jobs ${jobs} printed a different table")
  endif()
endforeach()

# A sub-range of the seeds replays the same matches as rows of the bigger batch.
arena(one_seed --modes crisp --matches 1 --seed 13 --minutes 0.25 --jobs 1 --csv seed13.csv)
file(READ ${WORK}/seed13.csv seed13)
string(REGEX MATCH "\ncrisp,13,[^\n]*" row13 "${seed13}")
string(FIND "${csv}" "${row13}" at)
if(row13 STREQUAL "" OR at EQUAL -1)
  fail("seed 13 alone is not the row of seed 13 in the batch: ${row13}")
endif()

arena(help --help)
string(FIND "${help_out}" "--matches" at)
if(NOT help_rc EQUAL 0 OR at EQUAL -1)
  fail("--help should print the flags and exit 0 (exit ${help_rc})")
endif()

file(MAKE_DIRECTORY ${WORK}/no_images)
arena(noimg --assets ${WORK}/no_images --matches 1 --minutes 0.01)
if(NOT noimg_rc EQUAL 1 OR NOT noimg_err MATCHES "png is not in")
  fail("a folder without the images should be refused (exit ${noimg_rc}): ${noimg_err}")
endif()

# Controllers by name and from FLL files, with parameters: the mirror of the fuzzy machine plays
# the fuzzy machine's very matches, and a changed parameter shows in the command that repeats it.
arena(named --modes fll:${SOURCE}/controllers/fuzzy.fll,crisp4,fuzzy --matches 3 --seed 11
      --minutes 0.25 --jobs 2 --csv named.csv)
file(READ ${WORK}/named.csv named)
string(REGEX MATCHALL "\nfuzzy,[^\n]*" fuzzy_rows "${named}")
string(REGEX MATCHALL "\nfll:[^,]*,[^\n]*" fll_rows "${named}")
string(REGEX REPLACE "\nfll:[^,]*," "\nfuzzy," fll_rows "${fll_rows}")
if(NOT named_rc EQUAL 0 OR fuzzy_rows STREQUAL "" OR NOT fll_rows STREQUAL fuzzy_rows)
  fail("fll: fuzzy.fll should play the fuzzy machine's matches (exit ${named_rc}: ${named_err}):\n${named}")
endif()
string(FIND "${named_out}" "--modes fuzzy,fll:${SOURCE}/controllers/fuzzy.fll,crisp4 " at)
if(at EQUAL -1)
  fail("the game's modes come first, then the others as named:\n${named_out}")
endif()
arena(set --modes crisp --matches 2 --seed 11 --minutes 0.25 --jobs 1 --set crisp.threat_limit=0.3
      --set crisp.threat_limit=0.35 --json set.json)
string(FIND "${set_out}" "--spawn-every 10 --set crisp.threat_limit=0.35  # images sha256 " at)
file(READ ${WORK}/set.json set_json)
string(JSON set0 ERROR_VARIABLE no_set GET "${set_json}" flags set 0)
if(NOT set_rc EQUAL 0 OR at EQUAL -1 OR NOT set0 STREQUAL "crisp.threat_limit=0.35")
  fail("--set should reach the command line of the table and the JSON (exit ${set_rc}): ${set_out}")
endif()
arena(params --list-params)
if(NOT params_rc EQUAL 0 OR NOT params_out MATCHES "\ncrisp.threat_limit +0.6 +0 to 100 ")
  fail("--list-params should list every parameter with its value and range:\n${params_out}")
endif()
file(WRITE ${WORK}/bad.fll "Engine: bad\nInputVariable: health\n  term: high Rampe 10 90\n")
arena(badfll --modes fuzzy,fll:bad.fll --matches 1)
if(NOT badfll_rc EQUAL 2 OR NOT badfll_err MATCHES "bad.fll:3: \\[factory error\\]")
  fail("a bad FLL file should be refused with its line and fuzzylite's message, exit 2 (exit ${badfll_rc}): ${badfll_err}")
endif()

# Each bad command line, its words separated by "|".
set(bad
  "--matches|0" "--matches|x" "--minutes|-1" "--minutes|0" "--minutes|1e300" "--dt|0" "--dt|2"
  "--modes|fuzzy,bogus" "--modes|fuzzy,fuzzy" "--modes|" "--jobs|0" "--seed|-1"
  "--seed|4294967295|--matches|2" "--spawn-every|-1" "--spawn-every|0.001" "--bogus" "stray"
  "--watch|3" "--mode|fuzzy" "--watch|1|--mode|fuzzy|--matches|3" "--watch|1|--mode|sideways"
  "--assets|${WORK}/missing"
  "--set|nope=1" "--set|crisp.threat_limit=101" "--set|crisp.threat_limit" "--set|fuzzy.pack_near=900"
  "--modes|fll:${WORK}/missing.fll" "--modes|crisp4,crisp4" "--watch|1|--mode|fll:${WORK}/bad.fll"
  "--matches|0x10" "--matches|" "--seed|" "--jobs|0b11" "--seed| 5"
  "--minutes|0x1p-4" "--minutes|inf" "--modes|," "--modes|fuzzy,,crisp"
  "--json|same.out|--csv|same.out" "--json|same.out|--csv|./sub/../same.out"
  "--matches|1000000|--modes|fuzzy,crisp,idle|--sweep|fuzzy.goto_attack=0.1:0.9:0.1"
  "--scenario|no-such-scenario" "--scenario|crowd|--spawn-every|3" "--set|fuzzy.threat_low=1e-46"
  "--metrics|kills,bogus" "--metrics|kills,kills" "--baseline|crisp4" "--until-decided|bogus"
  "--modes|fuzzy|--until-decided|deaths" "--until-decided|deaths|--sweep|idle.speed=50,100"
  "--modes|=fuzzy" "--modes|a=fuzzy,a=crisp" "--modes|crisp=fuzzy,crisp"
  "--modes|fuzzy,h=fll:${SOURCE}/controllers/hunter.fll|--set|fuzzy.threat_low=0.3"
  "--sweep|crisp.threat_limit=0.5,0.5,0.5" "--set|idle.speed=50|--sweep|idle.speed=50,100"
  "--sweep|scenario.health=50,100" "--set|scenario.health=50"
  "--scenario|crowd|--sweep|scenario.bogus=1,2" "--scenario|crowd|--set|scenario.every.tank=0"
  "--scenario|crowd|--sweep|scenario.swept-shells=0,2"
  "--scenario|crowd|--set|scenario.health=50|--sweep|scenario.health=60,70")
foreach(line IN LISTS bad)
  string(REPLACE "|" ";" words "${line}")
  arena(bad ${words})
  if(NOT bad_rc EQUAL 2)
    fail("`${line}` should exit 2, exited ${bad_rc}")
  elseif(bad_err STREQUAL "")
    fail("`${line}` exited 2 without saying why")
  endif()
endforeach()

# A --set that an fll: mode cannot take is refused, naming the mode; one it takes is not.
arena(fllset --modes fuzzy,h=fll:${SOURCE}/controllers/hunter.fll --set fuzzy.threat_low=0.3
      --matches 1 --minutes 0.01)
if(NOT fllset_err MATCHES "cannot reach h: its FLL file holds its own terms")
  fail("--set fuzzy.* with an fll: mode should be refused naming it: ${fllset_err}")
endif()
arena(fllrun --modes h=fll:${SOURCE}/controllers/hunter.fll --set run.speed=400 --matches 1
      --minutes 0.01 --jobs 1)
if(NOT fllrun_rc EQUAL 0 OR NOT fllrun_out MATCHES "--modes h=fll:[^ ]*hunter.fll ")
  fail("--set run.* reaches an fll: mode, whose short name shows (exit ${fllrun_rc}): ${fllrun_err}")
endif()

# A sequential run looks at whole batches of seeds in seed order: the same seeds, tables and files
# for any number of workers, and it says how many matches it took.
set(decide --modes fuzzy,idle --until-decided deaths --matches 60 --seed 3 --minutes 0.25
    --metrics deaths,kills)
arena(decide1 ${decide} --jobs 1 --json decide1.json)
arena(decide5 ${decide} --jobs 5 --json decide5.json)
if(NOT decide1_rc EQUAL 0 OR NOT decide1_out MATCHES "decided after [0-9]+ seeds \\([0-9]+ matches\\)")
  fail("--until-decided should say after how many matches it decided (exit ${decide1_rc}): "
       "${decide1_out}${decide1_err}")
endif()
if(NOT decide1_out STREQUAL decide5_out)
  fail("--until-decided gave another table with --jobs 5:\n${decide1_out}\n${decide5_out}")
endif()
file(READ ${WORK}/decide1.json d1)
file(READ ${WORK}/decide5.json d5)
string(REGEX REPLACE "\"version\": \"[^\"]*\"" "\"version\": \"V\"" d1 "${d1}")
string(REGEX REPLACE "\"version\": \"[^\"]*\"" "\"version\": \"V\"" d5 "${d5}")
string(JSON played GET "${d1}" sequential seeds_played)
if(NOT d1 STREQUAL d5 OR played GREATER_EQUAL 60)
  fail("--until-decided: the JSON differs with --jobs 5, or it played all ${played} seeds")
endif()

# A sweep over a parameter of the fuzzy machine plays crisp once and says so on stderr too.
arena(reach --modes fuzzy,crisp --matches 2 --minutes 0.1 --jobs 2 --sweep fuzzy.goto_attack=0.5,0.9)
if(NOT reach_out MATCHES "crisp played at 1 of the 2 points"
   OR NOT reach_err MATCHES "6 matches \\(and 2 taken from other points\\)")
  fail("a fuzzy.* sweep should play crisp once (exit ${reach_rc}): ${reach_out}${reach_err}")
endif()

# A swept setting of the scenario reaches every mode: all of them are played at each point, the
# rows carry the point's value, the table ends with the sweep's summary, and a point is the run
# that --set gives it (as its --watch commands say).
set(scen --scenario crowd --modes fuzzy,idle --matches 3 --minutes 0.1 --metrics kills,deaths)
arena(scen ${scen} --jobs 2 --sweep scenario.every.tank=1,4 --json scen.json --csv scen.csv)
if(NOT scen_rc EQUAL 0 OR NOT scen_err MATCHES "velmora-arena: 12 matches,"
   OR NOT scen_out MATCHES "\nSweep summary: " OR NOT scen_out MATCHES "--set scenario.every.tank=4\n")
  fail("a scenario sweep should play all 12 matches and summarise them (exit ${scen_rc}): "
       "${scen_out}${scen_err}")
endif()
file(READ ${WORK}/scen.json scen_json)
string(JSON last_tank GET "${scen_json}" matches 11 parameters scenario.every.tank)
string(JSON summary_points LENGTH "${scen_json}" sweep_summary points)
if(NOT last_tank EQUAL 4 OR NOT summary_points EQUAL 2)
  fail("scen.json: the last row's scenario.every.tank is ${last_tank}, the summary has "
       "${summary_points} points")
endif()
arena(scen4 ${scen} --jobs 1 --set scenario.every.tank=4 --csv scen4.csv)
file(STRINGS ${WORK}/scen.csv swept)
file(STRINGS ${WORK}/scen4.csv alone)
list(SUBLIST swept 7 6 at4)
list(TRANSFORM at4 REPLACE "^4," "")
list(SUBLIST alone 1 6 alone_rows)
if(NOT scen4_rc EQUAL 0 OR NOT at4 STREQUAL alone_rows)
  fail("the point scenario.every.tank=4 should play as --set scenario.every.tank=4 "
       "(exit ${scen4_rc}):\n${at4}\n${alone_rows}")
endif()
# Its shards merge into the same files.
foreach(k 1 2)
  arena(scen_shard${k} ${scen} --jobs ${k} --sweep scenario.every.tank=1,4 --shard ${k}/2
        --json scen_shard${k}.json)
endforeach()
arena(scen_merged merge scen_shard2.json scen_shard1.json --json scen_merged.json
      --csv scen_merged.csv)
if(NOT scen_merged_rc EQUAL 0 OR NOT scen_merged_out STREQUAL scen_out)
  fail("a scenario sweep's shards should merge to its table (exit ${scen_merged_rc}): "
       "${scen_merged_err}")
endif()
expect_same_file(scen.json scen_merged.json "a scenario sweep merged")
expect_same_file(scen.csv scen_merged.csv "a scenario sweep merged")

# The printed commands hold paths with a space and a quote as single words: the command that
# repeats the run, run by a shell, prints the same table; a --watch command gives the shell the
# same words.
set(odd "${WORK}/a dir/it's")
file(MAKE_DIRECTORY "${odd}")
file(COPY_FILE ${SOURCE}/scenarios/crowd.vsc "${odd}/my crowd.vsc")
file(COPY_FILE ${SOURCE}/controllers/hunter.fll "${odd}/h $x.fll")
arena(quoted --scenario "${odd}/my crowd.vsc" --modes "fuzzy,h=fll:${odd}/h $x.fll" --matches 2
      --minutes 0.05 --jobs 1 --set scenario.health=60)
string(REGEX MATCH "^[^\n]*" repeat "${quoted_out}")
get_filename_component(arena_dir ${ARENA} DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${arena_dir}:$ENV{PATH}" sh -c "${repeat}"
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE again_rc OUTPUT_VARIABLE again_out ERROR_VARIABLE again_err)
if(NOT quoted_rc EQUAL 0 OR NOT again_rc EQUAL 0 OR NOT again_out STREQUAL quoted_out)
  fail("the printed command should repeat the run through sh (exit ${quoted_rc}, then "
       "${again_rc}): ${repeat}\n${quoted_err}${again_err}")
endif()
string(REGEX MATCH "velmora-arena --watch [^\n]*" watch "${quoted_out}")
# A stand-in for the arena, first on the PATH, prints the words it is given (the replay needs a
# window, which arena_watch has).
file(WRITE ${WORK}/stub/velmora-arena "#!/bin/sh\nprintf '%s\\n' \"$@\"\n")
file(CHMOD ${WORK}/stub/velmora-arena PERMISSIONS OWNER_READ OWNER_EXECUTE)
execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${WORK}/stub:$ENV{PATH}" sh -c "${watch}"
  OUTPUT_VARIABLE watch_words)
string(FIND "${watch_words}" "\n--scenario\n${odd}/my crowd.vsc\n" at)
if(watch STREQUAL "" OR at EQUAL -1)
  fail("the --watch command should give the scenario's path as one word: ${watch}\n${watch_words}")
endif()

# Whole numbers are decimal, leading zeros and all: not octal.
arena(decimal --modes crisp --matches 010 --minutes 0.001 --jobs 2)
if(NOT decimal_rc EQUAL 0 OR NOT decimal_out MATCHES "--matches 10 ")
  fail("--matches 010 should be ten matches (exit ${decimal_rc}): ${decimal_out}${decimal_err}")
endif()

# Failures of the run itself exit 1 and leave the files of an earlier run as they were.
file(WRITE ${WORK}/earlier.json "earlier\n")
file(WRITE ${WORK}/earlier.csv "earlier\n")
arena(unwritable --matches 1 --minutes 0.01 --json ${WORK}/missing/x.json)
if(NOT unwritable_rc EQUAL 1 OR NOT unwritable_err MATCHES "missing/x.json")
  fail("an output in a missing folder should fail the run (exit ${unwritable_rc}): ${unwritable_err}")
endif()
execute_process(COMMAND ${ARENA} --matches 1 --minutes 0.01 --json earlier.json --csv earlier.csv
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE full_rc OUTPUT_FILE /dev/full ERROR_VARIABLE full_err)
if(NOT full_rc EQUAL 1 OR NOT full_err MATCHES "stdout")
  fail("a table written to /dev/full should fail the run (exit ${full_rc}): ${full_err}")
endif()
file(READ ${WORK}/earlier.json after_full)
if(after_full STREQUAL "earlier\n")
  fail("the rows go in place before the table, so a full stdout should not lose them")
endif()

# An image that does not decode (here an empty file) makes another game: refused, naming it.
file(MAKE_DIRECTORY ${WORK}/bad_images)
file(GLOB images ${BIN}/*.png)
file(COPY ${images} DESTINATION ${WORK}/bad_images)
file(WRITE ${WORK}/bad_images/SmallTank.png "")
file(WRITE ${WORK}/earlier.json "earlier\n")
foreach(jobs 1 3)
  arena(bad_image --assets ${WORK}/bad_images --matches 2 --minutes 0.01 --jobs ${jobs}
        --json earlier.json --csv earlier.csv)
  if(NOT bad_image_rc EQUAL 1 OR NOT bad_image_err MATCHES "SmallTank.png")
    fail("an empty SmallTank.png should fail the run naming it (--jobs ${jobs}, exit "
         "${bad_image_rc}): ${bad_image_err}")
  endif()
endforeach()
file(READ ${WORK}/earlier.json after_bad)
if(NOT after_bad STREQUAL "earlier\n")
  fail("a failed run replaced earlier.json: ${after_bad}")
endif()
file(GLOB litter ${WORK}/.earlier*)
if(litter)
  fail("a failed run left temporary files: ${litter}")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} arena command-line checks failed")
endif()
message(STATUS "all arena command-line checks passed")
