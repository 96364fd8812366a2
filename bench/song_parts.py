#!/usr/bin/python3
"""The song measured part by part: each channel rendered alone, per order and per band.

  bench/song_parts.py BUILD_DIR [SONG.xm] [OUTPUT_DIR]

Renders with xmrender the whole mix and each channel alone (a copy of the module whose
other channels lose their notes and all but the song-wide effects), plain (no effects), and
the program's render (--program). Prints:
  - each channel's share of the mix per band, in dB of the mix's total power;
  - loudness per order (K-weighted, ungated) of the mix, the program's render and each channel;
  - the snare's spectrum, the kick's click and its beating with the bass, the arrival of the
    climax, the lead over the rest, stereo width, 5-20 kHz flatness.
SONG.xm defaults to BUILD_DIR/resources/song.xm. Needs numpy (Debian's python3-numpy).
"""
import os
import struct
import subprocess
import sys
import wave

import numpy as np

RATE = 48000
SPEED, BPM = 6, 170
ROW = SPEED * 2.5 / BPM          # seconds
ORDER = 64 * ROW                 # 5.647 s
NAMES = ["kick", "snare", "hats", "perc", "bass", "pad1", "pad2", "pad3", "arp", "lead", "echo", "fx"]
BANDS = [(20, 60), (60, 200), (200, 500), (500, 2000), (400, 2500), (2000, 5000), (5000, 9000),
         (9000, 12000), (12000, 20000)]


# ---------------------------------------------------------------- the module
def patterns(xm):
    """Yields (offset of the pattern's header, header length, rows, data offset, data size)."""
    header = struct.unpack_from("<I", xm, 60)[0]
    count = struct.unpack_from("<H", xm, 70)[0]
    at = 60 + header
    for _ in range(count):
        length, _packing, rows, size = struct.unpack_from("<IBHH", xm, at)
        yield at, length, rows, at + length, size
        at += length + size


def decode(data, rows, channels):
    cells, i = [], 0
    for _ in range(rows * channels):
        b = data[i]
        if b & 0x80:
            i += 1
            cell = []
            for bit in range(5):
                if b & (1 << bit):
                    cell.append(data[i])
                    i += 1
                else:
                    cell.append(0)
        else:
            cell = list(data[i:i + 5])
            i += 5
        cells.append(cell)
    return cells


GLOBAL_EFFECTS = {11, 13, 15, 16, 17}  # B, D, F, G, H


def keep_channels(xm, keep):
    """A copy of the module where only the channels in keep play notes."""
    channels = struct.unpack_from("<H", xm, 68)[0]
    out = bytearray(xm[:60 + struct.unpack_from("<I", xm, 60)[0]])
    end = len(out)
    for at, length, rows, data, size in patterns(xm):
        cells = decode(xm[data:data + size], rows, channels) if size else [[0] * 5] * (rows * channels)
        body = bytearray()
        for k, cell in enumerate(cells):
            if k % channels not in keep:
                # Keep only the effects on the whole song: jump, break, speed, global volume.
                cell = [0, 0, 0, cell[3], cell[4]] if cell[3] in GLOBAL_EFFECTS else [0] * 5
            body += bytes(cell)
        header = bytearray(xm[at:at + length])
        struct.pack_into("<H", header, 7, len(body))
        out += header + body
        end = data + size
    out += xm[end:]
    return bytes(out)


# ---------------------------------------------------------------- rendering and reading
def render(xmrender, xm_path, wav_path, program=False):
    args = [xmrender, xm_path, "-o", wav_path, "-q"] + (["--program"] if program else [])
    subprocess.run(args, check=True)
    with wave.open(wav_path) as w:
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768
    return x.reshape(-1, 2)


def fast_size(n):
    """A length of at least n whose FFT is quick (a power of two)."""
    return 1 << max(0, int(n - 1).bit_length())


def k_weight(x):
    """The BS.1770 K-weighting, applied through the filters' frequency response."""
    n = len(x)
    size = fast_size(n)
    f = np.fft.rfftfreq(size, 1 / RATE)
    z = np.exp(-2j * np.pi * f / RATE)

    def biquad(b, a):
        return (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)

    h = biquad([1.53512485958697, -2.69169618940638, 1.19839281085285], [1, -1.69065929318241, 0.73248077421585])
    h *= biquad([1, -2, 1], [1, -1.99004745483398, 0.99007225036621])
    return np.fft.irfft(np.fft.rfft(x, size, axis=0) * h[:, None], size, axis=0)[:n]


def lufs(kx):
    p = np.sum(np.mean(kx * kx, axis=0))
    return -0.691 + 10 * np.log10(p) if p > 0 else -99.0


def db(p):
    return 10 * np.log10(p) if p > 0 else -99.0


def band_powers(x):
    """Mean power (both channels summed) in each band."""
    size = fast_size(len(x))
    spectrum = np.abs(np.fft.rfft(x, size, axis=0)) ** 2
    f = np.fft.rfftfreq(size, 1 / RATE)
    scale = 2.0 / (len(x) * size)
    return {b: scale * spectrum[(f >= b[0]) & (f < b[1])].sum() for b in BANDS}, scale * spectrum.sum()


