#include "Quadrivon.UndoCommands.Sheets.hpp"

#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

bool ValidIndex(const TWorkbook& AWorkbook, int32_t AIndex) { return AIndex >= 0 && AIndex < AWorkbook.SheetCount(); }

}  // namespace

int32_t ExecuteAddSheet(TWorkbook* AWorkbook, std::u16string_view AName) {
  if (!AWorkbook || AWorkbook->StructureProtected()) return -1;
  const std::u16string name(TrimBlanks(AName));
  if (name.empty() || AWorkbook->FindSheet(name) || !AWorkbook->AddSheet(name)) return -1;
  const int32_t index = AWorkbook->SheetCount() - 1;
  ExecuteSheetAppended(*AWorkbook, index, u"Add sheet");
  return index;
}

void ExecuteSheetAppended(TWorkbook& AWorkbook, int32_t AIndex, std::u16string ADesc) {
  AWorkbook.UndoManager().ExecuteCommand(std::make_shared<TSheetAppendCommand>(&AWorkbook, AIndex, std::move(ADesc)));
  AWorkbook.MarkModified();
}

TSheetListRefusal ExecuteMoveSheet(TWorkbook* AWorkbook, int32_t AFrom, int32_t ATo) {
  if (!AWorkbook) return slrNoWorkbook;
  if (!ValidIndex(*AWorkbook, AFrom) || !ValidIndex(*AWorkbook, ATo)) return slrIndexOutOfRange;
  if (AFrom == ATo) return slrSameIndex;
  if (AWorkbook->StructureProtected()) return slrStructureProtected;
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TSheetMoveCommand>(AWorkbook, AFrom, ATo));
  AWorkbook->MarkModified();
  return slrNone;
}

TSheetListRefusal ExecuteRemoveSheet(TWorkbook* AWorkbook, int32_t AIndex) {
  if (!AWorkbook) return slrNoWorkbook;
  if (AWorkbook->StructureProtected()) return slrStructureProtected;
  if (!ValidIndex(*AWorkbook, AIndex)) return slrIndexOutOfRange;
  return AWorkbook->RemoveSheet(AIndex) ? slrNone : slrLastSheet;
}

}  // namespace Quadrivon
