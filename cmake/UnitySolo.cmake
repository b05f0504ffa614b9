# Files compiled on their own in a unity build (QDV_UNITY), for a file whose file-local names must
# stay the same as another file's of its target (scripts/check_unity_names.py, run as a test, fails
# on such a pair otherwise). None today. Paths from the source root.
set(QDV_UNITY_SOLO
)

# Every target of the build, so that the property reaches the folder that defines each one.
function(qdv_targets_below ADir AOut)
  get_property(targets DIRECTORY ${ADir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${ADir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    qdv_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${AOut} ${targets} PARENT_SCOPE)
endfunction()

qdv_targets_below(${PROJECT_SOURCE_DIR} QDV_ALL_TARGETS)
list(FILTER QDV_ALL_TARGETS EXCLUDE REGEX "^(quadrivon_core|quadrivon_warnings|quadrivon_test_programs|quadrivon_benchmarks_all|quadrivon_fuzz_targets)$")
foreach(file ${QDV_UNITY_SOLO})
  set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} TARGET_DIRECTORY ${QDV_ALL_TARGETS}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
