{ Auto-generated Quadrivon Delphi for sheet "Fixture" }
{ Uses: Quadrivon.SheetAPI, Quadrivon.Worksheet, Quadrivon.CellFormat }
{ Call with: BuildXxx(ss.ActiveSheet); then ss.Recalculate; }
procedure Build_Fixture(Sheet: TWorksheet);
begin
  if Sheet = nil then
    Exit;
  Sheet.Name := 'Fixture';
  Sheet.RightToLeft := True;
  Sheet.Sizing.SetColWidthChars(2, 20);
  Sheet.Sizing.SetColWidthChars(3, 5.5);
  Sheet.Cell['A1'].Value := 'He said "hi" and ''yo'' \ back';

  Sheet.Cell['B1'].Value := 1e-07;

  Sheet.Cell['C1'].Value := True;

  Sheet.Cell['D1'].Value := 'styled';
  Sheet.Cell['D1'].FontName := 'Arial';
  Sheet.Cell['D1'].FontSize := 14;
  Sheet.Cell['D1'].FontBold := True;
  Sheet.Cell['D1'].FontItalic := True;
  Sheet.Cell['D1'].FontUnderline := True;
  Sheet.Cell['D1'].FontColor := $336699;
  Sheet.Cell['D1'].FillColor := $FFCC00;
  Sheet.Cell['D1'].HorizontalAlignment := haCenter;
  Sheet.Cell['D1'].VerticalAlignment := vaTop;
  Sheet.Cell['D1'].WrapText := True;
  Sheet.Cell['D1'].NumberFormat := '0.00%';
  Sheet.Cell['D1'].SetBorder(bsLeft, blsThin, $112233);
  Sheet.Cell['D1'].SetBorder(bsTop, blsThin, $112233);
  Sheet.Cell['D1'].SetBorder(bsRight, blsThin, $112233);
  Sheet.Cell['D1'].SetBorder(bsBottom, blsThin, $112233);

  Sheet.Cell['A2'].Value := 'tab'#9'here'#10'line two'#13#10'three';

  Sheet.Cell['B2'].Value := 1e+20;

  Sheet.Cell['C2'].Value := False;

  Sheet.Cell['D2'].Value := 2;
  Sheet.Cell['D2'].FontColorTheme(4, -0.25);
  Sheet.Cell['D2'].FillThemeColor(5, 0.4);
  Sheet.Cell['D2'].SetBorder(bsBottom, blsDouble, $000000);

  Sheet.Cell['A3'].Value := 'ctl'#1'A then '#31'g and '#2'f';

  Sheet.Cell['B3'].Value := 0.1;

  Sheet.Cell['C3'].Formula := '=SUM(B1:B3)';

  Sheet.Cell['D3'].FontBold := True;
  Sheet.Cell['D3'].ClearFill;

  Sheet.Cell['A4'].Value := 'Grüße € 😀';

  Sheet.Cell['B4'].Value := 0;

  Sheet.Cell['C4'].Formula := '="a"&"b"';

  Sheet.Cell['D4'].Value := 45000;
  Sheet.Cell['D4'].FillColor := $00FF00;
  Sheet.Cell['D4'].NumberFormat := 'yyyy-mm-dd';

  Sheet.Cell['A5'].Value := '';

  Sheet.Cell['B5'].Value := 3;


  Sheet.Cell['B6'].Value := 123456789012345;

  Sheet.Cell['B7'].Value := -1234.5;

  Sheet.Cell['B8'].Value := 0.333333333333333;

  Sheet.Cell['B10'].Value := 'merged';

  Sheet.Range('B10:C11').Merge;
end;