def seg(x, start, end):
    return x[int(start * RATE):int(end * RATE)]


def order_seg(x, o):
    return seg(x, o * ORDER, (o + 1) * ORDER)


def rows_seg(x, o, r0, r1):
    return seg(x, o * ORDER + r0 * ROW, o * ORDER + r1 * ROW)


def rms_db(x):
    return db(np.mean(np.sum(x * x, axis=1))) if len(x) else -99.0


def flatness(x, lo=5000, hi=20000, n=4096):
    """Spectral flatness of the band (geometric over arithmetic mean of the power): of the
    averaged spectrum, and the median over 4096-frame frames."""
    frames = len(x) // n
    m = x[:frames * n].mean(axis=1).reshape(frames, n) * np.hanning(n)
    p = np.abs(np.fft.rfft(m, axis=1)) ** 2
    f = np.fft.rfftfreq(n, 1 / RATE)
    p = p[:, (f >= lo) & (f < hi)] + 1e-30
    flat = lambda q: np.exp(np.mean(np.log(q), axis=-1)) / np.mean(q, axis=-1)
    loud = p.sum(axis=1) > 1e-9 * p.sum(axis=1).max()
    return flat(p.mean(axis=0)), np.median(flat(p[loud]))


def side_mid(x):
    mid, side = x[:, 0] + x[:, 1], x[:, 0] - x[:, 1]
    return db(np.mean(side * side)) - db(np.mean(mid * mid))


def centroid(x):
    m = x.mean(axis=1)
    p = np.abs(np.fft.rfft(m, fast_size(len(m)))) ** 2
    f = np.fft.rfftfreq(fast_size(len(m)), 1 / RATE)
    return (p * f).sum() / p.sum(), p[f < 500].sum() / p.sum()


def lowpass(m, hi):
    size = fast_size(len(m))
    spectrum = np.fft.rfft(m, size)
    spectrum[np.fft.rfftfreq(size, 1 / RATE) >= hi] = 0
    return np.fft.irfft(spectrum, size)[:len(m)]


def beating(kick, bass, orders):
    """How far the kick and the bass beat against each other below 150 Hz: in each beat's
    first 150 ms, the 5 ms envelope of their sum against that of their powers added (what
    they would give if they did not interfere), the swing between the most constructive and
    the most destructive moment in dB; the median over the beats of the orders given."""
    k, b = lowpass(kick.mean(axis=1), 150), lowpass(bass.mean(axis=1), 150)
    win = int(0.005 * RATE)

    def env(w):
        return np.sqrt(np.add.reduceat(w * w, np.arange(0, len(w) - win + 1, win)) / win + 1e-12)

    swings = []
    for o in orders:
        for beat in range(16):
            t = int((o * ORDER + beat * 4 * ROW) * RATE)
            kw, bw = k[t:t + int(0.150 * RATE)], b[t:t + int(0.150 * RATE)]
            together, apart = env(kw + bw), np.sqrt(env(kw) ** 2 + env(bw) ** 2)
            ratio = 20 * np.log10(together / apart)
            swings.append(ratio.max() - ratio.min())
    return float(np.median(swings))


