// Paired data, regression and matrix functions.
//
// Paired functions (CORREL, SLOPE, ...) read two blocks of the same number of cells position by
// position and use the positions where both cells hold numbers; an error value in either block
// is the result. Regression (LINEST, LOGEST, TREND, GROWTH) and matrix functions (MMULT,
// MDETERM, MINVERSE) need numbers in every cell: an error value is the result, any other value
// that is no number gives "#VALUE!". Work that grows with the cube of a size is refused
// ("#NUM!") beyond MaxMatrixWork operations, before it starts.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

namespace {

constexpr int64_t MaxMatrixCells = int64_t{1} << 22;
constexpr double MaxMatrixWork = 1e9;

int32_t RowsOf(const TFormulaArg& A) { return A.IsRange ? A.RowCount : 1; }
int32_t ColsOf(const TFormulaArg& A) { return A.IsRange ? A.ColCount : 1; }

// ---- paired data ----

struct TPairs {
  std::vector<double> A, B;
};

// The numbers at the same positions of two blocks. "#N/A" when the blocks differ in size; the
// first error value of either block is passed on.
std::optional<TCellValue> CollectPairs(const TFormulaArg& AFirst, const TFormulaArg& ASecond, TPairs& APairs) {
  if (AFirst.IsLambda || ASecond.IsLambda) return ErrorValue(ceValue);
  const int64_t n = static_cast<int64_t>(RowsOf(AFirst)) * ColsOf(AFirst);
  if (n != static_cast<int64_t>(RowsOf(ASecond)) * ColsOf(ASecond)) return ErrorValue(ceNA);
  if (n > MaxMatrixCells) return ErrorValue(ceNum);
  std::vector<TCellValue> first(static_cast<std::size_t>(n)), second(static_cast<std::size_t>(n));
  auto read = [](const TFormulaArg& AArg, std::vector<TCellValue>& AOut) {
    if (!AArg.IsRange) {
      AOut[0] = AArg.Scalar;
      return;
    }
    const auto cols = static_cast<std::size_t>(AArg.ColCount);
    ForEachNonEmpty(AArg, [&](int32_t ARow, int32_t ACol, const TCellValue& AValue) {
      AOut[static_cast<std::size_t>(ARow) * cols + static_cast<std::size_t>(ACol)] = AValue;
      return true;
    });
  };
  read(AFirst, first);
  read(ASecond, second);
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i].Kind == cvkError) return first[i];
    if (second[i].Kind == cvkError) return second[i];
    if (first[i].Kind == cvkNumber && second[i].Kind == cvkNumber) {
      APairs.A.push_back(first[i].Number);
      APairs.B.push_back(second[i].Number);
    }
  }
  return std::nullopt;
}

// Sums of the deviations from the means.
struct TPairMoments {
  double N = 0, MeanA = 0, MeanB = 0, Saa = 0, Sbb = 0, Sab = 0;
};

TPairMoments Moments(const TPairs& APairs) {
  TPairMoments m;
  m.N = static_cast<double>(APairs.A.size());
  if (APairs.A.empty()) return m;
  for (std::size_t i = 0; i < APairs.A.size(); ++i) {
    m.MeanA += APairs.A[i];
    m.MeanB += APairs.B[i];
  }
  m.MeanA /= m.N;
  m.MeanB /= m.N;
  for (std::size_t i = 0; i < APairs.A.size(); ++i) {
    const double da = APairs.A[i] - m.MeanA, db = APairs.B[i] - m.MeanB;
    m.Saa += da * da;
    m.Sbb += db * db;
    m.Sab += da * db;
  }
  return m;
}

enum TPairedKind : uint8_t { pkCorrel, pkRsq, pkSlope, pkIntercept, pkSteyx, pkCovarP, pkCovarS };

