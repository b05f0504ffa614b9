{ Auto-generated Quadrivon Delphi for sheet "Fixture" }
{ Uses: Quadrivon.SheetAPI, Quadrivon.Worksheet, Quadrivon.CellFormat }
{ Call with: BuildXxx(ss.ActiveSheet); then ss.Recalculate; }
procedure BuildPart(Sheet: TWorksheet);
begin
  if Sheet = nil then
    Exit;
  Sheet.Name := 'Fixture';
  Sheet.RightToLeft := True;
  Sheet.Sizing.SetColWidthChars(3, 5.5);
  Sheet.Cell['C2'].Value := False;

  Sheet.Cell['D2'].Value := 2;
  Sheet.Cell['D2'].FontColorTheme(4, -0.25);
  Sheet.Cell['D2'].FillThemeColor(5, 0.4);
  Sheet.Cell['D2'].SetBorder(bsBottom, blsDouble, $000000);

  Sheet.Cell['C3'].Formula := '=SUM(B1:B3)';

  Sheet.Cell['D3'].FontBold := True;
  Sheet.Cell['D3'].ClearFill;

  Sheet.Cell['C4'].Formula := '="a"&"b"';

  Sheet.Cell['D4'].Value := 45000;
  Sheet.Cell['D4'].FillColor := $00FF00;
  Sheet.Cell['D4'].NumberFormat := 'yyyy-mm-dd';

end;
