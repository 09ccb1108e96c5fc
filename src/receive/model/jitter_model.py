#!/usr/bin/env python3
"""Independent model of the video jitter estimation: the frame-jitter Kalman filter and the
network term, written from the equations alone. Prints the C++ table header the estimator tests
compare against:  python3 jitter_model.py > JitterModelTable.h  (--check compares instead)."""
import math
import re
import sys

PHI, PSI, ALPHA_MAX, THETA_LOW = 0.97, 0.9999, 400, 1e-6
OUTLIER_SD, SIZE_OUTLIER_SD = 15.0, 3.0
NOISE_SD, NOISE_OFS, MAX_EST, OS_JITTER = 2.33, 30.0, 10000.0, 10.0


class Kalman:
    def __init__(self):
        self.theta = [8.0 / 512.0, 0.0]
        self.P = [[1e4, 0.0], [0.0, 1e2]]
        self.Q = [[2.5e-10, 0.0], [0.0, 1e-10]]
        self.avg, self.var_fs, self.max_fs, self.prev = 500.0, 100.0, 500.0, 0
        self.avg_noise, self.var_noise, self.alpha_count = 0.0, 4.0, 1
        self.est, self.n_start, self.sum_start = 0.0, 0, 0.0

    def noise(self, d):
        a = (self.alpha_count - 1) / self.alpha_count
        self.alpha_count = min(self.alpha_count + 1, ALPHA_MAX)
        self.avg_noise = a * self.avg_noise + (1 - a) * d
        self.var_noise = max(a * self.var_noise + (1 - a) * (d - self.avg_noise) ** 2, 1.0)

    def channel(self, delay, dl):
        h = [dl, 1.0]
        Mh = [self.P[0][0] * dl + self.P[0][1], self.P[1][0] * dl + self.P[1][1]]
        sigma = max((300 * math.exp(-abs(dl) / self.max_fs) + 1) * math.sqrt(self.var_noise), 1.0)
        den = h[0] * Mh[0] + Mh[1] + sigma
        if den < 1e-9:
            return
        K = [Mh[0] / den, Mh[1] / den]
        res = delay - (self.theta[0] * dl + self.theta[1])
        self.theta = [self.theta[0] + K[0] * res, self.theta[1] + K[1] * res]
        self.theta[0] = max(self.theta[0], THETA_LOW)
        hP = [dl * self.P[0][0] + self.P[1][0], dl * self.P[0][1] + self.P[1][1]]
        self.P = [[self.P[i][j] - K[i] * hP[j] + self.Q[i][j] for j in range(2)] for i in range(2)]

    def update(self, delay, size):
        if size == 0:
            return
        dl = 0.0 if self.prev == 0 else float(size - self.prev)
        if self.n_start < 5:
            self.sum_start += size
            self.n_start += 1
            self.avg = self.sum_start / self.n_start
        else:
            self.avg = PHI * self.avg + (1 - PHI) * size
        self.var_fs = max(PHI * self.var_fs + (1 - PHI) * (size - self.avg) ** 2, 1.0)
        self.max_fs = max(PSI * self.max_fs, size)
        self.prev = size
        dev = delay - (self.theta[0] * dl + self.theta[1])
        limit = OUTLIER_SD * math.sqrt(self.var_noise)
        if abs(dev) < limit or size > self.avg + SIZE_OUTLIER_SD * math.sqrt(self.var_fs):
            self.noise(dev)
            self.channel(delay, dl)
        else:
            self.noise(limit if dev > 0 else -limit)
        est = self.theta[0] * (self.max_fs - self.avg) + max(NOISE_SD * math.sqrt(self.var_noise) - NOISE_OFS, 1.0)
        if est < 1.0:
            est = self.est if self.est > 0.01 else 1.0
        self.est = min(est, MAX_EST)

    def jitter(self):
        return int(min(self.est + OS_JITTER, MAX_EST))


