#!/usr/bin/env python3
"""The figures of one benchmark run, beside their targets.

Reads devlink-sim's event log (--log), the virtual cape's timed trace and perf-probe's log.
All three stamp their lines with QueryPerformanceCounter microseconds, so times taken in
different processes can be subtracted.
"""
import argparse
import math
import re
import sys

PROGRAM_REQUEST = "R/54/180/182"
PING_REQUEST = "R/180/182/p"
FAST, SLOW = 50.0, 1000.0  # poll intervals, ms
RECEIVE_WAIT = 8.0  # ms a tick waits for a reply that does not come
SHAKE = re.compile(r"/54\\([0-9.]+)")
# The perf run's effect files of weapons 0 and 1, whose triggers are keys 180 and 182.
WEAPON_FILES = ("gun0.qve", "gun1.qve")
TRIGGER_KEYS = ("180", "182")
TRIGGER_P50_MS, TRIGGER_P99_MS = 27.0, 52.0  # about half a poll, and a poll


def percentile(values, p):
    """Nearest-rank percentile of a non-empty list."""
    ordered = sorted(values)
    return ordered[max(1, math.ceil(p / 100 * len(ordered))) - 1]


def read_sim(path):
    # (microseconds, "in" | "out" | "out2" | "flood-...", peer port, datagram), and
    # (microseconds, "trigger0" | "trigger1", -1, "1" | "0") for a trigger's change
    events = []
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            fields = line.rstrip("\n").split(" ", 3)
            if len(fields) == 4:
                events.append((int(fields[0]), fields[1], int(fields[2]), fields[3]))
            elif len(fields) == 3 and fields[1].startswith("trigger"):
                events.append((int(fields[0]), fields[1], -1, fields[2]))
    return events


def read_cape(path):
    levels, stops = [], []  # (microseconds, level), microseconds
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            fields = line.split()
            if len(fields) == 4 and fields[1] == "qvSetEffectLevel":
                levels.append((int(fields[0]), int(fields[3])))
            elif len(fields) == 3 and fields[1] == "qvStopEffect":
                stops.append(int(fields[0]))
    return levels, stops


def read_probe(path):
    probe = {"cpu": [], "ping": [], "tick": [], "resources": [], "respond": []}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            key, *values = line.split()
            if key in probe:
                probe[key].append([float(v) for v in values])
            else:
                probe[key] = [int(v) for v in values]
    return probe


def program_port(events):
    """The port the program asks from: the one most of its requests came from."""
    ports = [port for _, kind, port, text in events if kind == "in" and text == PROGRAM_REQUEST]
    if not ports:
        sys.exit("figures: no request of the program in devlink-sim's log")
    return max(set(ports), key=ports.count)


def program_exchanges(events):
    """The program's requests as [time, answered] and its replies as (time, level)."""
    port = program_port(events)
    requests, replies = [], []
    for at, kind, peer, text in events:
        if peer != port:
            continue
        if kind == "in" and text == PROGRAM_REQUEST:
            requests.append([at, False])
        elif kind == "out" and requests:
            requests[-1][1] = True
            shake = SHAKE.search(text)
            if shake:
                replies.append((at, round(float(shake.group(1)) * 100)))
    return requests, replies


def latencies(replies, levels):
    """For each level the cape was given, the time since the last reply that asked for it."""
    merged = sorted([(at, 0, level) for at, level in replies] +
                    [(at, 1, level) for at, level in levels])
    last_sent, found, unmatched = {}, [], 0
    for at, is_cape, level in merged:
        if not is_cape:
            last_sent[level] = at
        elif level in last_sent:
            found.append((at - last_sent[level]) / 1000)
        else:
            unmatched += 1
    return found, unmatched


def ping_legs(events, pings):
    """Round trips of the probe's pings, and their reply legs (devlink-sim's send to receipt)."""
    sent_back, pending = {}, {}
    for at, kind, port, text in events:
        if kind == "in" and text.startswith(PING_REQUEST):
            pending[port] = int(text[len(PING_REQUEST):])
        elif kind == "out" and port in pending:
            sent_back[pending.pop(port)] = at
    counted = [(int(n), sent, got) for n, sent, got in pings if n >= 0]
    answered = [(n, sent, got) for n, sent, got in counted if got >= 0]
    round_trips = [(got - sent) / 1000 for _, sent, got in answered]
    reply_legs = [(got - sent_back[n]) / 1000 for n, _, got in answered if n in sent_back]
    return round_trips, reply_legs, len(counted)


