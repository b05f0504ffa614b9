#pragma once
// Lines and caret positions of a rich-text document: breaking at line feeds and, with wrapping,
// at a width; line metrics from the fonts of the runs; and the geometric questions an editor
// asks (where a position is drawn, which position lies under a point, where the caret goes).
//
// The layout neither draws nor measures: the host hands it measuring callbacks and, for
// right-to-left and mixed text, a shaper. Coordinates are pixels of the host, x to the right and
// y downwards from the top-left of the text. Every query reads the state of the last Rebuild.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.RichText.Document.hpp"

namespace Quadrivon {

using TTextMeasureProc = std::function<float(std::u16string_view AText, std::u16string_view AFontName, float ASize,
                                             bool ABold, bool AItalic)>;
using TTextLineHeightProc = std::function<float(std::u16string_view AFontName, float ASize, bool ABold, bool AItalic)>;
using TTextAscentProc = std::function<float(std::u16string_view AFontName, float ASize, bool ABold, bool AItalic)>;
// Optional companion of the width callback: fills AWidths with the width of every prefix of AText
// (AWidths[i]: the first i + 1 code units), each equal to what the width callback gives for that
// prefix. With it a run is measured in one pass instead of once per character.
using TTextPrefixMeasureProc = std::function<void(std::u16string_view AText, std::u16string_view AFontName, float ASize,
                                                  bool ABold, bool AItalic, std::vector<float>& AWidths)>;

struct TRichTextShaperFont {
  std::u16string Name;
  float Size = 11;  // points
  bool Bold = false;
  bool Italic = false;
  bool BaseRTL = false;  // the paragraph direction is right-to-left
};

struct TRichTextCluster {
  int32_t CharStart = 0;  // relative to the shaped text from the shaper; absolute once placed
  int32_t CharEnd = 0;
  float VisualX = 0;  // from the shaper: visual sort key in its paragraph; once placed: left edge
  float VisualXEnd = 0;
  float Width = 0;
  bool RTL = false;
  bool LineBreakOpportunity = false;
  bool IsWordStart = false;
  int32_t Line = 0;
  float Top = 0;
};

class IRichTextShaper {
 public:
  virtual ~IRichTextShaper() = default;
  // AText is one paragraph. The clusters of all of it, in any order; false when the text cannot
  // be shaped (the layout then places characters one by one).
  virtual bool Shape(std::u16string_view AText, const TRichTextShaperFont& AFont,
                     std::vector<TRichTextCluster>& AClusters) = 0;
};

struct TRichTextGlyphPos {
  int32_t Index = 0;
  float X = 0;
  float Y = 0;
  int32_t Line = 0;
};

struct TRichTextLineInfo {
  int32_t StartIndex = 0;
  int32_t EndIndex = 0;  // exclusive; a line feed that ends the line is not part of it
  float Width = 0;
  float Top = 0;
  float Height = 0;
  float Ascent = 0;
};

// Raised by Rebuild without a width callback.
class ERichTextLayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TRichTextLayout : public TObject {
 public:
  explicit TRichTextLayout(TRichTextDocument* ADoc) : FDoc(ADoc) {}

  void SetMeasure(TTextMeasureProc AProc) { FMeasure = std::move(AProc); }
  void SetPrefixMeasure(TTextPrefixMeasureProc AProc) { FPrefixMeasure = std::move(AProc); }
  void SetLineHeightMeasure(TTextLineHeightProc AProc) { FLineHeightMeasure = std::move(AProc); }
  void SetAscentMeasure(TTextAscentProc AProc) { FAscentMeasure = std::move(AProc); }
  void SetShaper(std::shared_ptr<IRichTextShaper> AShaper) { FShaper = std::move(AShaper); }
  void SetWrap(bool AWrap, float AWrapWidth) noexcept {
    FWrap = AWrap;
    FWrapWidth = AWrapWidth;
  }
  void SetRTL(bool ARTL) noexcept { FRTL = ARTL; }
  void SetUniformFont(bool AEnabled) noexcept { FUniformFont = AEnabled; }

  void Rebuild();

  float TotalWidth() const noexcept { return FTotalWidth; }
  float TotalHeight() const noexcept { return FTotalHeight; }
  int32_t LineCount() const noexcept { return static_cast<int32_t>(FLines.size()); }
  const std::vector<TRichTextLineInfo>& Lines() const noexcept { return FLines; }
  const std::vector<TRichTextGlyphPos>& Positions() const noexcept { return FPositions; }
  const std::vector<TRichTextCluster>& Clusters() const noexcept { return FClusters; }
  bool UsesShaper() const noexcept { return FUsesShaper; }
  float LineHeight() const noexcept { return FLineHeight; }
  bool CaretTrailing() const noexcept { return FCaretTrailing; }
  float ScrollX() const noexcept { return FScrollX; }
  float ScrollY() const noexcept { return FScrollY; }