def frames():
    """A 25 fps stream: a key frame every 25 frames, delay variations that follow the size change
    over a 512 kbit/s link plus a fixed pattern of network noise and two late frames."""
    out = []
    prev = 0
    for i in range(300):
        size = 20000 if i % 25 == 0 else 3000 + (i * 37) % 1000
        noise = (i * 7919) % 21 - 10
        burst = 180 if i in (100, 220) else (-180 if i in (101, 221) else 0)
        out.append((int((size - prev) / 64) + noise + burst if prev else 0, size))
        prev = size
    return out


def network_term(loss, rtt, min_loss_pct=2, rtt_th=100, n_exp=6, corr=True, corr_rtt=280, corr_loss_pct=30):
    min_loss = min_loss_pct / 100.0
    if loss <= 0 or loss < min_loss or (loss == min_loss and rtt <= rtt_th):
        return 0
    n = rtt * (-1.0 - n_exp / math.log10(loss))
    if corr:
        r = 1.0
        if rtt < corr_rtt:
            r = max(abs(rtt - corr_rtt) / 100.0, 1.0)
            if rtt <= 99:
                pivot = corr_loss_pct / 100.0
                r *= max(loss / pivot, 0.5) if loss <= pivot else min(loss / pivot, 1.5)
        n *= r
    return 0 if n < 0 else int(min(n, 1e9))


NET_CASES = [(0.1, 100, False), (0.1, 100, True), (0.01, 300, True), (0.02, 100, True), (0.02, 101, True),
             (0.05, 50, True), (0.05, 50, False), (0.3, 20, True), (0.6, 20, True), (0.2, 400, True),
             (0.9, 200, True), (0.1, 0, True), (0.0, 200, True)]


def table():
    k = Kalman()
    lines = ["// Made by model/jitter_model.py from the estimator's equations alone. Do not edit.",
             "#pragma once", "", "namespace jitter_model {", "",
             "struct KalmanStep { int delay; unsigned size; double slope; double offset; double noiseVar; int jitter; };",
             "static const KalmanStep kKalmanSteps[] = {"]
    for delay, size in frames():
        k.update(delay, size)
        lines.append("    {%d, %du, %.12g, %.12g, %.12g, %d}," % (delay, size, k.theta[0], k.theta[1], k.var_noise,
                                                             k.jitter()))
    lines += ["};", "", "struct NetCase { double loss; int rtt; bool correction; int ms; };",
              "static const NetCase kNetCases[] = {"]
    for loss, rtt, corr in NET_CASES:
        lines.append("    {%r, %d, %s, %d}," % (loss, rtt, "true" if corr else "false", network_term(loss, rtt, corr=corr)))
    lines += ["};", "", "}  // namespace jitter_model", ""]
    return "\n".join(lines)


NUMBER = re.compile(r"[-+]?(?:\d+\.?\d*(?:e[-+]?\d+)?)u?")


def same_table(committed, made):
    """The text equal outside its numbers, and the numbers within 1e-9 of each other (relative, or
    absolute near zero: the tolerance of the estimator tests). The model's exp and log10 come from
    the C library, whose code (and last bit) depends on the CPU, and 12 printed digits can show it."""
    if NUMBER.sub("#", committed) != NUMBER.sub("#", made):
        return False
    for a, b in zip(NUMBER.findall(committed), NUMBER.findall(made)):
        if a == b:
            continue
        x, y = float(a.rstrip("u")), float(b.rstrip("u"))
        if abs(x - y) > 1e-9 * max(1.0, abs(x)):
            print(f"jitter_model: {a} in the committed table, {b} made", file=sys.stderr)
            return False
    return True


if __name__ == "__main__":
    text = table()
    if len(sys.argv) > 2 and sys.argv[1] == "--check":
        with open(sys.argv[2]) as f:
            sys.exit(0 if same_table(f.read(), text) else 1)
    sys.stdout.write(text)