// Every function of this kind takes (known y or first array, known x or second array).
template <TPairedKind Kind>
TCellValue Paired(const TFunctionCall& C) {
  TPairs pairs;
  if (auto error = CollectPairs(C.Arg(0), C.Arg(1), pairs)) return *error;
  // A is the first argument (y), B the second (x).
  const TPairMoments m = Moments(pairs);
  switch (Kind) {
    case pkCorrel:
    case pkRsq: {
      if (m.N < 2 || m.Saa <= 0 || m.Sbb <= 0) return ErrorValue(ceDiv0);
      const double r = m.Sab / std::sqrt(m.Saa * m.Sbb);
      return NumberValue(Kind == pkRsq ? r * r : r);
    }
    case pkSlope:
    case pkIntercept: {
      if (m.N < 1 || m.Sbb <= 0) return ErrorValue(ceDiv0);
      const double slope = m.Sab / m.Sbb;
      return NumberValue(Kind == pkSlope ? slope : m.MeanA - slope * m.MeanB);
    }
    case pkSteyx: {
      if (m.N < 3 || m.Sbb <= 0) return ErrorValue(ceDiv0);
      return NumberValue(std::sqrt(std::max(0.0, m.Saa - m.Sab * m.Sab / m.Sbb) / (m.N - 2)));
    }
    case pkCovarP: return m.N < 1 ? ErrorValue(ceDiv0) : NumberValue(m.Sab / m.N);
    default: return m.N < 2 ? ErrorValue(ceDiv0) : NumberValue(m.Sab / (m.N - 1));
  }
}

// FORECAST(x, known y, known x): the straight line's value at x.
TCellValue Forecast(const TFunctionCall& C) {
  TPairs pairs;
  if (auto error = CollectPairs(C.Arg(1), C.Arg(2), pairs)) return *error;
  const TPairMoments m = Moments(pairs);
  if (m.N < 1 || m.Sbb <= 0) return ErrorValue(ceDiv0);
  const double slope = m.Sab / m.Sbb;
  return NumberValue(m.MeanA + slope * (C.Number(0) - m.MeanB));
}

// ---- matrices ----

struct TMatrix {
  int32_t Rows = 0, Cols = 0;
  std::vector<double> Cells;  // row by row
  double& At(int32_t R, int32_t C) {
    return Cells[static_cast<std::size_t>(R) * static_cast<std::size_t>(Cols) + static_cast<std::size_t>(C)];
  }
  double At(int32_t R, int32_t C) const {
    return Cells[static_cast<std::size_t>(R) * static_cast<std::size_t>(Cols) + static_cast<std::size_t>(C)];
  }
};

// The argument's cells as numbers. AError gets the first error value; ANonNumber is set when a
// cell holds anything else that is no number (an empty cell, a text, a logical value).
bool ReadMatrix(const TFormulaArg& AArg, TMatrix& AMatrix, std::optional<TCellValue>& AError, bool& ANonNumber) {
  if (AArg.IsLambda) {
    ANonNumber = true;
    return false;
  }
  AMatrix.Rows = RowsOf(AArg);
  AMatrix.Cols = ColsOf(AArg);
  const int64_t n = static_cast<int64_t>(AMatrix.Rows) * AMatrix.Cols;
  if (n > MaxMatrixCells || n == 0) return false;
  AMatrix.Cells.assign(static_cast<std::size_t>(n), 0.0);
  std::vector<bool> seen(static_cast<std::size_t>(n), false);
  auto visit = [&](int32_t ARow, int32_t ACol, const TCellValue& AValue) {
    const std::size_t i =
        static_cast<std::size_t>(ARow) * static_cast<std::size_t>(AMatrix.Cols) + static_cast<std::size_t>(ACol);
    if (AValue.Kind == cvkNumber) {
      AMatrix.Cells[i] = AValue.Number;
      seen[i] = true;
    } else if (AValue.Kind == cvkError) {
      if (!AError) AError = AValue;
    }
    return true;
  };
  if (AArg.IsRange) ForEachNonEmpty(AArg, visit);
  else visit(0, 0, AArg.Scalar);
  ANonNumber = ANonNumber || std::find(seen.begin(), seen.end(), false) != seen.end();
  return true;
}

