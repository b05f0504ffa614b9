{ Auto-generated Quadrivon Delphi for sheet "Fixture" }
{ Uses: Quadrivon.SheetAPI, Quadrivon.Worksheet, Quadrivon.CellFormat }
{ Call with: BuildXxx(ss.ActiveSheet); then ss.Recalculate; }
procedure MyProc(Sheet: TWorksheet);
begin
  if Sheet = nil then
    Exit;
  Sheet.Name := 'Fixture';
  Sheet.RightToLeft := True;
  Sheet.Sizing.SetColWidthChars(2, 20);
  Sheet.Cell['A1'].Value := 'He said "hi" and ''yo'' \ back';

  Sheet.Cell['B1'].Value := 1e-07;

  Sheet.Cell['A2'].Value := 'tab'#9'here'#10'line two'#13#10'three';

  // Truncated after 3 cells (raise max_cells to export more).
end;