# ---------------------------------------------------------------- the report
def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    xm_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(build, "resources/song.xm")
    out = sys.argv[3] if len(sys.argv) > 3 else os.path.join(build, "song_parts")
    xmrender = os.path.join(build, "tools/xmrender/xmrender")
    os.makedirs(out, exist_ok=True)
    xm = open(xm_path, "rb").read()
    channels = struct.unpack_from("<H", xm, 68)[0]
    orders = struct.unpack_from("<H", xm, 64)[0]

    mix = render(xmrender, xm_path, os.path.join(out, "mix.wav"))
    program = render(xmrender, xm_path, os.path.join(out, "program.wav"), program=True)
    parts = {}
    for keep, name in [({c}, NAMES[c]) for c in range(channels)]:
        path = os.path.join(out, name + ".xm")
        open(path, "wb").write(keep_channels(xm, keep))
        parts[name] = render(xmrender, path, os.path.join(out, name + ".wav"))
        n = min(len(parts[name]), len(mix))
        parts[name] = np.pad(parts[name][:n], ((0, len(mix) - n), (0, 0)))
    solo = [parts[n] for n in NAMES[:channels]]
    residue = mix - sum(solo)
    print(f"parts: channels alone sum to the mix within {db(np.mean(residue ** 2)) - db(np.mean(mix ** 2)):.1f} dB")

    # Bands: each channel's share of the mix's total power (orders 0-23, before the outro).
    body = seg(mix, 0, 24 * ORDER)
    _, total = band_powers(body)
    print("\nbands, dB of the mix's total power (orders 0-23):")
    print("%-10s" % "" + "".join("%10s" % f"{lo}-{hi}" for lo, hi in BANDS))
    for name in ["mix"] + NAMES[:channels] + ["pads"]:
        x = body if name == "mix" else seg(sum(parts[p] for p in ("pad1", "pad2", "pad3")) if name == "pads" else parts[name], 0, 24 * ORDER)
        bands, _ = band_powers(x)
        print("%-10s" % name + "".join("%10.1f" % (db(bands[b]) - db(total)) for b in BANDS))

    # Loudness per order.
    kmix, kprog = k_weight(mix), k_weight(program)
    kparts = {n: k_weight(parts[n]) for n in NAMES[:channels]}
    print("\nloudness per order, LUFS (ungated); channels plain")
    print("%-6s%8s%8s" % ("order", "program", "mix") + "".join("%7s" % n[:6] for n in NAMES[:channels]))
    for o in range(orders):
        row = "%-6d%8.1f%8.1f" % (o, lufs(order_seg(kprog, o)), lufs(order_seg(kmix, o)))
        row += "".join("%7.1f" % lufs(order_seg(kparts[n], o)) for n in NAMES[:channels])
        print(row)

    # The snare and the kick as the song plays them.
    c, low = centroid(seg(parts["snare"], 0, 24 * ORDER))
    sb, st = band_powers(seg(parts["snare"], 0, 24 * ORDER))
    print(f"\nsnare: centroid {c:.0f} Hz, {100 * low:.0f} % of its energy below 500 Hz; "
          f"2-5 kHz {db(sb[(2000, 5000)]) - db(st):.1f} dB, 5-9 kHz {db(sb[(5000, 9000)]) - db(st):.1f} dB of its total; "
          f"60-200 Hz {db(sb[(60, 200)]) - db(total):.1f} dB of the mix")
    kick = parts["kick"].mean(axis=1)
    onsets = [o * ORDER + b * 4 * ROW for o in (16,) for b in range(16)]
    click, hi2 = [], []
    for t in onsets:
        w = seg(kick[:, None], t, t + 0.020)[:, 0]
        spectrum = np.abs(np.fft.rfft(w)) ** 2
        f = np.fft.rfftfreq(len(w), 1 / RATE)
        click.append(db(spectrum[f >= 1000].sum()) - db(spectrum.sum()))
        hi2.append(db(spectrum[f >= 2000].sum()) - db(spectrum.sum()))
    print(f"kick (order 16): above 1 kHz {np.median(click):.1f} dB, above 2 kHz {np.median(hi2):.1f} dB of its first 20 ms")
    print("kick against bass below 150 Hz, swing of their interference within a beat: "
          + ", ".join(f"orders {a}-{b} {beating(parts['kick'], parts['bass'], range(a, b + 1)):.1f} dB"
                      for a, b in ((4, 7), (16, 17), (18, 19), (20, 21))))

    # The arrival of the climax: the last beat of break_4 against the first of climax_1.
    print("\narrival (order 15 rows 56-63 -> order 16 rows 0-7), RMS dB per channel:")
    for n in NAMES[:channels] + ["mix"]:
        x = mix if n == "mix" else parts[n]
        a, b = rms_db(rows_seg(x, 15, 56, 64)), rms_db(rows_seg(x, 16, 0, 8))
        print(f"  {n:6s} {a:7.1f} -> {b:7.1f}  ({b - a:+.1f})")
    win = int(0.4 * RATE)
    acc = np.concatenate(([0.0], np.cumsum(np.sum(kprog * kprog, axis=1))))
    mom = (acc[win:] - acc[:-win]) / win
    mom = -0.691 + 10 * np.log10(mom + 1e-20)
    where = int(np.argmax(mom[:int(24 * ORDER * RATE)]))
    print(f"program: loudest momentary {mom[where]:.1f} LUFS at order {int(where / RATE / ORDER)} "
          f"row {int((where / RATE % ORDER) / ROW)} (window start); "
          f"order 16 first bar max {mom[int(16 * ORDER * RATE):int((16 * ORDER + 16 * ROW) * RATE)].max():.1f}")

    # The lead over the rest of the mix, 400-2500 Hz.
    print("\nlead over the rest, 400-2500 Hz, dB per order where the lead plays:")
    line = []
    for o in range(orders):
        lb, lt = band_powers(order_seg(parts["lead"], o))
        if lt < 1e-7:
            continue
        rb, _ = band_powers(order_seg(mix - parts["lead"], o))
        line.append(f"{o}:{db(lb[(400, 2500)]) - db(rb[(400, 2500)]):+.1f}")
    print("  " + " ".join(line))

    # Stereo and the top band.
    pads = parts["pad1"] + parts["pad2"] + parts["pad3"]
    print("\nside/mid dB per order, mix | pads:")
    print("  " + " ".join(f"{o}:{side_mid(order_seg(mix, o)):.0f}|{side_mid(order_seg(pads, o)):.0f}" for o in range(24)))
    print(f"side/mid whole song: mix {side_mid(body):.1f} dB, program {side_mid(seg(program, 0, 24 * ORDER)):.1f} dB")
    print("5-20 kHz flatness (averaged spectrum / median of frames): plain %.3f / %.3f, program %.3f / %.3f"
          % (flatness(body) + flatness(seg(program, 0, 24 * ORDER))))
    tb, tt = band_powers(body)
    print(f"12-20 kHz: {db(tb[(12000, 20000)]) - db(tt):.1f} dB of the total")


if __name__ == "__main__":
    main()