def read_effect_calls(path):
    """The cape's qvPlayEffect and qvStopEffect calls as (microseconds, played, weapon), weapon
    None for the shake's: the effect whose file is a weapon's is that weapon's own."""
    handles, calls = {}, []
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            fields = line.split(None, 4)
            if len(fields) == 5 and fields[1] == "qvLoadEffectFromFile":
                name = fields[4].strip().rsplit("\\", 1)[-1]
                if name in WEAPON_FILES:
                    handles[fields[2]] = WEAPON_FILES.index(name)
            elif len(fields) >= 3 and fields[1] in ("qvPlayEffect", "qvStopEffect"):
                calls.append((int(fields[0]), fields[1] == "qvPlayEffect", handles.get(fields[2])))
    return calls


def read_weapon_calls(path):
    """The weapons' qvPlayEffect and qvStopEffect calls, as [(microseconds, held)] a weapon."""
    calls = {}
    for at, played, weapon in read_effect_calls(path):
        if weapon is not None:
            calls.setdefault(weapon, []).append((at, played))
    return calls


def read_stops(path):
    """The cape's qvStopEffect calls as (microseconds, weapon), weapon None for the shake's."""
    return [(at, weapon) for at, played, weapon in read_effect_calls(path) if not played]


def answering_stops(events, cape_path, settled):
    """Stops while devlink-sim answered, from settled to its last answer to the program: of the
    shake effect (the benchmark's levels never pause it, and a missing value stops it once, at
    the start), and of a weapon's effect while devlink-sim held its trigger. None of them is
    asked for: each is a stop for silence. Returns the count and the minutes counted."""
    port = program_port(events)
    answers = [at for at, kind, peer, _ in events if kind == "out" and peer == port]
    if not answers or answers[-1] <= settled:
        return 0, 0.0
    changes = [[(at, text == "1") for at, kind, _, text in events if kind == f"trigger{weapon}"]
               for weapon in range(len(TRIGGER_KEYS))]

    def held(weapon, at):
        before = [state for change, state in changes[weapon] if change <= at]
        return bool(before) and before[-1]

    count = len([at for at, weapon in read_stops(cape_path) if settled <= at <= answers[-1] and
                 (weapon is None or held(weapon, at))])
    return count, (answers[-1] - settled) / 60e6


def stops_text(count, minutes):
    return f"{count / minutes:.2f}" if minutes > 0 else "-"


def trigger_latencies(events, cape_path, settled):
    """From each change of a trigger in devlink-sim (after settled, and carried by a reply to
    the program before the trigger changed again), the time to the first reply carrying it and
    to the cape's qvPlayEffect (pressed) or qvStopEffect (released) on that weapon's effect.
    Also the changes carried but not played, and the weapons' calls that no change asked for
    while devlink-sim answered (a stop for silence, say)."""
    port = program_port(events)
    replies = [(at, text) for at, kind, peer, text in events if kind == "out" and peer == port]
    last_reply = replies[-1][0] if replies else -math.inf
    calls = read_weapon_calls(cape_path)
    found = {"play": [], "stop": [], "reply": [], "missed": 0, "unasked": 0}
    for weapon, key in enumerate(TRIGGER_KEYS):
        pattern = re.compile(rf"/{key}\\([01])")
        carried = [(at, match.group(1) == "1") for at, text in replies
                   if (match := pattern.search(text))]
        changes = [(at, text == "1") for at, kind, _, text in events if kind == f"trigger{weapon}"]
        own = calls.get(weapon, [])
        matched = set()
        for (at, held), (until, _) in zip(changes, changes[1:] + [(math.inf, None)]):
            if at < settled:
                continue
            reply = next((r for r, state in carried if at <= r < until and state == held), None)
            if reply is None:
                continue  # devlink-sim was silent: nothing for the program to follow
            found["reply"].append((reply - at) / 1000)
            call = next((c for c, play in own if at <= c < until and play == held), None)
            if call is None:
                found["missed"] += 1
                continue
            matched.add(call)
            found["play" if held else "stop"].append((call - at) / 1000)
        found["unasked"] += len([c for c, _ in own if settled <= c <= last_reply and
                                 c not in matched])
    return found


