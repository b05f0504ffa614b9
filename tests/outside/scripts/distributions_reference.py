#!/usr/bin/env python3
"""Accuracy of the probability distributions against mpmath and SciPy.

Writes several hundred distribution formulas (tails far out, small and large parameters, the
densities, the inverses), computes them with examples/formula_eval --precise (17 significant
digits, the double itself) and compares each with two independent references: the same quantity
computed by mpmath at 40 digits, and SciPy's scipy.special / scipy.stats value in double precision.
It prints the worst relative error per function against each reference and lists every result
that is further off than --tolerance from both references (or from mpmath where SciPy has no
value), and every error value where a number is due; it exits 1 when there is one. SciPy is
weaker than mpmath in some far tails; where it is, the mpmath value decides alone, since a case
fails only when it is beyond the tolerance against both.

    python3 tests/outside/scripts/distributions_reference.py [--eval build/examples/formula_eval/formula_eval]

Needs mpmath and SciPy (Debian: python3-mpmath, python3-scipy). Takes about five seconds.
"""

import argparse
import math
import subprocess
import sys

import mpmath as mp
import numpy as np
from scipy import special as sc
from scipy import stats as st

mp.mp.dps = 40
HALF = mp.mpf(1) / 2


def root(fn, lo, hi):
    """Root of a monotone fn in [lo, hi]: bisection (geometric while the bracket spans orders of
    magnitude) until the bracket is narrow, then the Illinois variant of regula falsi, which keeps
    the root bracketed and converges superlinearly."""
    lo, hi = mp.mpf(lo), mp.mpf(hi)
    flo, fhi = fn(lo), fn(hi)
    side = 0
    for _ in range(400):
        narrow = (lo > 0 and hi / lo < mp.mpf(1.01)) or (hi < 0 and lo / hi < mp.mpf(1.01))
        if not narrow or flo == fhi:
            mid = (lo + hi) / 2 if lo <= 0 or hi / lo < 4 else mp.sqrt(lo * hi)
        else:
            mid = (lo * fhi - hi * flo) / (fhi - flo)
        fmid = fn(mid)
        if fmid == 0:
            return mid
        if (fmid < 0) == (flo < 0):
            lo, flo = mid, fmid
            if narrow and side == -1:
                fhi /= 2
            side = -1
        else:
            hi, fhi = mid, fmid
            if narrow and side == 1:
                flo /= 2
            side = 1
        if hi - lo <= abs(mid) * mp.mpf(10) ** -25:
            break
    return (lo + hi) / 2


def t_cdf(t, n):
    tail = mp.betainc(mp.mpf(n) / 2, HALF, 0, n / (n + mp.mpf(t) ** 2), regularized=True) / 2
    return tail if t < 0 else 1 - tail


def t_upper(t, n):
    tail = mp.betainc(mp.mpf(n) / 2, HALF, 0, n / (n + mp.mpf(t) ** 2), regularized=True) / 2
    return tail if t >= 0 else 1 - tail


def f_cdf(x, a, b):
    return mp.betainc(mp.mpf(a) / 2, mp.mpf(b) / 2, 0, a * mp.mpf(x) / (a * mp.mpf(x) + b), regularized=True)


def f_upper(x, a, b):
    return mp.betainc(mp.mpf(b) / 2, mp.mpf(a) / 2, 0, b / (a * mp.mpf(x) + b), regularized=True)


def t_pdf(t, n):
    n, t = mp.mpf(n), mp.mpf(t)
    return mp.gamma((n + 1) / 2) / (mp.sqrt(n * mp.pi) * mp.gamma(n / 2)) * (1 + t * t / n) ** (-(n + 1) / 2)


def f_pdf(x, a, b):
    a, b, x = mp.mpf(a), mp.mpf(b), mp.mpf(x)
    return mp.sqrt((a * x) ** a * b ** b / (a * x + b) ** (a + b)) / (x * mp.beta(a / 2, b / 2))


def beta_pdf(x, a, b):
    return mp.mpf(x) ** (a - 1) * (1 - mp.mpf(x)) ** (b - 1) / mp.beta(a, b)


