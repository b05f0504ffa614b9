# Files compiled on their own in a unity build (QDV_UNITY): their file-local helpers share a name
# with another file's of the same target, which one batch cannot hold. Paths from the source root.
set(QDV_UNITY_SOLO
  core/formats/Quadrivon.IO.Ods.Drawings.cpp
  core/formats/Quadrivon.IO.Ods.PageLayout.cpp
  core/formats/Quadrivon.IO.Ods.Reader.Content.cpp
  core/formats/Quadrivon.IO.Ods.Styles.cpp
  core/formula/Quadrivon.Formula.Builtins.Arrays.cpp
  core/formula/Quadrivon.Formula.Builtins.Complex.cpp
  core/formula/Quadrivon.Formula.Builtins.Database.cpp
  core/formula/Quadrivon.Formula.Builtins.Date.cpp
  core/formula/Quadrivon.Formula.Builtins.DateExtra.cpp
  core/formula/Quadrivon.Formula.Builtins.Distributions.cpp
  core/formula/Quadrivon.Formula.Builtins.Engineering.cpp
  core/formula/Quadrivon.Formula.Builtins.Finance.cpp
  core/formula/Quadrivon.Formula.Builtins.Financial.cpp
  core/formula/Quadrivon.Formula.Builtins.Grouping.cpp
  core/formula/Quadrivon.Formula.Builtins.Logic.cpp
  core/formula/Quadrivon.Formula.Builtins.Lookup.cpp
  core/formula/Quadrivon.Formula.Builtins.Math.cpp
  core/formula/Quadrivon.Formula.Builtins.MathExtra.cpp
  core/formula/Quadrivon.Formula.Builtins.Matrix.cpp
  core/formula/Quadrivon.Formula.Builtins.Reference.cpp
  core/formula/Quadrivon.Formula.Builtins.Regex.cpp
  core/formula/Quadrivon.Formula.Builtins.Sparkline.cpp
  core/formula/Quadrivon.Formula.Builtins.Statistics.cpp
  core/formula/Quadrivon.Formula.Builtins.Text.cpp
  core/formula/Quadrivon.Formula.Builtins.TextExtra.cpp
  core/formula/Quadrivon.Formula.Builtins.Web.cpp
  core/formula/Quadrivon.Formula.Evaluator.Lambda.cpp
  core/formula/Quadrivon.Formula.Query.cpp
  core/formula/Quadrivon.Formula.RangeCache.cpp
  core/model/Quadrivon.Ink.cpp
  core/model/Quadrivon.NumberFormat.Render.cpp
  core/model/Quadrivon.Pivot.Compute.cpp
  core/model/Quadrivon.RichText.Document.cpp
  core/model/Quadrivon.RowColSizing.cpp
  core/model/Quadrivon.Structure.cpp
  core/model/Quadrivon.UndoCommands.Structural.cpp
  core/model/Quadrivon.Worksheet.cpp
  core/model/package/Quadrivon.IO.XmlScanner.cpp
  core/model/package/Quadrivon.IO.XmlWriter.cpp
  core/xlsx/Quadrivon.IO.Xlsx.Drawings.cpp
  core/xlsx/Quadrivon.IO.Xlsx.KeptParts.cpp
  core/xlsx/Quadrivon.IO.Xlsx.Reader.cpp
  core/xlsx/Quadrivon.IO.Xlsx.SheetParts.cpp
  core/xlsx/Quadrivon.IO.Xlsx.Styles.cpp
  core/xlsx/Quadrivon.IO.Xlsx.StylesWriter.cpp
  core/xlsx/Quadrivon.IO.Xlsx.Worksheet.cpp
  core/xlsx/Quadrivon.IO.Xlsx.WorksheetWriter.cpp
  core/xlsx/Quadrivon.IO.Xlsx.Writer.cpp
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
