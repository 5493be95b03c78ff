# Under ThreadSanitizer the tests that run threads are also CTest entries of
# their own, "threads/<folder>", labelled "threads": `ctest -L threads` runs
# just them, and the target "thread-tests" builds just the binaries they need.
# Each row is a test folder and the GoogleTest filter of its suites that run
# threads (the thread primitives and pools, the heaps and pools shared by
# threads, loading on worker threads, the save worker, the loader's batches,
# the context command queue, the animation walk handed to the workers in
# ranges, the rasteriser's drawing threads, the frame loop and the engine
# started on its own thread, the component pools' check of a second thread,
# the mini-game player's load and unload on the loading thread, the final
# result's load and unload on the loading thread, and the game's own runs
# that boot on the boot job's thread and load on the loading threads).
set(QORV_THREAD_TESTS
  "engine/core|PThread*:PEvent.*:PSemaphore.*:PMutex.*:PReadWriteLock.*:PFreelistAllocatedThreadPoolJob.*\
:PStringHeapTest.*:PBlockPool*:PDatabaseLockTest.*:PDatabaseRequestTest.*:PParallelLoadTest.*:PBinaryParserTest.*\
:PNodeFileTest.*:PNodeMovedThreadsTest.*:PLayerTest.*:PLinkResolverTest.*:PUserAttributeTest.*:PError.*"
  "framework/core|KdSaveManagerTest.*:KdBootManager.*"
  "engine/animation|NetworkInstanceTest.*:PModifierProcessing*:PAnimationEventControllerTest.*:RangeWalkTest.*"
  "engine/render|PCompileNodeTest.*"
  "platform/raster|RasteriserReference.*Threads*:RasteriserReference.GridsOfSmall*:RasteriserReference.DrawsWithChannelsAlike*\
:RasteriserReference.QuadHalves*"
  "framework/media|KdLoaderTest.*:KdMultiAnimObjectTest.*"
  "app|CContextNodeTest.*:CContextLoadedTest.*:PApplicationEngine.*:FWMainLoop.*"
  "game/components|CComponentPoolsTest.*:CComponentPlayerMiniGameTest.WithThreadLoading*:CComponentPlayerMiniGameStageTest.*"
  "game/tools|CRewardFinalTest.WithThreadLoading*"
  "main|QorvRun.AHeadlessRunWithoutACommandFile*:QorvRun.CommandLinesAndFiles*:QorvSpecialFiles.*"
)

add_custom_target(thread-tests)
foreach(row IN LISTS QORV_THREAD_TESTS)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 folder)
  list(GET fields 1 filter)
  qorv_target_name(${folder} lib)
  string(REPLACE "qorv_" "test_" target "${lib}")
  if(NOT TARGET ${target})
    continue()
  endif()
  add_dependencies(thread-tests ${target})
  add_test(NAME threads/${folder} COMMAND ${target} --gtest_filter=${filter})
  # The first race reported ends the run, so that a structure it has
  # damaged cannot hang the test after the report.
  set_tests_properties(threads/${folder} PROPERTIES LABELS threads TIMEOUT 600
    ENVIRONMENT "QORV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;TSAN_OPTIONS=halt_on_error=1")
endforeach()