// Reads the matrices of the arguments AFirst .. ALast; errors before non-numbers.
std::optional<TCellValue> ReadMatrices(const TFunctionCall& C, std::span<TMatrix> AMatrices) {
  std::optional<TCellValue> error;
  bool nonNumber = false, tooLarge = false;
  for (std::size_t i = 0; i < AMatrices.size(); ++i)
    if (!ReadMatrix(C.Arg(static_cast<int32_t>(i)), AMatrices[i], error, nonNumber)) tooLarge = true;
  if (error) return error;
  if (nonNumber) return ErrorValue(ceValue);
  if (tooLarge) return ErrorValue(ceNum);
  return std::nullopt;
}

// A block of numbers; "#NUM!" as a whole when one is not finite.
TFormulaArg NumberBlock(const TMatrix& AMatrix) {
  std::vector<TCellValue> cells;
  cells.reserve(AMatrix.Cells.size());
  for (double x : AMatrix.Cells) {
    if (!std::isfinite(x)) return ErrorArg(ceNum);
    cells.push_back(NumberValue(x));
  }
  return TFormulaArg::FromRange(std::move(cells), AMatrix.Rows, AMatrix.Cols);
}

TFormulaArg MUnit(const TFunctionCall& C) {
  const int64_t n = C.Integer(0, 0);
  if (n < 1) return ErrorArg(ceValue);
  if (n > MaxColumns || n * n > MaxMatrixCells) return ErrorArg(ceNum);
  TMatrix m;
  m.Rows = m.Cols = static_cast<int32_t>(n);
  m.Cells.assign(static_cast<std::size_t>(n * n), 0.0);
  for (int32_t i = 0; i < m.Rows; ++i) m.At(i, i) = 1.0;
  return NumberBlock(m);
}

TFormulaArg MMult(const TFunctionCall& C) {
  TMatrix m[2];
  if (auto error = ReadMatrices(C, m)) return ErrorArg(*error);
  const TMatrix &a = m[0], &b = m[1];
  if (a.Cols != b.Rows) return ErrorArg(ceValue);
  if (static_cast<int64_t>(a.Rows) * b.Cols > MaxMatrixCells ||
      static_cast<double>(a.Rows) * a.Cols * b.Cols > MaxMatrixWork)
    return ErrorArg(ceNum);
  TMatrix product;
  product.Rows = a.Rows;
  product.Cols = b.Cols;
  product.Cells.assign(static_cast<std::size_t>(a.Rows) * static_cast<std::size_t>(b.Cols), 0.0);
  for (int32_t i = 0; i < a.Rows; ++i)
    for (int32_t k = 0; k < a.Cols; ++k) {
      const double x = a.At(i, k);
      for (int32_t j = 0; j < b.Cols; ++j) product.At(i, j) += x * b.At(k, j);
    }
  return NumberBlock(product);
}

// LU decomposition with partial pivoting, in place. False when a pivot is 0 (or negligible
// against the largest entry): the matrix is singular. ASign gets the sign of the permutation.
bool Decompose(TMatrix& AMatrix, std::vector<int32_t>& APermutation, double& ASign) {
  const int32_t n = AMatrix.Rows;
  double largest = 0.0;
  for (double x : AMatrix.Cells) largest = std::max(largest, std::fabs(x));
  APermutation.resize(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) APermutation[static_cast<std::size_t>(i)] = i;
  ASign = 1.0;
  bool regular = largest > 0.0;
  for (int32_t k = 0; k < n; ++k) {
    int32_t pivot = k;
    for (int32_t i = k + 1; i < n; ++i)
      if (std::fabs(AMatrix.At(i, k)) > std::fabs(AMatrix.At(pivot, k))) pivot = i;
    if (pivot != k) {
      for (int32_t j = 0; j < n; ++j) std::swap(AMatrix.At(k, j), AMatrix.At(pivot, j));
      std::swap(APermutation[static_cast<std::size_t>(k)], APermutation[static_cast<std::size_t>(pivot)]);
      ASign = -ASign;
    }
    const double p = AMatrix.At(k, k);
    if (std::fabs(p) <= largest * 1e-15) {
      regular = false;
      if (p == 0.0) continue;
    }
    for (int32_t i = k + 1; i < n; ++i) {
      const double f = AMatrix.At(i, k) / p;
      AMatrix.At(i, k) = f;
      if (f != 0.0)
        for (int32_t j = k + 1; j < n; ++j) AMatrix.At(i, j) -= f * AMatrix.At(k, j);
    }
  }
  return regular;
}

