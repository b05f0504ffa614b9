# Files compiled on their own in a unity build (QDV_UNITY): their file-local helpers share a name
# with another file's of the same target, which one batch cannot hold. Paths from the source root.
set(QDV_UNITY_SOLO
  bench/AIToolsBench.cpp
  bench/NativeFormatBench.cpp
  bench/QueryBench.cpp
  bench/SheetApiBench.cpp
  bench/UndoBench.cpp
  bench/WorksheetBench.cpp
  bench/XlsxWriteBench.cpp
  core/ai/Quadrivon.AI.Actions.Layout.cpp
  core/ai/Quadrivon.AI.Actions.Pictures.cpp
  core/ai/Quadrivon.AI.Actions.Search.cpp
  core/ai/Quadrivon.AI.Client.Wire.cpp
  core/ai/Quadrivon.AI.CodeExport.cpp
  core/ai/Quadrivon.AI.Context.cpp
  core/ai/Quadrivon.AI.Ops.Sheets.cpp
  core/ai/Quadrivon.AI.Ops.cpp
  core/ai/Quadrivon.AI.Tools.Args.cpp
  core/ai/Quadrivon.AI.Tools.cpp
  core/ai/Quadrivon.SheetAPI.Routines.cpp
  core/grid/Quadrivon.Grid.Controller.Keys.cpp
  core/grid/Quadrivon.Grid.Controller.Mouse.cpp
  core/grid/Quadrivon.Grid.DrawingPaint.cpp
  core/grid/Quadrivon.Grid.SheetRenderer.Overlays.cpp
  core/grid/Quadrivon.Grid.SheetRenderer.cpp
  core/grid/Quadrivon.Grid.Types.cpp
  core/grid/Quadrivon.IO.Pdf.Canvas.cpp
  core/grid/Quadrivon.Print.Engine.cpp
  core/grid/Quadrivon.RichText.Layout.cpp
  fmx/Quadrivon.GridView.Fmx.cpp
  fmx/Quadrivon.Spreadsheet.Fmx.cpp
  frontend/Quadrivon.Frontend.GridKeys.cpp
  frontend/Quadrivon.Frontend.Print.cpp
  platform/text/Quadrivon.Platform.TextMetrics.cpp
  platform/text/Quadrivon.Platform.TextShaping.cpp
  vcl/Quadrivon.GridView.cpp
  vcl/Quadrivon.RichMiniBar.cpp
  vcl/Quadrivon.VclCanvas.cpp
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