def trigger_keys(events, cape_path, requests, settled):
    """The trigger scenarios' figures as (key, value) pairs."""
    found = trigger_latencies(events, cape_path, settled)
    keys = []
    for name, what in (("play", "presses"), ("stop", "releases")):
        values = found[name]
        keys.append((f"trigger_{what}", str(len(values))))
        if values:
            keys += [(f"trigger_{name}_p50_ms", f"{percentile(values, 50):.2f}"),
                     (f"trigger_{name}_p99_ms", f"{percentile(values, 99):.2f}"),
                     (f"trigger_{name}_max_ms", f"{max(values):.1f}")]
    if found["reply"]:
        keys += [("trigger_to_reply_p50_ms", f"{percentile(found['reply'], 50):.2f}"),
                 ("trigger_to_reply_p99_ms", f"{percentile(found['reply'], 99):.2f}")]
    keys += [("trigger_missed", str(found["missed"])),
             ("weapon_calls_unasked", str(found["unasked"])),
             ("stops_per_min_answering",
              stops_text(*answering_stops(events, cape_path, settled)))]
    fast, _ = poll_gaps(requests)
    if fast:
        keys += [("poll_spacing_p50_ms", f"{percentile(fast, 50):.2f}"),
                 ("poll_spacing_p99_ms", f"{percentile(fast, 99):.2f}")]
    # While devlink-sim answered: how often the program asked, how many of its requests went
    # unanswered before the next (none while one request is out at a time), and how often the
    # shake effect stopped.
    port = program_port(events)
    replies = [at for at, kind, peer, _ in events if kind == "out" and peer == port]
    answering = [(at, answered) for at, answered in requests
                 if replies and settled <= at <= replies[-1]]
    if len(answering) > 1:
        span_s = (answering[-1][0] - answering[0][0]) / 1e6
        keys += [("requests_per_s", f"{(len(answering) - 1) / span_s:.1f}"),
                 ("requests_unanswered_while_answering",
                  str(len([1 for _, answered in answering[:-1] if not answered])))]
        shake_stops = [at for at, weapon in read_stops(cape_path)
                       if weapon is None and answering[0][0] <= at <= answering[-1][0]]
        keys.append(("shake_stops_while_answering", str(len(shake_stops))))
    return keys


def trigger_rows(events, cape_path, settled):
    found = trigger_latencies(events, cape_path, settled)
    rows = []
    target = f"p50 <= {TRIGGER_P50_MS:g}, p99 <= {TRIGGER_P99_MS:g} ms"
    for name, what, call in (("play", "pressed", "qvPlayEffect"),
                             ("stop", "released", "qvStopEffect")):
        values = found[name]
        if values:
            rows.append((f"trigger {what} in devlink-sim to {call}, {len(values)} changes",
                         latency_text(values), target,
                         verdict(percentile(values, 50) <= TRIGGER_P50_MS and
                                 percentile(values, 99) <= TRIGGER_P99_MS)))
        else:
            rows.append((f"trigger {what} in devlink-sim to {call}", "none", target,
                         verdict(False)))
    if found["reply"]:
        rows.append(("  of which the change to the first reply carrying it (the poll's share)",
                     latency_text(found["reply"]), "", ""))
    rows.append((f"  changes carried by a reply but not played on the cape: {found['missed']}",
                 "", "", ""))
    rows.append((f"  weapon effect calls no change asked for while devlink-sim answered: "
                 f"{found['unasked']}", "", "", ""))
    return rows


def poll_gaps(requests):
    """Gaps between the program's requests: after an answered request (fast), and after one
    unanswered when the one before it was unanswered too (slow; otherwise the tick may still
    have taken a reply that came late)."""
    fast, slow = [], []
    for before, (at, answered), (next_at, _) in zip([[0, True]] + requests, requests,
                                                     requests[1:]):
        if answered:
            fast.append((next_at - at) / 1000)
        elif not before[1]:
            slow.append((next_at - at) / 1000)
    return fast, slow