bool SquareWithinLimits(const TMatrix& AMatrix) {
  const double n = AMatrix.Rows;
  return n * n * n <= MaxMatrixWork;
}

TCellValue MDeterm(const TFunctionCall& C) {
  TMatrix m[1];
  if (auto error = ReadMatrices(C, m)) return *error;
  TMatrix& a = m[0];
  if (a.Rows != a.Cols) return ErrorValue(ceValue);
  if (!SquareWithinLimits(a)) return ErrorValue(ceNum);
  std::vector<int32_t> permutation;
  double sign = 1.0;
  Decompose(a, permutation, sign);
  double det = sign;
  for (int32_t i = 0; i < a.Rows; ++i) det *= a.At(i, i);
  return NumberValue(det);
}

TFormulaArg MInverse(const TFunctionCall& C) {
  TMatrix m[1];
  if (auto error = ReadMatrices(C, m)) return ErrorArg(*error);
  TMatrix& a = m[0];
  if (a.Rows != a.Cols) return ErrorArg(ceValue);
  if (!SquareWithinLimits(a)) return ErrorArg(ceNum);
  std::vector<int32_t> permutation;
  double sign = 1.0;
  if (!Decompose(a, permutation, sign)) return ErrorArg(ceNum);
  const int32_t n = a.Rows;
  TMatrix inverse;
  inverse.Rows = inverse.Cols = n;
  inverse.Cells.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
  std::vector<double> column(static_cast<std::size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    // Solve L U x = P e_j.
    for (int32_t i = 0; i < n; ++i)
      column[static_cast<std::size_t>(i)] = permutation[static_cast<std::size_t>(i)] == j ? 1.0 : 0.0;
    for (int32_t i = 0; i < n; ++i)
      for (int32_t k = 0; k < i; ++k)
        column[static_cast<std::size_t>(i)] -= a.At(i, k) * column[static_cast<std::size_t>(k)];
    for (int32_t i = n - 1; i >= 0; --i) {
      for (int32_t k = i + 1; k < n; ++k)
        column[static_cast<std::size_t>(i)] -= a.At(i, k) * column[static_cast<std::size_t>(k)];
      column[static_cast<std::size_t>(i)] /= a.At(i, i);
    }
    for (int32_t i = 0; i < n; ++i) inverse.At(i, j) = column[static_cast<std::size_t>(i)];
  }
  return NumberBlock(inverse);
}

// ---- least squares ----

// The observations of a regression: Y (n values) and the k explanatory variables X (n x k).
struct TRegressionData {
  int32_t N = 0, K = 0;
  std::vector<double> Y;
  std::vector<double> X;  // observation by observation: X[i * K + j]
  int Orientation = 0;    // 0: observations are rows (Y a column), 1: columns (Y a row), 2: cells
  double XAt(int32_t I, int32_t J) const {
    return X[static_cast<std::size_t>(I) * static_cast<std::size_t>(K) + static_cast<std::size_t>(J)];
  }
};

// The fitted model: Coef[j] for variable j, and the constant.
struct TRegressionFit {
  std::vector<double> Coef;
  std::vector<double> CoefSe;
  std::vector<bool> Dropped;
  double Constant = 0.0, ConstantSe = 0.0;
  double R2 = 0.0, SeY = 0.0, F = 0.0, Df = 0.0, SsReg = 0.0, SsResid = 0.0;
  int32_t Rank = 0;
};

