# The tests, one executable of each kind, each test labelled with its kind (ctest -L KIND):
#   unit     a piece on its own: tables, parsing, the emulated DOS, key translation; no program runs
#   program  the whole program on the emulated PC, unpaced, with host fakes, in the test's own
#            process or through the executable's headless commands (render, info, midi, plot);
#            these run once more with the polling loops literal, labelled literal_loops
#   adapter  a host adapter against the real thing: a pseudo-terminal, tmux driven by the test
#            itself, a window on SDL's offscreen driver, the sound sinks and the audio device
#   e2e      the real executable as a user runs it: in tmux, in a window under Xvfb, as a package
#   browser  the web page in headless Chromium (CMakeLists.txt)
# Every tests/*.cpp that is not test support belongs to exactly one list below; the configuration
# stops when one is in none, in two, or listed but gone.
set(VELMARO_TEST_KINDS unit program adapter e2e)
list(JOIN VELMARO_TEST_KINDS ", " kinds_text)
set(VELMARO_UNIT_TESTS dos_test.cpp front_end_keys_test.cpp live_midi_keys_test.cpp options_test.cpp progress_bar_test.cpp quantiser_test.cpp
  roll_drive_test.cpp spelling_test.cpp terminal_keys_test.cpp)
set(VELMARO_PROGRAM_TESTS
  batch_test.cpp command_input_test.cpp command_line_test.cpp command_loop_test.cpp command_signals_test.cpp controls_test.cpp edit_test.cpp event_decoder_test.cpp
  fast_path_test.cpp file_faults_test.cpp file_name_test.cpp info_test.cpp instrument_sound_test.cpp
  key_prompt_test.cpp keyboard_buffer_test.cpp live_midi_program_test.cpp main_screen_test.cpp messages_test.cpp midi_import_time_test.cpp
  midi_test.cpp note_test.cpp pacing_test.cpp performance_test.cpp playback_test.cpp plot_test.cpp primitives_test.cpp
  pulse_phase_test.cpp record_test.cpp regression_test.cpp render_test.cpp roll_codec_test.cpp
  roll_file_test.cpp roll_window_test.cpp score_test.cpp screen_frames_test.cpp soak_test.cpp startup_test.cpp
  stop_request_test.cpp timeline_test.cpp timer_speaker_test.cpp web_roll_fixture_test.cpp)
set(VELMARO_ADAPTER_TESTS audio_renderer_test.cpp terminal_escape_test.cpp terminal_screen_test.cpp window_test.cpp)
set(VELMARO_E2E_TESTS
  app_tmux_test.cpp keyboard_tmux_test.cpp killed_writes_test.cpp live_midi_jack_test.cpp messages_tmux_test.cpp open_roll_tmux_test.cpp
  score_readers_test.cpp screen_tmux_test.cpp
  signals_tmux_test.cpp terminal_manners_tmux_test.cpp window_xvfb_test.cpp)

file(GLOB test_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/*.cpp)
get_target_property(support_sources velmaro_test_support SOURCES)
foreach(source ${support_sources})
  file(RELATIVE_PATH source ${CMAKE_SOURCE_DIR}/tests ${source})
  list(REMOVE_ITEM test_files ${source})
endforeach()
set(listed)
foreach(kind ${VELMARO_TEST_KINDS})
  string(TOUPPER ${kind} list)
  foreach(file ${VELMARO_${list}_TESTS})
    if(NOT file IN_LIST test_files)
      message(FATAL_ERROR "tests/${file} is listed as a ${kind} test in cmake/tests.cmake but is not there")
    elseif(file IN_LIST listed)
      message(FATAL_ERROR "tests/${file} is listed twice in cmake/tests.cmake: a test file has one kind")
    endif()
    list(APPEND listed ${file})
  endforeach()
endforeach()
foreach(file ${test_files})
  if(NOT file IN_LIST listed)
    message(FATAL_ERROR "tests/${file} belongs to no kind of test: add it to one of the lists in cmake/tests.cmake "
                        "(${kinds_text}), or to the test support in CMakeLists.txt if it holds no tests")
  endif()
endforeach()

include(GoogleTest)
foreach(kind ${VELMARO_TEST_KINDS})
  string(TOUPPER ${kind} list)
  list(TRANSFORM VELMARO_${list}_TESTS PREPEND ${CMAKE_SOURCE_DIR}/tests/ OUTPUT_VARIABLE sources)
  set(target velmaro_${kind}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE velmaro_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    VELMARO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELMARO_EXECUTABLE="$<TARGET_FILE:velmaro>")
  add_dependencies(${target} velmaro)
  # The tests' own code keeps its line tables and types but not g++'s tracking of where each
  # variable lives at each instruction, the costliest part of their build (a fifth of it).
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-var-tracking>)
  if(kind STREQUAL e2e)
    # JACK names a client's socket by the client's name alone, whatever its server: tests that
    # start JACK servers of their own still meet there, so they take turns. They run alone, too:
    # they time what they hear to the millisecond, and the round's other tests would load the
    # machine they measure on.
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-LiveMidiJack.*" PROPERTIES TIMEOUT 300 LABELS ${kind})
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "LiveMidiJack.*"
      PROPERTIES TIMEOUT 300 LABELS ${kind} RESOURCE_LOCK jack_clients RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${kind})
  endif()
endforeach()
# The program tests once more with the polling loops run literally, so that both ways keep every
# rule; FastPath compares the two ways itself.
if(NOT VELMARO_SANITIZE AND NOT VELMARO_LITERAL_LOOPS)
  gtest_discover_tests(velmaro_program_tests TEST_PREFIX "literal_loops:" DISCOVERY_TIMEOUT 60
    TEST_FILTER "-FastPath.*"
    PROPERTIES TIMEOUT 300 LABELS literal_loops ENVIRONMENT VELMARO_LITERAL_LOOPS=1)
endif()

# A test added by hand (add_test) needs a kind too: checked once the whole project is read.
function(velmaro_check_test_labels)
  get_property(tests DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY TESTS)
  foreach(test ${tests})
    get_test_property(${test} LABELS labels)
    if(NOT labels)
      message(FATAL_ERROR "the test ${test} has no kind: give it LABELS (${kinds_text} or browser)")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL velmaro_check_test_labels)