  int32_t LineOfIndex(int32_t AIndex) const noexcept;
  int32_t IndexAtLineCol(int32_t ALine, int32_t AOffsetInLine) const noexcept;
  float XOfIndex(int32_t AIndex) const noexcept;
  float YOfIndex(int32_t AIndex) const noexcept;
  float CaretX() const noexcept;
  float CaretY() const noexcept;

  // View coordinates (text coordinates minus the scroll offsets).
  int32_t HitTest(float AX, float AY);
  int32_t HitTest(float AX) { return HitTest(AX, CaretY()); }
  int32_t HitTestChar(float AX, float AY);

  int32_t MoveVertically(int32_t AFromIndex, int32_t ADeltaLines);
  int32_t MoveVisually(int32_t AFromIndex, int32_t ADelta);
  int32_t MoveLogically(int32_t AFromIndex, int32_t ADelta);
  bool WordBoundsAt(int32_t AIndex, int32_t& AStart, int32_t& AEnd) const;
  int32_t MoveWordLeft(int32_t AFromIndex);
  int32_t MoveWordRight(int32_t AFromIndex);

  void ResetScroll() noexcept {
    FScrollX = 0;
    FScrollY = 0;
  }
  void EnsureCaretVisible(float AViewWidth, float AViewHeight);

 private:
  struct TLineBuilder;
  struct TVisStop {
    int32_t Index;
    bool Trailing;
    float X;
    int32_t Line;
  };

  TCellFontInfo ResolvedFont(const TCellFontInfo& AFont) const;
  float LineHeightForFont(const TCellFontInfo& AFont) const;
  float AscentForFont(const TCellFontInfo& AFont) const;
  float DefaultLineHeight() const;
  float WrapLimit() const noexcept;

  void RebuildPerCharacter();
  void MeasureRun(const TRichTextRun& ARun, const TCellFontInfo& AFont, TLineBuilder& ABuilder);
  void WrapBefore(TLineBuilder& ABuilder, const TCellFontInfo& AFont);
  bool RebuildShaped();
  bool ShapeParagraph(const TRichTextShaperFont& AFont, int32_t AStart, int32_t AEnd, TLineBuilder& ABuilder);
  void PlaceShapedLine(std::vector<TRichTextCluster>& AClusters, size_t AFirst, size_t AEnd, TLineBuilder& ABuilder);
  void FinishLine(int32_t AStart, int32_t AEnd, float AWidth, float ATop, float AHeight);
  void RecalcLineMetrics();
  void SyncPositionsFromLines();
  void MirrorPositions();

  int32_t TextLength() const noexcept { return static_cast<int32_t>(FText.size()); }
  int32_t ClusterOfChar(int32_t AChar) const noexcept;
  float CharEdge(int32_t AChar, bool ATrailing) const noexcept;
  float VisualXOf(int32_t AIndex, bool ATrailing) const noexcept;
  float CaretTextX() const noexcept;
  int32_t LineAtY(float AY) const noexcept;
  int32_t HitTestShaped(int32_t ALine, float AX);
  int32_t HitCharShaped(int32_t ALine, float AX) const;
  std::vector<TVisStop> LineStops(int32_t ALine) const;
  bool PickStop(const std::vector<TVisStop>& AStops, bool ARight, float AFromX, TVisStop& AStop) const;
  bool IsWordChar(char16_t AChar) const noexcept;

  TRichTextDocument* FDoc;
  TTextMeasureProc FMeasure;
  TTextPrefixMeasureProc FPrefixMeasure;
  TTextLineHeightProc FLineHeightMeasure;
  TTextAscentProc FAscentMeasure;
  std::shared_ptr<IRichTextShaper> FShaper;
  std::vector<TRichTextGlyphPos> FPositions;
  std::vector<TRichTextLineInfo> FLines;
  std::vector<TRichTextCluster> FClusters;
  float FTotalWidth = 0;
  float FTotalHeight = 0;
  float FScrollX = 0;
  float FScrollY = 0;
  float FWrapWidth = 0;
  bool FWrap = false;
  float FLineHeight = 16;
  bool FRTL = false;
  bool FUsesShaper = false;
  bool FUniformFont = false;
  bool FCaretTrailing = true;

  // Derived by Rebuild: the plain text, the placed clusters of each line ([first, end) into
  // FClusters) and the placed cluster of each character (-1: none).
  std::u16string FText;
  std::vector<std::pair<int32_t, int32_t>> FLineClusters;
  std::vector<int32_t> FCharCluster;
};

}  // namespace Quadrivon