// The design of a regression from (known y, [known x]); ALog takes logarithms of y.
std::optional<TCellValue> ReadRegression(const TFunctionCall& C, bool ALog, TRegressionData& AData) {
  TMatrix y, x;
  std::optional<TCellValue> error;
  bool nonNumber = false;
  const bool hasX = !OmittedArg(C, 1);
  bool fits = ReadMatrix(C.Arg(0), y, error, nonNumber);
  if (hasX) fits = ReadMatrix(C.Arg(1), x, error, nonNumber) && fits;
  if (error) return error;
  if (nonNumber) return ErrorValue(ceValue);
  if (!fits) return ErrorValue(ceNum);
  if (!hasX) {
    x.Rows = y.Rows;
    x.Cols = y.Cols;
    x.Cells.resize(y.Cells.size());
    for (std::size_t i = 0; i < x.Cells.size(); ++i) x.Cells[i] = static_cast<double>(i + 1);
  }
  if (y.Cols == 1 && x.Rows == y.Rows) {
    AData.Orientation = 0;
    AData.N = y.Rows;
    AData.K = x.Cols;
    AData.X = x.Cells;
  } else if (y.Rows == 1 && x.Cols == y.Cols) {
    AData.Orientation = 1;
    AData.N = y.Cols;
    AData.K = x.Rows;
    AData.X.resize(x.Cells.size());
    for (int32_t i = 0; i < AData.N; ++i)
      for (int32_t j = 0; j < AData.K; ++j)
        AData.X[static_cast<std::size_t>(i) * static_cast<std::size_t>(AData.K) + static_cast<std::size_t>(j)] =
            x.At(j, i);
  } else if (x.Rows == y.Rows && x.Cols == y.Cols) {
    AData.Orientation = 2;
    AData.N = static_cast<int32_t>(y.Cells.size());
    AData.K = 1;
    AData.X = x.Cells;
  } else {
    return ErrorValue(ceRef);
  }
  if (static_cast<double>(AData.N) * AData.K * AData.K > MaxMatrixWork) return ErrorValue(ceNum);
  AData.Y = y.Cells;
  if (ALog)
    for (double& v : AData.Y) {
      if (v <= 0.0) return ErrorValue(ceNum);
      v = std::log(v);
    }
  return std::nullopt;
}