def flood_span(events):
    """The start and end of devlink-sim's stranger's stream, and how many it sent, or None."""
    start = next((at for at, kind, _, _ in events if kind == "flood-start"), None)
    end = next(((at, int(text)) for at, kind, _, text in events if kind == "flood-end"), None)
    if start is None or end is None:
        return None
    return start, end[0], end[1]


def gap_keys(events, requests, levels, replies, settled, probe, cape_path):
    """The figures of the frame and stream scenarios as (key, value) pairs: poll spacing and
    value age as the other simulators' scenarios count them, the longest gap between requests
    while devlink-sim answered, and for a stream that ended before the run did, the gaps during
    it and the time to the first value played after it; then the close at the end."""
    keys = []
    fast, _ = poll_gaps(requests)
    if fast:
        keys += [("poll_spacing_p50_ms", f"{percentile(fast, 50):.2f}"),
                 ("poll_spacing_p99_ms", f"{percentile(fast, 99):.2f}")]
    # While devlink-sim answered and perf-probe pinged it, that is until the close: the gaps
    # end at the first request after the last reply (with answers a frame late, a request can
    # be answered only after the next one, so an unanswered request does not mark the silence),
    # or at perf-probe's last ping, whichever comes first, so that a program that stopped
    # asking shows the whole of its gap.
    last_reply = replies[-1][0] if replies else -math.inf
    ends = [at for at, _ in requests if at > last_reply][:1]
    ends += [at for at, kind, _, text in events if kind == "in" and
             text.startswith(PING_REQUEST)][-1:]
    end = min(ends) if ends else requests[-1][0]
    answering = [at for at, _ in requests if at <= end]
    gaps = list(zip(answering, answering[1:] + [end]))
    if gaps:
        keys.append(("request_gap_max_ms", f"{max(b - a for a, b in gaps) / 1000:.1f}"))
    ages, _ = latencies(replies, [(at, level) for at, level in levels if at >= settled])
    if ages:
        keys += [("value_age_p50_ms", f"{percentile(ages, 50):.2f}"),
                 ("value_age_p99_ms", f"{percentile(ages, 99):.2f}")]
    span = flood_span(events)
    if span:
        start, end, sent = span
        keys += [("flood_sent", str(sent)), ("flood_s", f"{(end - start) / 1e6:.1f}"),
                 ("flood_rate_per_s", f"{sent / max(end - start, 1) * 1e6:.0f}")]
        during = [(a, b) for a, b in gaps if b > start and a < end]
        keys.append(("flood_requests", str(len([at for at in answering if start <= at < end]))))
        if during:
            keys.append(("flood_request_gap_max_ms", f"{max(b - a for a, b in during) / 1000:.1f}"))
        played = [at for at, _ in levels if start <= at < end]
        keys.append(("flood_values_played", str(len(played))))
        after = next((at for at, _ in levels if at >= end), None)
        if after is not None:
            keys.append(("flood_end_to_cape_ms", f"{(after - end) / 1000:.1f}"))
    keys.append(("stops_per_min_answering",
                 stops_text(*answering_stops(events, cape_path, settled))))
    if "exit" in probe:
        code, took = probe["exit"]
        # perf-probe ends a program still there 10 s after WM_CLOSE, with exit code 99.
        keys += [("closed_when_asked", "yes" if code != 99 else "no"),
                 ("close_to_exit_ms", f"{took / 1000:.0f}"), ("exit_code", str(code))]
    return keys