def gamma_pdf(x, a, scale=1):
    y = mp.mpf(x) / scale
    return y ** (a - 1) * mp.exp(-y) / (mp.gamma(a) * scale)


def t_inv(p, n):
    return root(lambda t: t_cdf(t, n) - p, -1e12, 1e12)


def cases():
    """(formula, function label, mpmath value, SciPy value or None)."""
    out = []

    def add(formula, reference, scipy_value=None):
        name = formula[:formula.index("(")]
        if formula.endswith(",TRUE)"):
            name += " cdf"
        elif formula.endswith(",FALSE)"):
            name += " pdf"
        out.append((formula, name, reference, None if scipy_value is None else float(scipy_value)))

    # normal family
    for z in [-38, -20, -8.3, -3, -1, -0.1, 1e-10, 0.5, 1.96, 5, 8.3]:
        add(f"NORM.S.DIST({z},TRUE)", mp.ncdf(z), sc.ndtr(z))
        add(f"NORM.S.DIST({z},FALSE)", mp.npdf(z), st.norm.pdf(z))
        add(f"PHI({z})", mp.npdf(z), st.norm.pdf(z))
        add(f"GAUSS({z})", mp.erf(z / mp.sqrt(2)) / 2, sc.erf(z / np.sqrt(2)) / 2)
    for p in [1e-300, 1e-100, 1e-20, 1e-10, 0.001, 0.02, 0.3, 0.7, 0.975, 0.99999]:
        z = root(lambda x, p=p: mp.ncdf(x) - p, -40, 10)
        add(f"NORM.S.INV({p})", z, sc.ndtri(p))
        add(f"NORM.INV({p},3,2)", 3 + 2 * z, 3 + 2 * sc.ndtri(p))
        add(f"LOGNORM.INV({p},0,1.5)", mp.exp(mp.mpf(1.5) * z), np.exp(1.5 * sc.ndtri(p)))
    for x in [-57, -13, -1, 0.5, 2, 4.5, 9, 19]:
        add(f"NORM.DIST({x},3,2,TRUE)", mp.ncdf((mp.mpf(x) - 3) / 2), sc.ndtr((x - 3) / 2))
        add(f"NORM.DIST({x},3,2,FALSE)", mp.npdf((mp.mpf(x) - 3) / 2) / 2, st.norm.pdf(x, 3, 2))
    for x in [1e-20, 1e-5, 0.3, 1, 2.5, 100, 1e10]:
        z = mp.log(x) / mp.mpf(1.5)
        add(f"LOGNORM.DIST({x},0,1.5,TRUE)", mp.ncdf(z), st.lognorm.cdf(x, 1.5))
        add(f"LOGNORM.DIST({x},0,1.5,FALSE)", mp.npdf(z) / (mp.mpf(1.5) * x), st.lognorm.pdf(x, 1.5))
    for x in [-5, -0.999, -0.3, 1e-8, 0.5, 0.9999]:
        if -1 < x < 1:
            add(f"FISHER({x})", mp.atanh(x), np.arctanh(x))
        add(f"FISHERINV({x})", mp.tanh(x), np.tanh(x))
    for alpha, sd, n in [(0.05, 2.5, 50), (1e-6, 1, 4), (0.5, 10, 1000)]:
        add(f"CONFIDENCE.NORM({alpha},{sd},{n})",
            -root(lambda x, a=alpha: mp.ncdf(x) - a / 2, -40, 10) * sd / mp.sqrt(n),
            -sc.ndtri(alpha / 2) * sd / np.sqrt(n))
        add(f"CONFIDENCE.T({alpha},{sd},{n})", t_inv(1 - mp.mpf(alpha) / 2, n - 1) * sd / mp.sqrt(n),
            -sc.stdtrit(n - 1, alpha / 2) * sd / np.sqrt(n))
    # exponential and Weibull
    for x in [1e-10, 0.01, 1, 7.5, 300]:
        add(f"EXPON.DIST({x},0.5,TRUE)", -mp.expm1(-mp.mpf(x) / 2), st.expon.cdf(x, scale=2))
        add(f"EXPON.DIST({x},0.5,FALSE)", mp.exp(-mp.mpf(x) / 2) / 2, st.expon.pdf(x, scale=2))
        for k, lam in [(0.5, 2), (3, 1.5)]:
            y = mp.mpf(x) / lam
            add(f"WEIBULL.DIST({x},{k},{lam},TRUE)", -mp.expm1(-y ** k), st.weibull_min.cdf(x, k, scale=lam))
            add(f"WEIBULL.DIST({x},{k},{lam},FALSE)", k / mp.mpf(lam) * y ** (k - 1) * mp.exp(-y ** k),
                st.weibull_min.pdf(x, k, scale=lam))
    # gamma and chi-square
    for a in [0.1, 0.5, 1, 2.5, 10, 100, 1000]:
        for ratio in [0.01, 0.3, 1, 1.5, 3]:
            x = a * ratio
            add(f"GAMMA.DIST({x},{a},1,TRUE)", mp.gammainc(a, 0, x, regularized=True), sc.gammainc(a, x))
            add(f"GAMMA.DIST({x},{a},1,FALSE)", gamma_pdf(x, a), st.gamma.pdf(x, a))
            add(f"GAMMA.DIST({2 * x},{a},2,TRUE)", mp.gammainc(a, 0, x, regularized=True), sc.gammainc(a, x))
            if 2 * a == int(2 * a):
                k = int(2 * a)
                add(f"CHISQ.DIST.RT({2 * x},{k})", mp.gammainc(a, x, mp.inf, regularized=True), sc.gammaincc(a, x))
                add(f"CHISQ.DIST({2 * x},{k},TRUE)", mp.gammainc(a, 0, x, regularized=True), sc.gammainc(a, x))
                add(f"CHISQ.DIST({2 * x},{k},FALSE)", gamma_pdf(2 * x, a, 2), st.chi2.pdf(2 * x, k))
        for p in [1e-10, 0.01, 0.5, 0.9, 0.999999]:
            g = root(lambda x, a=a, p=p: mp.gammainc(a, 0, x, regularized=True) - p, 1e-300, a * 100 + 100)
            add(f"GAMMA.INV({p},{a},1)", g, sc.gammaincinv(a, p))
            if 2 * a == int(2 * a):
                k = int(2 * a)
                add(f"CHISQ.INV({p},{k})", 2 * g, 2 * sc.gammaincinv(a, p))
                gr = root(lambda x, a=a, p=p: p - mp.gammainc(a, x, mp.inf, regularized=True), 1e-300, a * 100 + 100)
                add(f"CHISQ.INV.RT({p},{k})", 2 * gr, 2 * sc.gammainccinv(a, p))
    # beta
    for a, b in [(0.5, 0.5), (2, 3), (0.2, 5), (30, 40), (500, 0.5), (1000, 2000)]:
        for x in [1e-5, 0.01, 0.3, 0.5, 0.9, 0.99999]:
            add(f"BETA.DIST({x},{a},{b},TRUE)", mp.betainc(a, b, 0, x, regularized=True), sc.betainc(a, b, x))
            add(f"BETA.DIST({x},{a},{b},FALSE)", beta_pdf(x, a, b), st.beta.pdf(x, a, b))
        for p in [1e-8, 0.05, 0.5, 0.95, 1 - 1e-9]:
            add(f"BETA.INV({p},{a},{b})",
                root(lambda x, a=a, b=b, p=p: mp.betainc(a, b, 0, x, regularized=True) - p, 0, 1),
                sc.betaincinv(a, b, p))
    # Student's t
    for n in [1, 2, 5, 30, 1000]:
        for t in [-50, -2, -0.1, 0.5, 2.5, 40]:
            add(f"T.DIST({t},{n},TRUE)", t_cdf(t, n), sc.stdtr(n, t))
            add(f"T.DIST({t},{n},FALSE)", t_pdf(t, n), st.t.pdf(t, n))
            add(f"T.DIST.RT({t},{n})", t_upper(t, n), sc.stdtr(n, -t))
            if t > 0:
                add(f"T.DIST.2T({t},{n})", 2 * t_upper(t, n), 2 * sc.stdtr(n, -t))
        for p in [1e-10, 0.01, 0.05, 0.5, 0.75, 0.99]:
            add(f"T.INV.2T({p},{n})", root(lambda t, n=n, p=p: p - 2 * t_upper(t, n), 0, 1e12), -sc.stdtrit(n, p / 2))
            if p != 0.5:  # 0 exactly
                add(f"T.INV({p},{n})", t_inv(p, n), sc.stdtrit(n, p))
    # F
    for a, b in [(1, 1), (3, 7), (10, 100), (50, 2)]:
        for x in [0.01, 0.5, 2, 30]:
            add(f"F.DIST({x},{a},{b},TRUE)", f_cdf(x, a, b), sc.fdtr(a, b, x))
            add(f"F.DIST({x},{a},{b},FALSE)", f_pdf(x, a, b), st.f.pdf(x, a, b))
            add(f"F.DIST.RT({x},{a},{b})", f_upper(x, a, b), sc.fdtrc(a, b, x))
        for p in [0.001, 0.1, 0.5, 0.95]:
            add(f"F.INV({p},{a},{b})", root(lambda x, a=a, b=b, p=p: f_cdf(x, a, b) - p, 0, 1e15), st.f.ppf(p, a, b))
            add(f"F.INV.RT({p},{a},{b})", root(lambda x, a=a, b=b, p=p: p - f_upper(x, a, b), 0, 1e15),
                st.f.isf(p, a, b))
    # discrete
    for n, p in [(10, 0.3), (1000, 0.01), (100000, 0.5)]:
        for k in [0, 1, 3, n // 2, n - 1]:
            pmf = lambda i, n=n, p=p: mp.binomial(n, i) * mp.mpf(p) ** i * (1 - mp.mpf(p)) ** (n - i)
            add(f"BINOM.DIST({k},{n},{p},FALSE)", pmf(k), st.binom.pmf(k, n, p))
            if n <= 1000:
                add(f"BINOM.DIST({k},{n},{p},TRUE)", mp.fsum(pmf(i) for i in range(k + 1)), st.binom.cdf(k, n, p))
        if n <= 1000:
            for alpha in [1e-6, 0.3, 0.77, 0.999]:
                cdf, k = mp.mpf(0), -1
                while cdf < alpha and k < n:
                    k += 1
                    cdf += pmf(k)
                add(f"BINOM.INV({n},{p},{alpha})", k, st.binom.ppf(alpha, n, p))
    for n, p, lo, hi in [(60, 0.75, 45, 50), (1000, 0.1, 300, 400), (1000, 0.9, 10, 800)]:
        add(f"BINOM.DIST.RANGE({n},{p},{lo},{hi})",
            mp.fsum(mp.binomial(n, i) * mp.mpf(p) ** i * (1 - mp.mpf(p)) ** (n - i) for i in range(lo, hi + 1)),
            math.fsum(st.binom.pmf(np.arange(lo, hi + 1), n, p)))
    for lam in [0.5, 10, 1000]:
        for k in [0, 3, 10, 1000, 1100]:
            add(f"POISSON.DIST({k},{lam},FALSE)", mp.exp(-lam) * mp.mpf(lam) ** k / mp.factorial(k), st.poisson.pmf(k, lam))
            add(f"POISSON.DIST({k},{lam},TRUE)", mp.gammainc(k + 1, lam, mp.inf, regularized=True), st.poisson.cdf(k, lam))
    for s, n, m, total in [(1, 4, 8, 20), (3, 10, 50, 100), (40, 100, 500, 1000)]:
        pmf = lambda i, n=n, m=m, total=total: mp.binomial(m, i) * mp.binomial(total - m, n - i) / mp.binomial(total, n)
        add(f"HYPGEOM.DIST({s},{n},{m},{total},FALSE)", pmf(s), st.hypergeom.pmf(s, total, m, n))
        add(f"HYPGEOM.DIST({s},{n},{m},{total},TRUE)", mp.fsum(pmf(i) for i in range(s + 1)), st.hypergeom.cdf(s, total, m, n))
    for f, s, p in [(10, 5, 0.25), (0, 3, 0.5), (200, 30, 0.1)]:
        pmf = lambda i, s=s, p=p: mp.binomial(i + s - 1, i) * mp.mpf(p) ** s * (1 - mp.mpf(p)) ** i
        add(f"NEGBINOM.DIST({f},{s},{p},FALSE)", pmf(f), st.nbinom.pmf(f, s, p))
        add(f"NEGBINOM.DIST({f},{s},{p},TRUE)", mp.fsum(pmf(i) for i in range(f + 1)), st.nbinom.cdf(f, s, p))
    # the gamma function
    for x in [0.5, 1, 10, 170.5, 1e-5, -2.5, -0.5]:
        add(f"GAMMA({x})", mp.gamma(x), sc.gamma(x))
        if x > 0:
            add(f"GAMMALN({x})", mp.loggamma(x), sc.gammaln(x))
            add(f"GAMMALN.PRECISE({x})", mp.loggamma(x), sc.gammaln(x))
    # the older names share the code of the new ones; one check each that they reach it
    legacy = [
        ("NORMSDIST(-3)", mp.ncdf(-3), sc.ndtr(-3)),
        ("NORMSINV(0.001)", root(lambda x: mp.ncdf(x) - mp.mpf("0.001"), -40, 10), sc.ndtri(0.001)),
        ("NORMDIST(-1,3,2,TRUE)", mp.ncdf(-2), sc.ndtr(-2)),
        ("NORMINV(0.3,3,2)", 3 + 2 * root(lambda x: mp.ncdf(x) - mp.mpf("0.3"), -40, 10), 3 + 2 * sc.ndtri(0.3)),
        ("LOGNORMDIST(2.5,0,1.5)", mp.ncdf(mp.log(2.5) / mp.mpf(1.5)), st.lognorm.cdf(2.5, 1.5)),
        ("LOGINV(0.3,0,1.5)", mp.exp(mp.mpf(1.5) * root(lambda x: mp.ncdf(x) - mp.mpf("0.3"), -40, 10)),
         np.exp(1.5 * sc.ndtri(0.3))),
        ("EXPONDIST(7.5,0.5,TRUE)", -mp.expm1(-mp.mpf(7.5) / 2), st.expon.cdf(7.5, scale=2)),
        ("WEIBULL(1,3,1.5,TRUE)", -mp.expm1(-(1 / mp.mpf(1.5)) ** 3), st.weibull_min.cdf(1, 3, scale=1.5)),
        ("GAMMADIST(3,2.5,1,TRUE)", mp.gammainc(2.5, 0, 3, regularized=True), sc.gammainc(2.5, 3)),
        ("GAMMAINV(0.01,2.5,1)", root(lambda x: mp.gammainc(2.5, 0, x, regularized=True) - mp.mpf("0.01"), 1e-300, 400),
         sc.gammaincinv(2.5, 0.01)),
        ("CHIDIST(6,5)", mp.gammainc(2.5, 3, mp.inf, regularized=True), sc.gammaincc(2.5, 3)),
        ("CHIINV(0.01,5)", 2 * root(lambda x: mp.mpf("0.01") - mp.gammainc(2.5, x, mp.inf, regularized=True), 1e-300, 400),
         2 * sc.gammainccinv(2.5, 0.01)),
        ("BETADIST(0.3,2,3)", mp.betainc(2, 3, 0, 0.3, regularized=True), sc.betainc(2, 3, 0.3)),
        ("BETAINV(0.05,2,3)", root(lambda x: mp.betainc(2, 3, 0, x, regularized=True) - mp.mpf("0.05"), 0, 1),
         sc.betaincinv(2, 3, 0.05)),
        ("TDIST(2.5,5,1)", t_upper(2.5, 5), sc.stdtr(5, -2.5)),
        ("TDIST(2.5,5,2)", 2 * t_upper(2.5, 5), 2 * sc.stdtr(5, -2.5)),
        ("TINV(0.01,5)", root(lambda t: mp.mpf("0.01") - 2 * t_upper(t, 5), 0, 1e12), -sc.stdtrit(5, 0.005)),
        ("FDIST(2,3,7)", f_upper(2, 3, 7), sc.fdtrc(3, 7, 2)),
        ("FINV(0.1,3,7)", root(lambda x: mp.mpf("0.1") - f_upper(x, 3, 7), 0, 1e15), st.f.isf(0.1, 3, 7)),
        ("BINOMDIST(3,10,0.3,TRUE)",
         mp.fsum(mp.binomial(10, i) * mp.mpf(0.3) ** i * mp.mpf(0.7) ** (10 - i) for i in range(4)), st.binom.cdf(3, 10, 0.3)),
        ("CRITBINOM(10,0.3,0.77)", 4, st.binom.ppf(0.77, 10, 0.3)),
        ("POISSON(3,10,TRUE)", mp.gammainc(4, 10, mp.inf, regularized=True), st.poisson.cdf(3, 10)),
        ("NEGBINOMDIST(10,5,0.25)", mp.binomial(14, 10) * mp.mpf(0.25) ** 5 * mp.mpf(0.75) ** 10,
         st.nbinom.pmf(10, 5, 0.25)),
        ("HYPGEOMDIST(3,10,50,100)", mp.binomial(50, 3) * mp.binomial(50, 7) / mp.binomial(100, 10),
         st.hypergeom.pmf(3, 100, 50, 10)),
    ]
    for formula, reference, scipy_value in legacy:
        add(formula, reference, scipy_value)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--eval", default="build/examples/formula_eval/formula_eval")
    parser.add_argument("--tolerance", type=float, default=1e-12)
    args = parser.parse_args()
    with np.errstate(all="ignore"):
        rows = cases()
    text = "".join(f"S\tA{i + 1}\t={formula}\n" for i, (formula, _, _, _) in enumerate(rows))
    result = subprocess.run([args.eval, "--precise"], input=text, capture_output=True, text=True, check=True)
    values = [line.split("\t")[2] for line in result.stdout.splitlines()]
    if len(values) != len(rows):
        print(f"{args.eval} gave {len(values)} values for {len(rows)} formulas")
        return 1

    def relative(got, ref):
        if not math.isfinite(ref):
            return None
        if abs(ref) < 1e-290 and abs(got) < 1e-290:  # both in the subnormal range
            return 0.0
        return abs(got - ref) / max(abs(ref), 1e-300)

    worst = {}  # function -> [(error, formula) against mpmath, (error, formula) against SciPy]
    bad = 0
    for (formula, name, reference, scipy_value), shown in zip(rows, values):
        ref = float(reference)
        entry = worst.setdefault(name, [(0.0, ""), (0.0, "")])
        try:
            got = float(shown)
        except ValueError:
            print(f"{formula}: {shown}, reference {mp.nstr(reference, 17)}")
            bad += 1
            continue
        errors = [relative(got, ref), None if scipy_value is None else relative(got, scipy_value)]
        for i, error in enumerate(errors):
            if error is not None and error >= entry[i][0]:
                entry[i] = (error, formula)
        if errors[0] > args.tolerance and (errors[1] is None or errors[1] > args.tolerance):
            print(f"{formula}: {got!r}, mpmath {ref!r} (relative {errors[0]:.1e}), SciPy {scipy_value!r}")
            bad += 1
    print(f"{'function':<22} {'worst vs mpmath':>15}  {'where':<36} {'worst vs SciPy':>14}  where")
    for name in sorted(worst):
        (e0, f0), (e1, f1) = worst[name]
        print(f"{name:<22} {e0:>15.1e}  {f0:<36} {e1:>14.1e}  {f1}")
    print(f"{len(rows)} formulas, {bad} beyond {args.tolerance:g} against both references")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