// Least squares by Gram-Schmidt orthogonalisation (done twice for accuracy). A variable that
// is (nearly) a combination of the ones before it is left out: its coefficient and its standard
// error are 0, and the degrees of freedom do not count it.
TRegressionFit Fit(const TRegressionData& AData, bool AConstant) {
  const int32_t n = AData.N, k = AData.K;
  const auto nn = static_cast<std::size_t>(n);
  TRegressionFit fit;
  fit.Coef.assign(static_cast<std::size_t>(k), 0.0);
  fit.CoefSe.assign(static_cast<std::size_t>(k), 0.0);
  fit.Dropped.assign(static_cast<std::size_t>(k), true);
  double meanY = 0.0;
  std::vector<double> meanX(static_cast<std::size_t>(k), 0.0);
  if (AConstant && n > 0) {
    for (int32_t i = 0; i < n; ++i) {
      meanY += AData.Y[static_cast<std::size_t>(i)];
      for (int32_t j = 0; j < k; ++j) meanX[static_cast<std::size_t>(j)] += AData.XAt(i, j);
    }
    meanY /= n;
    for (double& m : meanX) m /= n;
  }
  std::vector<std::vector<double>> q;  // orthonormal columns of the kept variables
  std::vector<int32_t> kept;
  std::vector<std::vector<double>> r;  // r[a][b]: upper triangle, a <= b, over kept positions
  for (int32_t j = 0; j < k; ++j) {
    std::vector<double> v(nn);
    for (int32_t i = 0; i < n; ++i)
      v[static_cast<std::size_t>(i)] = AData.XAt(i, j) - meanX[static_cast<std::size_t>(j)];
    double norm0 = 0.0;
    for (double e : v) norm0 += e * e;
    norm0 = std::sqrt(norm0);
    std::vector<double> coeffs(q.size(), 0.0);
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t a = 0; a < q.size(); ++a) {
        double d = 0.0;
        for (std::size_t i = 0; i < nn; ++i) d += q[a][i] * v[i];
        for (std::size_t i = 0; i < nn; ++i) v[i] -= d * q[a][i];
        coeffs[a] += d;
      }
    double norm = 0.0;
    for (double e : v) norm += e * e;
    norm = std::sqrt(norm);
    if (norm0 == 0.0 || norm <= norm0 * 1e-12) continue;
    for (double& e : v) e /= norm;
    q.push_back(std::move(v));
    coeffs.push_back(norm);
    for (std::size_t a = 0; a < r.size(); ++a) r[a].push_back(coeffs[a]);
    r.emplace_back(kept.size() + 1, 0.0);
    r.back().back() = norm;
    kept.push_back(j);
    fit.Dropped[static_cast<std::size_t>(j)] = false;
  }
  const std::size_t p = kept.size();
  fit.Rank = static_cast<int32_t>(p);
  // Coefficients: R c = Q' (y - mean).
  std::vector<double> qty(p, 0.0);
  for (std::size_t a = 0; a < p; ++a)
    for (int32_t i = 0; i < n; ++i)
      qty[a] += q[a][static_cast<std::size_t>(i)] * (AData.Y[static_cast<std::size_t>(i)] - meanY);
  std::vector<double> c(p, 0.0);
  for (std::size_t a = p; a-- > 0;) {
    double s = qty[a];
    for (std::size_t b = a + 1; b < p; ++b) s -= r[a][b] * c[b];
    c[a] = s / r[a][a];
  }
  for (std::size_t a = 0; a < p; ++a) fit.Coef[static_cast<std::size_t>(kept[a])] = c[a];
  fit.Constant = meanY;
  for (int32_t j = 0; j < k; ++j)
    fit.Constant -= fit.Coef[static_cast<std::size_t>(j)] * meanX[static_cast<std::size_t>(j)];
  // Sums of squares.
  double ssTotal = 0.0, ssResid = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    double predicted = AConstant ? fit.Constant : 0.0;
    for (int32_t j = 0; j < k; ++j) predicted += fit.Coef[static_cast<std::size_t>(j)] * AData.XAt(i, j);
    const double y = AData.Y[static_cast<std::size_t>(i)];
    ssResid += (y - predicted) * (y - predicted);
    ssTotal += (y - meanY) * (y - meanY);  // meanY is 0 without a constant
  }
  fit.SsResid = ssResid;
  fit.SsReg = ssTotal - ssResid;
  fit.Df = static_cast<double>(n) - static_cast<double>(p) - (AConstant ? 1.0 : 0.0);
  fit.R2 = ssTotal > 0.0 ? fit.SsReg / ssTotal : NAN;
  const double sigma2 = fit.Df > 0.0 ? ssResid / fit.Df : NAN;
  fit.SeY = std::sqrt(sigma2);
  fit.F = p > 0 ? (fit.SsReg / static_cast<double>(p)) / sigma2 : NAN;
  // Standard errors: sigma^2 times the diagonal of (R'R)^-1 = R^-1 R^-T.
  std::vector<std::vector<double>> rinv(p, std::vector<double>(p, 0.0));
  for (std::size_t col = 0; col < p; ++col)
    for (std::size_t a = col + 1; a-- > 0;) {
      double s = a == col ? 1.0 : 0.0;
      for (std::size_t b = a + 1; b <= col; ++b) s -= r[a][b] * rinv[b][col];
      rinv[a][col] = s / r[a][a];
    }
  for (std::size_t a = 0; a < p; ++a) {
    double d = 0.0;
    for (std::size_t b = a; b < p; ++b) d += rinv[a][b] * rinv[a][b];
    fit.CoefSe[static_cast<std::size_t>(kept[a])] = std::sqrt(sigma2 * d);
  }
  if (AConstant) {
    // Var(b) = sigma^2 (1/n + m' (Xc'Xc)^-1 m) with m the means of the kept variables.
    std::vector<double> w(p, 0.0);  // R^-T m
    for (std::size_t a = 0; a < p; ++a)
      for (std::size_t b = 0; b <= a; ++b) w[a] += rinv[b][a] * meanX[static_cast<std::size_t>(kept[b])];
    double quad = 0.0;
    for (double e : w) quad += e * e;
    fit.ConstantSe = std::sqrt(sigma2 * (1.0 / n + quad));
  }
  return fit;
}