def compare_keys(requests, levels, replies, settled, probe):
    """The comparison's figures as (key, value) pairs. The CPU window and the figures of the
    answers end where perf-probe's WM_NULL messages begin, and the window's round trips are
    counted from there while devlink-sim still answered."""
    rounds = probe["respond"]
    respond_from = rounds[0][0] if rounds else math.inf
    keys = []  # the run's CPU figures follow from cpu.txt, as in every run with a CPU window
    found, _ = latencies(replies, [(at, level) for at, level in levels
                                   if settled <= at < respond_from])
    if found:
        keys += [("latency_p50_ms", f"{percentile(found, 50):.3f}"),
                 ("latency_p99_ms", f"{percentile(found, 99):.3f}"),
                 ("latency_count", str(len(found)))]
    fast, _ = poll_gaps([request for request in requests if settled <= request[0] < respond_from])
    if fast:
        keys += [("poll_spacing_p50_ms", f"{percentile(fast, 50):.2f}"),
                 ("poll_spacing_p99_ms", f"{percentile(fast, 99):.2f}")]
    silence = next((at for at, answered in requests if not answered), math.inf)
    phase = [(took, bare) for sent, took, bare in rounds if sent < silence]
    answered = [took / 1000 for took, _ in phase if took >= 0]
    floor = [bare / 1000 for _, bare in phase if bare >= 0]
    if answered:
        keys += [("round_trip_p50_ms", f"{percentile(answered, 50):.3f}"),
                 ("round_trip_p99_ms", f"{percentile(answered, 99):.3f}"),
                 ("round_trip_unanswered", str(len(phase) - len(answered)))]
    if floor:
        keys += [("round_trip_bare_p50_ms", f"{percentile(floor, 50):.3f}"),
                 ("round_trip_bare_p99_ms", f"{percentile(floor, 99):.3f}")]
    return keys


def latency_text(values):
    return (f"p50 {percentile(values, 50):.2f}  p99 {percentile(values, 99):.2f}  "
            f"max {max(values):.1f} ms")


def spacing_text(values, interval):
    p50 = percentile(values, 50)
    return (f"p50 {p50:.2f} ({p50 - interval:+.2f})  p5-p95 {percentile(values, 5):.2f}-"
            f"{percentile(values, 95):.2f}  max {max(values):.1f} ms")


def verdict(ok):
    return "met" if ok else "MISSED"


def respond_rows(rounds, settled, silence):
    """The window's WM_NULL round trips, while devlink-sim answered (after the settling time)
    and once it went silent (when there are 100 or more), each beside the same to perf-probe's
    bare timer window at the same moments (the floor)."""
    rows = []
    for name, low, high in (("answering", settled, silence), ("silent", silence, math.inf)):
        phase = [(took, bare) for sent, took, *bare in rounds if low <= sent < high]
        answered = [took / 1000 for took, _ in phase if took >= 0]
        if len(answered) < 100:
            continue
        lost = len(phase) - len(answered)
        rows.append((f"window round trip (WM_NULL), {name}, {len(answered)} messages" +
                     (f", {lost} unanswered in 1 s" if lost else ""),
                     latency_text(answered), "p99 < 1 ms",
                     verdict(percentile(answered, 99) < 1 and not lost)))
        floor = [bare[0] / 1000 for _, bare in phase if bare and bare[0] >= 0]
        if floor:
            rows.append(("  the same to perf-probe's bare timer window (floor)",
                         latency_text(floor), "", ""))
    return rows


