#!/usr/bin/python3
"""Compares renders of the same songs by three players, pair by pair.

    bench/peer_compare.py WORK_DIR SONG_NAME...

For each song WORK_DIR holds SONG_NAME.PLAYER.wav (48000 Hz 16-bit stereo) for the players
ours, tracker (ours with --tracker), xmp and openmpt. Prints, per song and pair, over the
common length of the two renders:
  p95_dB   the 95th percentile of the level difference of 50 ms windows (RMS, dB), after
           the median difference (the players' overall gain, printed as gain_dB) is taken out;
           windows where both are below -70 dBFS are left out
  corr     the correlation of the two 50 ms level envelopes (dB, floored at -70 dBFS)
  spec_dB  the mean absolute difference of the 1/3-octave spectra (25 Hz .. 16 kHz) of the
           whole render, each normalised to its own total level
Then, per mode, the songs where our player departs from either peer by more than the peers
depart from each other (p95 and spectral 1 dB above, or corr 0.02 below, the peers' figure).
"""
import sys
import wave

import numpy as np

RATE = 48000
WINDOW = RATE // 20  # 50 ms
FLOOR_DB = -70.0


def load(path):
    with wave.open(path) as w:
        if w.getframerate() != RATE or w.getsampwidth() != 2 or w.getnchannels() != 2:
            raise SystemExit(f"{path}: not 48000 Hz 16-bit stereo")
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return data.reshape(-1, 2).astype(np.float64) / 32768.0


def window_levels(x, frames):
    n = frames // WINDOW
    power = (x[: n * WINDOW] ** 2).mean(axis=1).reshape(n, WINDOW).mean(axis=1)
    return 10 * np.log10(np.maximum(power, 10 ** (FLOOR_DB / 10)))


def third_octave(x):
    mono = x.mean(axis=1)
    spectrum = np.zeros(RATE // 2 + 1)
    hann = np.hanning(RATE)
    count = 0
    for start in range(0, len(mono) - RATE + 1, RATE // 2):
        spectrum += np.abs(np.fft.rfft(mono[start:start + RATE] * hann)) ** 2
        count += 1
    if count == 0:
        return None
    freqs = np.fft.rfftfreq(RATE, 1 / RATE)
    centres = 1000 * 2.0 ** (np.arange(-16, 13) / 3)  # 25 Hz .. 16 kHz
    bands = np.array([spectrum[(freqs >= c * 2 ** (-1 / 6)) & (freqs < c * 2 ** (1 / 6))].sum()
                      for c in centres])
    bands = bands / max(bands.sum(), 1e-30)
    return 10 * np.log10(np.maximum(bands, 1e-12))


def compare(a, b):
    frames = min(len(a), len(b))
    if frames < 2 * RATE:
        return None
    la, lb = window_levels(a, frames), window_levels(b, frames)
    loud = (la > FLOOR_DB) | (lb > FLOOR_DB)
    if loud.sum() < 10:
        return None
    diff = la[loud] - lb[loud]
    gain = float(np.median(diff))
    p95 = float(np.percentile(np.abs(diff - gain), 95))
    corr = float(np.corrcoef(la, lb)[0, 1]) if la.std() > 0 and lb.std() > 0 else 1.0
    sa, sb = third_octave(a[:frames]), third_octave(b[:frames])
    spectral = float(np.mean(np.abs(sa - sb))) if sa is not None and sb is not None else float("nan")
    return p95, corr, spectral, gain


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    work, songs = sys.argv[1], sys.argv[2:]
    modes = [("exact", "ours"), ("tracker", "tracker")]
    print(f"{'song':22} {'mode':8} {'pair':16} {'p95_dB':>7} {'corr':>6} {'spec_dB':>7} {'gain_dB':>7}")
    departing = {mode: [] for mode, _ in modes}
    for song in songs:
        renders = {p: load(f"{work}/{song}.{p}.wav") for p in ("ours", "tracker", "xmp", "openmpt")}
        peers = compare(renders["xmp"], renders["openmpt"])
        for mode, ours in modes:
            rows = [(f"{mode}-xmp", compare(renders[ours], renders["xmp"])),
                    (f"{mode}-openmpt", compare(renders[ours], renders["openmpt"])),
                    ("xmp-openmpt", peers)]
            for pair, r in rows:
                if r is None:
                    print(f"{song:22} {mode:8} {pair:16} {'(too short or silent)':>30}")
                else:
                    print(f"{song:22} {mode:8} {pair:16} {r[0]:7.2f} {r[1]:6.3f} {r[2]:7.2f} {r[3]:7.2f}")
            if peers is None:
                continue
            worse = []
            for pair, r in rows[:2]:
                if r is None:
                    continue
                if r[0] > peers[0] + 1:
                    worse.append(f"{pair} p95 {r[0]:.2f} > {peers[0]:.2f}")
                if r[1] < peers[1] - 0.02:
                    worse.append(f"{pair} corr {r[1]:.3f} < {peers[1]:.3f}")
                if r[2] > peers[2] + 1:
                    worse.append(f"{pair} spectral {r[2]:.2f} > {peers[2]:.2f}")
            if worse:
                departing[mode].append(f"{song}: " + "; ".join(worse))
    for mode, _ in modes:
        print(f"\n{mode}: {len(departing[mode])} of {len(songs)} songs depart from a peer by more than the peers "
              f"from each other")
        for line in departing[mode]:
            print("  " + line)


if __name__ == "__main__":
    main()