bool FlagOr(const TFunctionCall& C, int32_t AIndex, bool ADefault) {
  if (OmittedArg(C, AIndex)) return ADefault;
  return C.HasNumber(AIndex) ? C.Number(AIndex) != 0.0 : ADefault;
}

// LINEST and LOGEST(known y, [known x], [const], [stats]).
template <bool Log>
TFormulaArg Estimate(const TFunctionCall& C) {
  TRegressionData data;
  if (auto error = ReadRegression(C, Log, data)) return ErrorArg(*error);
  const bool constant = FlagOr(C, 2, true), stats = FlagOr(C, 3, false);
  const TRegressionFit fit = Fit(data, constant);
  const int32_t cols = data.K + 1, rows = stats ? 5 : 1;
  if (cols > MaxColumns) return ErrorArg(ceNum);
  std::vector<TCellValue> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), ErrorValue(ceNA));
  auto at = [&](int32_t ARow, int32_t ACol) -> TCellValue& {
    return cells[static_cast<std::size_t>(ARow) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(ACol)];
  };
  auto shown = [](double AValue) { return Log ? std::exp(AValue) : AValue; };
  // Coefficients last variable first, then the constant.
  for (int32_t j = 0; j < data.K; ++j) {
    at(0, data.K - 1 - j) = FiniteOrNum(shown(fit.Coef[static_cast<std::size_t>(j)]));
    if (stats)
      at(1, data.K - 1 - j) = fit.Dropped[static_cast<std::size_t>(j)]
                                  ? NumberValue(0.0)
                                  : FiniteOrNum(fit.CoefSe[static_cast<std::size_t>(j)]);
  }
  at(0, data.K) = FiniteOrNum(shown(constant ? fit.Constant : 0.0));
  if (stats) {
    at(1, data.K) = constant ? FiniteOrNum(fit.ConstantSe) : ErrorValue(ceNA);
    at(2, 0) = FiniteOrNum(fit.R2);
    at(2, 1) = FiniteOrNum(fit.SeY);
    at(3, 0) = FiniteOrNum(fit.F);
    at(3, 1) = FiniteOrNum(fit.Df);
    at(4, 0) = FiniteOrNum(fit.SsReg);
    at(4, 1) = FiniteOrNum(fit.SsResid);
  }
  return TFormulaArg::FromRange(std::move(cells), rows, cols);
}