def cpu_rows(samples):
    """Each sample: time, GetProcessTimes, GetThreadTimes summed, threads, /proc schedstat of
    the program's Wine process and of the Wine server, the probe's own GetProcessTimes (ms;
    -1 where none)."""
    first, last = samples
    wall_ms = (last[0] - first[0]) / 1000

    def share(i):
        return (last[i] - first[i]) / wall_ms * 100 if first[i] >= 0 and last[i] >= 0 else None

    win32 = [(f"GetThreadTimes over its {int(last[3])} thread(s)", share(2))]
    if share(1) != share(6):  # Wine 8 answers with the caller's own times: no figure then
        win32.append(("GetProcessTimes", share(1)))
    win32 = [(how, value) for how, value in win32 if value is not None]
    if share(4) is not None:
        how, used = "/proc/PID/schedstat of its Wine process", share(4)
    else:  # on Windows: the process's time holds that of ended threads too, so the larger
        how, used = max(win32, key=lambda item: item[1])
    notes = [f"  by {how}; " + ", ".join(f"{h} {v:.2f} %" for h, v in win32 if h != how)]
    if share(6) is not None:
        notes.append(f"  perf-probe's bare 20 Hz timer and pings, for comparison: {share(6):.2f} %")
    if share(5) is not None:
        notes.append(f"  the Wine server, serving the whole prefix: {share(5):.2f} %")
    return [(f"CPU while polling, {wall_ms / 1000:.0f} s", f"{used:.2f} % of a core",
             "< 1 % of a core", verdict(used < 1))] + [(note, "", "", "") for note in notes]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--cape", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--load", nargs=2, metavar=("BEFORE", "AFTER"))
    parser.add_argument("--cores", type=int)
    parser.add_argument("--title", default="qvDevLink.exe (64-bit build) under Wine with "
                        "devlink-sim and the virtual cape, on loopback")
    parser.add_argument("--settle", type=float, default=3,
                        help="seconds after the first request before the value age is counted")
    parser.add_argument("--cpu-line", action="store_true",
                        help="print only 'cpu PROGRAM FLOOR' (% of a core)")
    parser.add_argument("--gaps", action="store_true",
                        help="add the figures of the frame and stream scenarios to the table")
    parser.add_argument("--triggers", action="store_true",
                        help="the trigger scenarios' figures in place of the shake value's")
    parser.add_argument("--compare", action="store_true",
                        help="with --keys: the comparison's figures (CPU, answer to cape, "
                        "poll spacing, window round trip)")
    parser.add_argument("--keys", action="store_true",
                        help="print only those figures, a 'key value' line each")
    args = parser.parse_args()

    events = read_sim(args.sim)
    probe = read_probe(args.probe)
    if args.cpu_line:
        first, last = probe["cpu"]
        wall_ms = (last[0] - first[0]) / 1000
        program = (last[4] if last[4] >= 0 else last[2]) - (first[4] if first[4] >= 0 else first[2])
        print(f"cpu {program / wall_ms * 100:.3f} {(last[6] - first[6]) / wall_ms * 100:.3f}")
        return
    requests, replies = program_exchanges(events)
    levels, stops = read_cape(args.cape)
    settled = requests[0][0] + args.settle * 1e6
    if args.keys and args.compare:
        for key, value in compare_keys(requests, levels, replies, settled, probe):
            print(key, value)
        return
    if args.keys:
        keys = (trigger_keys(events, args.cape, requests, settled) if args.triggers else
                gap_keys(events, requests, levels, replies, settled, probe, args.cape))
        for key, value in keys:
            print(key, value)
        return
    found, unmatched = latencies(replies, levels)
    round_trips, reply_legs, _ = ping_legs(events, probe["ping"])
    if (not found and not args.triggers) or not round_trips:
        sys.exit("figures: no level changes or no pings answered")

    rows = []  # (figure, measured, target, verdict); rows with only a figure are notes
    # The first request left unanswered: devlink-sim went silent.
    silence = next((at for at, answered in requests if not answered), math.inf)
    if args.triggers:
        rows += trigger_rows(events, args.cape, settled)
    else:
        floor = percentile(round_trips, 50)
        p50, p99 = percentile(found, 50), percentile(found, 99)
        rows.append((f"reply-to-cape latency, {len(found)} changes", latency_text(found),
                     f"p50 <= {floor + 0.5:.2f} (floor + 0.5), p99 < 2 ms",
                     verdict(p50 <= floor + 0.5 and p99 < 2 and len(found) >= 1000 and
                             not unmatched)))
        # Once a reply comes after its tick's wait, the next tick takes it in, and each tick
        # after that the reply of the one before. No tick a step behind can be quicker than the
        # interval less the wait, and no tick in step slower than the wait: half the interval
        # parts them.
        in_step = [value for value in found if value < FAST / 2]
        behind = [value for value in found if value >= FAST / 2]
        for name, values in (("in step (taken by the tick that asked)", in_step),
                             ("a tick behind", behind)):
            if values:
                rows.append((f"  {name}: {len(values)}", latency_text(values), "", ""))
        if unmatched:
            rows.append((f"  levels that no reply asked for: {unmatched}", "", "", ""))
        # The benchmark's levels never pause the effect: while devlink-sim answers, only a
        # silence called for an answer that was merely late stops it.
        late = len([at for at in stops if at < silence])
        rows.append((f"  qvStopEffect while devlink-sim answered: {late}", "", "", ""))
        ages, _ = latencies(replies, [(at, level) for at, level in levels if at >= settled])
        if ages:
            rows.append((f"value age on the cape after {args.settle:g} s, {len(ages)} values",
                         latency_text(ages), "", ""))
        late_stops = len([at for at in stops if at >= settled and at < silence])
        rows.append((f"  qvStopEffect after {args.settle:g} s while devlink-sim answered: "
                     f"{late_stops}", "", "", ""))
    count, minutes = answering_stops(events, args.cape, settled)
    if minutes > 0:
        rows.append((f"stops per minute while devlink-sim answered ({count} in "
                     f"{minutes:.1f} min after {args.settle:g} s)", stops_text(count, minutes),
                     "0", verdict(count == 0)))
    legs = f" (reply leg p50 {percentile(reply_legs, 50):.2f})" if reply_legs else ""
    rows.append((f"loopback round trip (floor), {len(round_trips)} pings",
                 latency_text(round_trips) + legs, "", ""))

    rows += respond_rows(probe["respond"], settled, silence)

    fast, slow = poll_gaps(requests)
    if fast:
        rows.append((f"poll spacing, replies coming, {len(fast)} gaps", spacing_text(fast, FAST),
                     f"p50 <= {FAST + 2:g} ms", verdict(percentile(fast, 50) <= FAST + 2)))
    ticks = [tick[0] for tick in probe["tick"]]
    timer = [(b - a) / 1000 for a, b in zip(ticks, ticks[1:])]
    if timer:
        rows.append((f"  bare {FAST:g} ms window timer (floor), {len(timer)} gaps",
                     spacing_text(timer, FAST), "", ""))
    if slow:
        limit = SLOW + RECEIVE_WAIT + 2
        rows.append((f"poll spacing, silent, {len(slow)} gaps", spacing_text(slow, SLOW),
                     f"p50 <= {limit:g} ms (with the {RECEIVE_WAIT:g} ms wait)",
                     verdict(percentile(slow, 50) <= limit)))

    if args.gaps:
        rows.append(("frame and stream figures:", "", "", ""))
        rows += [(f"  {key}", value, "", "") for key, value in
                 gap_keys(events, requests, levels, replies, settled, probe, args.cape)]

    if len(probe["cpu"]) == 2:
        rows += cpu_rows(probe["cpu"])
    if "memory" in probe:
        peak, _, hwm_kib = probe["memory"]
        unix = f" (VmHWM of its Wine process {hwm_kib / 1024:.1f} MiB)" if hwm_kib >= 0 else ""
        rows.append(("peak working set (GetProcessMemoryInfo)", f"{peak / 2**20:.1f} MiB{unix}",
                     "", ""))
    if len(probe["resources"]) == 2:
        (t0, ws0, h0, rss0), (t1, ws1, h1, rss1) = probe["resources"]
        minutes = (t1 - t0) / 60e6
        rows.append((f"resources, then {minutes:.1f} min later",
                     f"working set {ws0 / 2**20:.1f} -> {ws1 / 2**20:.1f} MiB, "
                     f"handles {int(h0)} -> {int(h1)}, Wine process RSS {rss0 / 1024:.1f} -> "
                     f"{rss1 / 1024:.1f} MiB", "no growth", verdict(h1 <= h0 and ws1 <= ws0 * 1.05)))
    if "start" in probe:
        first_request = (requests[0][0] - probe["start"][0]) / 1e6
        window = ""
        if "window" in probe:
            window = f" (window found at {(probe['window'][0] - probe['start'][0]) / 1e6:.3f} s)"
        rows.append(("process start to first request", f"{first_request:.3f} s{window}",
                     "< 0.5 s", verdict(first_request < 0.5)))
    if "exit" in probe:
        code, took = probe["exit"]
        rows.append(("exit after WM_CLOSE", f"code {code}, gone after {took / 1000:.0f} ms",
                     "code 0", verdict(code == 0)))

    print(args.title)
    if args.load:
        cores = f" on {args.cores} cores" if args.cores else ""
        print(f"load average (1, 5, 15 min): {args.load[0]} before, {args.load[1]} after{cores}")
    table = [row for row in rows if row[1]]
    widths = [max(len(row[i]) for row in table) for i in range(3)]
    print("  ".join(title.ljust(width) for title, width in
                    zip(("figure", "measured", "target"), widths)))
    for row in rows:
        if row[1]:
            print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)) + "  " +
                  row[3])
        else:
            print(row[0])


if __name__ == "__main__":
    main()
