#!/usr/bin/env python3
"""Accuracy of the probability distributions against mpmath (a manual check, not a CI test).

Writes a few hundred distribution formulas (tails far out, small and large parameters, the
inverses), computes them with examples/formula_eval and compares each with the same quantity
computed by mpmath at 40 digits. formula_eval prints 15 significant digits, so agreement is
expected to about 1e-14 relative; the script lists every result further off than --tolerance
and every error value, and exits 1 when there is one.

    python3 tests/outside/scripts/distributions_reference.py [--eval build/examples/formula_eval/formula_eval]

Needs mpmath (Debian: python3-mpmath). Takes about ten seconds.
"""

import argparse
import subprocess
import sys

import mpmath as mp

mp.mp.dps = 40
HALF = mp.mpf(1) / 2


def root(fn, lo, hi):
    """Root of a monotone fn in [lo, hi] by bisection (geometric while the bracket is wide)."""
    lo, hi = mp.mpf(lo), mp.mpf(hi)
    below = fn(lo) < 0
    for _ in range(400):
        mid = (lo + hi) / 2 if lo <= 0 or hi / lo < 4 else mp.sqrt(lo * hi)
        if (fn(mid) < 0) == below:
            lo = mid
        else:
            hi = mid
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


def cases():
    out = []

    def add(formula, reference):
        out.append((formula, reference))

    for z in [-38, -20, -8.3, -3, -1, -0.1, 1e-10, 0.5, 1.96, 5, 8.3]:
        add(f"NORM.S.DIST({z},TRUE)", mp.ncdf(z))
        add(f"NORM.S.DIST({z},FALSE)", mp.npdf(z))
    for p in [1e-300, 1e-100, 1e-20, 1e-10, 0.001, 0.02, 0.3, 0.7, 0.975, 0.99999]:
        add(f"NORM.S.INV({p})", root(lambda x, p=p: mp.ncdf(x) - p, -40, 10))
    for a in [0.1, 0.5, 1, 2.5, 10, 100, 1000]:
        for ratio in [0.01, 0.3, 1, 1.5, 3]:
            x = a * ratio
            add(f"GAMMA.DIST({x},{a},1,TRUE)", mp.gammainc(a, 0, x, regularized=True))
            if 2 * a == int(2 * a):
                add(f"CHISQ.DIST.RT({2 * x},{int(2 * a)})", mp.gammainc(a, x, mp.inf, regularized=True))
        for p in [1e-10, 0.01, 0.5, 0.9, 0.999999]:
            add(f"GAMMA.INV({p},{a},1)",
                root(lambda x, a=a, p=p: mp.gammainc(a, 0, x, regularized=True) - p, 1e-300, a * 100 + 100))
    for a, b in [(0.5, 0.5), (2, 3), (0.2, 5), (30, 40), (500, 0.5), (1000, 2000)]:
        for x in [1e-5, 0.01, 0.3, 0.5, 0.9, 0.99999]:
            add(f"BETA.DIST({x},{a},{b},TRUE)", mp.betainc(a, b, 0, x, regularized=True))
        for p in [1e-8, 0.05, 0.5, 0.95, 1 - 1e-9]:
            add(f"BETA.INV({p},{a},{b})",
                root(lambda x, a=a, b=b, p=p: mp.betainc(a, b, 0, x, regularized=True) - p, 0, 1))
    for n in [1, 2, 5, 30, 1000]:
        for t in [-50, -2, -0.1, 0.5, 2.5, 40]:
            add(f"T.DIST({t},{n},TRUE)", t_cdf(t, n))
            add(f"T.DIST.RT({t},{n})", t_upper(t, n))
        for p in [1e-10, 0.01, 0.05, 0.5, 0.75, 0.99]:
            add(f"T.INV.2T({p},{n})", root(lambda t, n=n, p=p: p - 2 * t_upper(t, n), 0, 1e12))
            if p != 0.5:  # 0 exactly
                add(f"T.INV({p},{n})", root(lambda t, n=n, p=p: t_cdf(t, n) - p, -1e12, 1e12))
    for a, b in [(1, 1), (3, 7), (10, 100), (50, 2)]:
        for x in [0.01, 0.5, 2, 30]:
            add(f"F.DIST({x},{a},{b},TRUE)", f_cdf(x, a, b))
            add(f"F.DIST.RT({x},{a},{b})", f_upper(x, a, b))
        for p in [0.001, 0.1, 0.5, 0.95]:
            add(f"F.INV({p},{a},{b})", root(lambda x, a=a, b=b, p=p: f_cdf(x, a, b) - p, 0, 1e15))
            add(f"F.INV.RT({p},{a},{b})", root(lambda x, a=a, b=b, p=p: p - f_upper(x, a, b), 0, 1e15))
    for n, p in [(10, 0.3), (1000, 0.01), (100000, 0.5)]:
        for k in [0, 1, 3, n // 2, n - 1]:
            pmf = lambda i, n=n, p=p: mp.binomial(n, i) * mp.mpf(p) ** i * (1 - mp.mpf(p)) ** (n - i)
            add(f"BINOM.DIST({k},{n},{p},FALSE)", pmf(k))
            if n <= 1000:
                add(f"BINOM.DIST({k},{n},{p},TRUE)", mp.fsum(pmf(i) for i in range(k + 1)))
    for n, p, lo, hi in [(60, 0.75, 45, 50), (1000, 0.1, 300, 400), (1000, 0.9, 10, 800)]:
        add(f"BINOM.DIST.RANGE({n},{p},{lo},{hi})",
            mp.fsum(mp.binomial(n, i) * mp.mpf(p) ** i * (1 - mp.mpf(p)) ** (n - i) for i in range(lo, hi + 1)))
    for lam in [0.5, 10, 1000]:
        for k in [0, 3, 10, 1000, 1100]:
            add(f"POISSON.DIST({k},{lam},FALSE)", mp.exp(-lam) * mp.mpf(lam) ** k / mp.factorial(k))
            add(f"POISSON.DIST({k},{lam},TRUE)", mp.gammainc(k + 1, lam, mp.inf, regularized=True))
    for s, n, m, total in [(1, 4, 8, 20), (3, 10, 50, 100), (40, 100, 500, 1000)]:
        pmf = lambda i, n=n, m=m, total=total: mp.binomial(m, i) * mp.binomial(total - m, n - i) / mp.binomial(total, n)
        add(f"HYPGEOM.DIST({s},{n},{m},{total},FALSE)", pmf(s))
        add(f"HYPGEOM.DIST({s},{n},{m},{total},TRUE)", mp.fsum(pmf(i) for i in range(s + 1)))
    for f, s, p in [(10, 5, 0.25), (0, 3, 0.5), (200, 30, 0.1)]:
        pmf = lambda i, s=s, p=p: mp.binomial(i + s - 1, i) * mp.mpf(p) ** s * (1 - mp.mpf(p)) ** i
        add(f"NEGBINOM.DIST({f},{s},{p},FALSE)", pmf(f))
        add(f"NEGBINOM.DIST({f},{s},{p},TRUE)", mp.fsum(pmf(i) for i in range(f + 1)))
    for x in [0.5, 1, 10, 170.5, 1e-5, -2.5, -0.5]:
        add(f"GAMMA({x})", mp.gamma(x))
        if x > 0:
            add(f"GAMMALN({x})", mp.loggamma(x))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--eval", default="build/examples/formula_eval/formula_eval")
    parser.add_argument("--tolerance", type=float, default=1e-12)
    args = parser.parse_args()
    rows = cases()
    text = "".join(f"S\tA{i + 1}\t={formula}\n" for i, (formula, _) in enumerate(rows))
    result = subprocess.run([args.eval], input=text, capture_output=True, text=True, check=True)
    values = [line.split("\t")[2] for line in result.stdout.splitlines()]
    bad = 0
    for (formula, reference), shown in zip(rows, values):
        ref = float(reference)
        try:
            got = float(shown)
        except ValueError:
            print(f"{formula}: {shown}, reference {mp.nstr(reference, 17)}")
            bad += 1
            continue
        if abs(ref) < 1e-290 and abs(got) < 1e-290:
            continue
        error = abs(got - ref) / max(abs(ref), 1e-300)
        if error > args.tolerance:
            print(f"{formula}: {got!r}, reference {ref!r} (relative {error:.1e})")
            bad += 1
    print(f"{len(rows)} formulas, {bad} beyond {args.tolerance:g}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