// TREND and GROWTH(known y, [known x], [new x], [const]).
template <bool Log>
TFormulaArg Predict(const TFunctionCall& C) {
  TRegressionData data;
  if (auto error = ReadRegression(C, Log, data)) return ErrorArg(*error);
  const bool constant = FlagOr(C, 3, true);
  TMatrix fresh;
  if (!OmittedArg(C, 2)) {
    std::optional<TCellValue> error;
    bool nonNumber = false;
    const bool fits = ReadMatrix(C.Arg(2), fresh, error, nonNumber);
    if (error) return ErrorArg(*error);
    if (nonNumber) return ErrorArg(ceValue);
    if (!fits) return ErrorArg(ceNum);
  } else if (OmittedArg(C, 1)) {  // the default known x: 1, 2, 3, ... in the shape of y
    TMatrix y;
    std::optional<TCellValue> error;
    bool nonNumber = false;
    ReadMatrix(C.Arg(0), y, error, nonNumber);
    fresh.Rows = y.Rows;
    fresh.Cols = y.Cols;
    fresh.Cells.resize(y.Cells.size());
    for (std::size_t i = 0; i < fresh.Cells.size(); ++i) fresh.Cells[i] = static_cast<double>(i + 1);
  } else {
    std::optional<TCellValue> error;
    bool nonNumber = false;
    ReadMatrix(C.Arg(1), fresh, error, nonNumber);
  }
  const TRegressionFit fit = Fit(data, constant);
  // The new observations: every cell with one variable; else rows (or columns) of K values.
  int32_t count = 0, outRows = 0, outCols = 0;
  bool byRows = true;
  if (data.K == 1) {
    count = fresh.Rows * fresh.Cols;
    outRows = fresh.Rows;
    outCols = fresh.Cols;
  } else if (data.Orientation == 0 && fresh.Cols == data.K) {
    count = outRows = fresh.Rows;
    outCols = 1;
  } else if (data.Orientation == 1 && fresh.Rows == data.K) {
    count = outCols = fresh.Cols;
    outRows = 1;
    byRows = false;
  } else {
    return ErrorArg(ceRef);
  }
  std::vector<TCellValue> cells;
  cells.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    double value = constant ? fit.Constant : 0.0;
    for (int32_t j = 0; j < data.K; ++j) {
      const double x =
          data.K == 1 ? fresh.Cells[static_cast<std::size_t>(i)] : (byRows ? fresh.At(i, j) : fresh.At(j, i));
      value += fit.Coef[static_cast<std::size_t>(j)] * x;
    }
    cells.push_back(FiniteOrNum(Log ? std::exp(value) : value));
  }
  return TFormulaArg::FromRange(std::move(cells), outRows, outCols);
}

constexpr TFunctionSpec MatrixTable[] = {
    {u"CORREL", 2, 2, 0, fnfNone, Paired<pkCorrel>},
    {u"PEARSON", 2, 2, 0, fnfNone, Paired<pkCorrel>},
    {u"RSQ", 2, 2, 0, fnfNone, Paired<pkRsq>},
    {u"SLOPE", 2, 2, 0, fnfNone, Paired<pkSlope>},
    {u"INTERCEPT", 2, 2, 0, fnfNone, Paired<pkIntercept>},
    {u"STEYX", 2, 2, 0, fnfNone, Paired<pkSteyx>},
    {u"COVAR", 2, 2, 0, fnfNone, Paired<pkCovarP>},
    {u"COVARIANCE.P", 2, 2, 0, fnfNewer, Paired<pkCovarP>},
    {u"COVARIANCE.S", 2, 2, 0, fnfNewer, Paired<pkCovarS>},
    {u"FORECAST", 3, 3, NumArgs(0), fnfNone, Forecast},
    {u"FORECAST.LINEAR", 3, 3, NumArgs(0), fnfNewer, Forecast},
    {u"TREND", 1, 4, NumArgs(3), fnfNone, nullptr, Predict<false>},
    {u"GROWTH", 1, 4, NumArgs(3), fnfNone, nullptr, Predict<true>},
    {u"LINEST", 1, 4, NumArgs(2, 3), fnfNone, nullptr, Estimate<false>},
    {u"LOGEST", 1, 4, NumArgs(2, 3), fnfNone, nullptr, Estimate<true>},
    {u"MUNIT", 1, 1, NumArgs(0), fnfNewer, nullptr, MUnit},
    {u"MMULT", 2, 2, 0, fnfNone, nullptr, MMult},
    {u"MDETERM", 1, 1, 0, fnfNone, MDeterm},
    {u"MINVERSE", 1, 1, 0, fnfNone, nullptr, MInverse},
};

}  // namespace

std::span<const TFunctionSpec> MatrixFunctions() noexcept { return MatrixTable; }

}  // namespace Quadrivon::Builtins
