#!/usr/bin/python3 -u
"""The whole rename road at N real files, through the program as it ships, in its real window.

What it does, in order:
  1. makes N files (item-000001.txt ...) in <base>/files on the real disk (it refuses tmpfs), with a
     private HOME under <base>/home, so the program's settings, journals, evidence and logs go to
     the same disk;
  2. starts a private Xvfb display (1600x1000) and the program on it (the Release build, pinned with
     taskset to cores 2-7; Xvfb and the probe stay on cores 0-1), opens 文件重命名 and adds the N
     files through the file chooser (type the folder, select all, 打开);
  3. chooses the 插入 rule and types its text key by key, timing each key to the new names on
     screen;
  4. presses 开始重命名 and times the press to the first file renamed on disk, to the last one, and
     to the window at rest; then waits 30 s;
  5. clicks 命名撤销 and 确定 and times the undo the same way.

Throughout, a separate probe process sends the window an _NET_WM_PING client message every 10 ms.
Qt answers it on the main thread while it handles X events, so a ping's wait is how long the main
thread could not take input or repaint: the longest wait in a phase is its longest freeze (to within
the 10 ms period). The ping goes through the X server both ways, so the probe also times its own
round trip to the X server every 10 ms, on a connection of its own: each phase reports the longest
(x_server_longest_ms), and a ping that waited while the X server was as slow waited for the X
server, not for the program (on a loaded machine the X server's two cores are shared with
builds). The folder is watched with inotify (renames appear the moment the kernel makes
them); the process's VmRSS and VmHWM are read from /proc every 100 ms, and VmHWM is reset before the
press.

"New names visible" is the first and last change of the screen's pixels over the new-name column
of the first rows after a key (polled with GetImage), until the window is at rest: the last change
is the moment the names the key made are drawn.

"At rest": no ping has waited longer than 50 ms for 2 s; the phase ends at the reply of the last
slow ping.

usage (from the repository root, after a Release build of the program, e.g. ./run.sh's):
    bench/real_window_road.py [--count N]... [--app PATH] [--base DIR] [--stop-after-first SECONDS]
        [--cpus LIST] [--keep] [--env K=V]... [--add files|folder] [--no-syncs] [--x-nice N] [--perf]
  --count N              files to rename (repeatable: one run per count; default 10000)
  --app PATH             the program (default build/release/bin/LQBatchRename)
  --base DIR             scratch folder on the disk (default /var/tmp/lq-real-road); each run uses
                         DIR/N, emptied first
  --stop-after-first S   end the run S seconds after the first rename on disk (for 100,000 files,
                         whose batch takes about half an hour of disk syncs); no batch end, no undo
  --cpus LIST            cores for the program (default 2-7)
  --keep                 keep the files and the home afterwards (default: removed at the end,
                         the report and screenshots stay)
  --env K=V              one more variable in the program's environment (repeatable)
  --add files|folder     list the files through 添加文件 (type the folder in the chooser, select
                         all, 打开: the default) or through 从文件夹中导入文件 (type the folder,
                         导入). Qt's file chooser sorts its list in a way that grows with the
                         square of the files: at 100,000 it had not answered after 4 minutes, so
                         use folder there
  --no-syncs             run the program with libeatmydata preloaded (Debian package eatmydata):
                         its fsync/fdatasync/sync calls return at once, so a 100,000-file batch
                         ends in minutes and its end and its undo can be measured; every figure
                         of such a run says so. The press is measured with real syncs
                         (--stop-after-first)
  --x-nice N             the X server's and the probe's niceness (default -10, which needs root;
                         0 as before): builds on the same cores otherwise delay the X server,
                         and every round trip the program makes to it (a paint's sync, the
                         pointer's position) waits as long; x_server_longest_ms shows how slow
                         it still was
  --renice-workers N     an experiment: every 50 ms the driver gives each thread of the program
                         but its main thread and Qt's X reader thread niceness N, as if the
                         program started its workers at a lower priority
  --perf                 record the program's main thread and Qt's X reader thread with perf
                         (processor samples, and where they blocked) over the folder import
                         (--add folder: from 导入 to rest), from the press to the first
                         rename (or to the stop), then from there to 30 s after the batch's end,
                         and from 命名撤销 to 30 s after the undo's end; every wait over 16 ms is
                         then listed with what the main thread did meanwhile (stalls.txt, and at
                         the end of report.txt). The windows are about 1 MB a second.
                         `real_window_road.py --stalls DIR/N` lists them again from the files
Writes DIR/N/report.txt (the figures), report.json, probe.log (every ping) and screenshots
(added.png, key.png, batch-end.png, undo-end.png), with --perf also perf-*.data and stalls.txt;
prints the figures at the end.

Needs: Xvfb, xdotool, ImageMagick's import, dbus-run-session, python3-xlib (for /usr/bin/python3);
perf for --perf.
It is a measurement, not a test: nothing in test.sh runs it, and its figures depend on the disk and
the machine's load (reported with every phase).
"""

import argparse
import ctypes
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time

WIDTH, HEIGHT = 1600, 1000
# Screen positions at 1600x1000 (the window opens centred at its default size).
TILE_FILE_RENAME = (696, 392)
ADD_FILES = (409, 236)
IMPORT_FOLDER = (568, 236)
CHOOSER_FIRST_ROW = (645, 369)
CHOOSER_OPEN = (1038, 657)
TAB_INSERT = (1213, 292)
INSERT_TEXT_FIELD = (1265, 392)
START_BUTTON = (1029, 236)
UNDO_BUTTON = (1043, 295)
UNDO_CONFIRM = (900, 556)
# A strip of 开始重命名 left of its text, and the text of 命名撤销.
START_BUTTON_EDGE = (978, 225, 8, 25)
UNDO_BUTTON_TEXT = (1010, 287, 80, 16)
# The new-name column over the first four rows.
NEW_NAME_REGION = (570, 360, 160, 240)

PING_PERIOD = 0.010
SLOW_MS = 50.0
QUIET_S = 2.0


def now():
    return time.monotonic()


# ---------------------------------------------------------------------------------------------
# The probe: a separate process, so that nothing the driver does delays a reply's reading.

def probe_main(display, pid, log_path):
    from Xlib import X, display as xdisplay, error as xerror
    from Xlib.protocol import event as xevent

    d = xdisplay.Display(display)
    root = d.screen().root
    # Qt sends its reply to the root window for StructureNotify listeners.
    root.change_attributes(event_mask=X.StructureNotifyMask)
    wm_protocols = d.intern_atom("WM_PROTOCOLS")
    net_wm_ping = d.intern_atom("_NET_WM_PING")
    net_wm_pid = d.intern_atom("_NET_WM_PID")
    out = open(log_path, "w", buffering=1 << 16)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    write_lock = threading.Lock()

    def control():
        # The X server's own answer time, on a connection of its own: a round trip every 10 ms.
        # A ping that waits while these do too waited for the X server (or for this probe's
        # cores), not for the program.
        c = xdisplay.Display(display)
        n = 0
        while not stop:
            n += 1
            t = now()
            c.get_input_focus()
            r = now()
            with write_lock:
                out.write("X %d %.6f %.6f\n" % (n, t, r))
            time.sleep(max(0.0, PING_PERIOD - (now() - t)))

    threading.Thread(target=control, daemon=True).start()

    def find_target():
        best = None
        for w in root.query_tree().children:
            try:
                attrs = w.get_attributes()
                if attrs.map_state != X.IsViewable:
                    continue
                p = w.get_full_property(net_wm_pid, X.AnyPropertyType)
                if not p or p.value[0] != pid:
                    continue
                prot = w.get_full_property(wm_protocols, X.AnyPropertyType)
                if not prot or net_wm_ping not in prot.value:
                    continue
                g = w.get_geometry()
                area = g.width * g.height
                if best is None or area > best[0]:
                    best = (area, w)
            except xerror.XError:
                continue
        return best[1] if best else None

    target = None
    next_find = 0.0
    seq = 0
    next_send = now()
    while not stop:
        t = now()
        if t >= next_find:
            try:
                target = find_target()
            except xerror.XError:
                target = None
            next_find = t + 0.5
            with write_lock:
                out.write("W %d %.6f\n" % (target.id if target else 0, t))
        if t >= next_send:
            if target is not None:
                seq += 1
                ev = xevent.ClientMessage(window=target, client_type=wm_protocols,
                                          data=(32, [net_wm_ping, seq, target.id, 0, 0]))
                target.send_event(ev, event_mask=0, onerror=xerror.CatchError())
                d.flush()
                with write_lock:
                    out.write("S %d %.6f\n" % (seq, now()))
            next_send += PING_PERIOD
            if next_send < t:
                next_send = t + PING_PERIOD
        while d.pending_events():
            e = d.next_event()
            if e.type == X.ClientMessage and e.client_type == wm_protocols:
                fmt, data = e.data
                if data[0] == net_wm_ping:
                    with write_lock:
                        out.write("R %d %.6f\n" % (data[1], now()))
        # Every turn: a reply still in this buffer would read as a ping not yet answered.
        with write_lock:
            out.flush()
        wait = max(0.0, min(next_send, next_find) - now())
        select.select([d.fileno()], [], [], wait)
    out.flush()


class PingLog:
    """Reads the probe's log as it grows: sends, replies, and which ones waited."""

    def __init__(self, path):
        self.path = path
        self.pos = 0
        self.partial = ""
        self.sent = {}
        self.order = []
        self.replied = {}
        self.skip = []
        self.x_trips = []  # (send, reply) of the probe's own round trips to the X server

    def update(self):
        try:
            with open(self.path) as f:
                f.seek(self.pos)
                chunk = f.read()
                self.pos = f.tell()
        except FileNotFoundError:
            return
        lines = (self.partial + chunk).split("\n")
        self.partial = lines.pop()
        for line in lines:
            parts = line.split()
            if len(parts) == 4 and parts[0] == "X":
                self.x_trips.append((float(parts[2]), float(parts[3])))
                continue
            if len(parts) != 3:
                continue
            kind, n, t = parts[0], int(parts[1]), float(parts[2])
            if kind == "S":
                self.sent[n] = t
                self.order.append(n)
            elif kind == "R" and n not in self.replied:
                self.replied[n] = t

    @property
    def t0(self):
        return self.sent[self.order[0]] if self.order else 0.0

    def intervals(self, end):
        """(send, reply) of every ping; an unanswered one waits until `end`. A ping whose wait
        overlaps a screenshot is left out: Xvfb served the screenshot meanwhile, not the ping."""
        out = []
        for n, s in self.sent.items():
            r = self.replied.get(n, end)
            if not any(a <= r and s <= b for a, b in self.skip):
                out.append((s, r))
        return out

    def longest_wait(self, a, b):
        """The longest a ping waited within [a, b] (ms), and the moment that wait ended."""
        best, at = 0.0, None
        for s, r in self.intervals(b):
            lo, hi = max(s, a), min(r, b)
            if hi > lo and hi - lo > best:
                best, at = hi - lo, hi
        return best * 1000.0, at

    def slow_runs(self, over_ms, a, b, end, leave_out_screenshots=False):
        """The runs of pings sent within [a, b] that waited over `over_ms`, overlapping ones merged:
        [start, end] each; a ping never answered waits until `end`."""
        runs, cur = [], None
        for n in self.order:
            s = self.sent[n]
            if s < a or s > b:
                continue
            r = self.replied.get(n, end)
            if (r - s) * 1000.0 <= over_ms:
                continue
            if leave_out_screenshots and any(x <= r and s <= y for x, y in self.skip):
                continue
            if cur and s <= cur[1]:
                cur[1] = max(cur[1], r)
            else:
                cur = [s, r]
                runs.append(cur)
        return runs

    def x_longest(self, a, b):
        """The longest the X server took to answer the probe's own round trip within [a, b] (ms)."""
        best = 0.0
        for s, r in self.x_trips:
            lo, hi = max(s, a), min(r, b)
            if hi > lo and not any(x <= r and s <= y for x, y in self.skip):
                best = max(best, hi - lo)
        return best * 1000.0

    def waits_over(self, a, b, ms):
        return sum(1 for s, r in self.intervals(b) if a <= s <= b and (r - s) * 1000.0 > ms)

    def recent(self, since):
        """(seq, send) of the pings sent since `since`, newest first."""
        seqs = self.order
        i = len(seqs) - 1
        while i >= 0 and self.sent[seqs[i]] >= since:
            yield seqs[i], self.sent[seqs[i]]
            i -= 1

    def last_slow(self, since, t):
        """The last moment after `since` when the window was slow: a slow reply, or a ping still
        unanswered for more than SLOW_MS at `t`. Pings go out every 10 ms and are answered in
        order, so a long wait always shows in the pings sent in the last second before it ended."""
        last = None
        for n, s in self.recent(since - 1.0):
            r = self.replied.get(n)
            if r is None:
                if t - s > SLOW_MS / 1000.0:
                    return t
                continue
            if r >= since and (r - s) * 1000.0 > SLOW_MS:
                last = r if last is None else max(last, r)
        return last

    def answering(self, t):
        recent = [n for n, s in self.recent(t - 1.0) if s <= t - 0.1]
        return bool(recent) and any(n in self.replied for n in recent)


# ---------------------------------------------------------------------------------------------
# The folder: inotify, counting how many of the original names are present.

IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE, IN_DELETE, IN_Q_OVERFLOW = 0x40, 0x80, 0x100, 0x200, 0x4000


class FolderWatch(threading.Thread):
    def __init__(self, folder, originals):
        super().__init__(daemon=True)
        self.folder = folder
        self.originals = originals
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(0o4000)  # IN_NONBLOCK
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        wd = self.libc.inotify_add_watch(self.fd, folder.encode(),
                                         IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE)
        if wd < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.lock = threading.Lock()
        self.present = self.count()
        self.first_event = None
        self.first_new_name = None
        self.first_original_back = None
        self.done_at = {}
        self.last_event = None
        self.stop = False

    def count(self):
        return sum(1 for n in os.listdir(self.folder) if n in self.originals)

    def reset_marks(self):
        with self.lock:
            self.first_event = self.first_new_name = self.first_original_back = None

    def run(self):
        while not self.stop:
            r, _, _ = select.select([self.fd], [], [], 0.2)
            if not r:
                continue
            try:
                buf = os.read(self.fd, 1 << 20)
            except BlockingIOError:
                continue
            t = now()
            i = 0
            with self.lock:
                while i < len(buf):
                    wd, mask, cookie, ln = struct.unpack_from("iIII", buf, i)
                    name = buf[i + 16:i + 16 + ln].rstrip(b"\0").decode(errors="replace")
                    i += 16 + ln
                    if mask & IN_Q_OVERFLOW:
                        self.present = self.count()
                        continue
                    if self.first_event is None:
                        self.first_event = t
                    self.last_event = t
                    orig = name in self.originals
                    if mask & (IN_MOVED_FROM | IN_DELETE):
                        if orig:
                            self.present -= 1
                    if mask & (IN_MOVED_TO | IN_CREATE):
                        if orig:
                            self.present += 1
                            if self.first_original_back is None:
                                self.first_original_back = t
                        elif self.first_new_name is None and not name.startswith("."):
                            self.first_new_name = t
                for target in (0, len(self.originals)):
                    if self.present == target and target not in self.done_at:
                        self.done_at[target] = t

    def wait_for(self, what, timeout):
        end = now() + timeout
        next_count = now() + 1.0
        while now() < end:
            with self.lock:
                v = what(self)
            if v is not None:
                return v
            if now() >= next_count:
                # The counter follows the events; a listing now and then keeps it honest.
                n = self.count()
                with self.lock:
                    self.present = n
                    for target in (0, len(self.originals)):
                        if n == target and target not in self.done_at and self.last_event:
                            self.done_at[target] = self.last_event
                next_count = now() + 1.0
            time.sleep(0.005)
        return None

    def forget_done(self):
        with self.lock:
            self.done_at.clear()


# ---------------------------------------------------------------------------------------------
# What the main thread did while a ping waited (--perf): perf samples its stack every 4 ms of
# processor time and at every switch off a core (where it blocked), and marks every switch in and out;
# every wait over 16 ms is then given the samples taken within it.

PERF_HZ = 250
STALL_MS = 16.0


def reader_thread(pid):
    """The thread id of Qt's X event reader in the program, or None."""
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                if f.read().strip().startswith("QXcbEventQueue"):
                    return int(tid)
    except OSError:
        pass
    return None


class PerfWindow:
    """perf record on the program's main thread (its pid) from start to stop(), on perf's own core."""

    def __init__(self, run, tag):
        self.path = run.path("perf-%s.data" % tag)
        self.tag = tag
        # Qt's X reader thread too: it takes the X server's events off the socket and wakes the main
        # thread, so the main thread waits for events while the reader cannot run.
        self.reader = reader_thread(run.app_pid)
        tids = [run.app_pid] + ([self.reader] if self.reader else [])
        self.proc = subprocess.Popen(
            ["taskset", "-c", "0-1", "perf", "record", "-q", "-t", ",".join(map(str, tids)),
             "-k", "CLOCK_MONOTONIC",
             # The processor samples at PERF_HZ; every switch off a core with its stack.
             "-e", "cpu-clock/period=%d/" % (1000000000 // PERF_HZ), "-e", "sched:sched_switch", "-c", "1",
             "--switch-events",
             "--call-graph", "dwarf,16384", "-o", self.path],
            stdout=subprocess.DEVNULL, stderr=open(run.path("perf-%s.log" % tag), "w"))
        self.start = now()
        self.stop_at = None
        time.sleep(0.5)  # perf attaches

    def stop(self):
        if self.stop_at is None:
            self.stop_at = now()
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(120)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def off_core_periods(events):
    """(from, to, kind, frames) of every time the main thread was off a core: kind is "blocked"
    (it waited for something; frames are where) or "runnable" (preempted, waiting for a core)."""
    periods, stack, out = [], [], None
    for t, kind, frames in events:
        if kind == "block":
            stack = frames
        elif kind in ("out", "preempt"):
            out = (t, "blocked" if kind == "out" else "runnable", stack)
            stack = []
        elif kind == "in" and out is not None:
            periods.append((out[0], t, out[1], out[2]))
            out = None
    return periods


def stall_lines(pings, windows, pid, app_name):
    """Every run of pings that waited over STALL_MS within a perf window, with what the main thread
    did meanwhile: processor time (samples), time blocked and where, time runnable but off a core."""
    lines = []
    sample_ms = 1000.0 / PERF_HZ
    for tag, start, stop, path, reader in windows:
        events = perf_events(path, pid)
        periods = off_core_periods(events)
        reader_periods = off_core_periods(perf_events(path, reader)) if reader else []
        runs = pings.slow_runs(STALL_MS, start + 0.5, stop, stop, leave_out_screenshots=True)
        lines.append("## %s: %d waits over %.0f ms (perf from %.2f to %.2f s of the run)"
                     % (tag, len(runs), STALL_MS, start - pings.t0, stop - pings.t0))
        summary_at = len(lines)
        # Summed over the waits (ms): on a core, runnable off one, blocked in a round trip to the
        # X server, blocked in Qt's paint thread pool, blocked elsewhere, waiting for events; and
        # the X reader thread runnable off a core.
        sums = dict.fromkeys(("wait", "core", "runnable", "x", "pool", "other", "events", "reader"), 0.0)
        for a, b in runs:
            cpu = [e for e in events if e[1] == "cpu" and a <= e[0] <= b]
            off = [(max(f, a), min(t, b), kind, frames) for f, t, kind, frames in periods
                   if f < b and t > a]
            blocked = sum(t - f for f, t, kind, _ in off if kind == "blocked")
            runnable = sum(t - f for f, t, kind, _ in off if kind == "runnable")
            idle = sum(t - f for f, t, kind, frames in off if kind == "blocked" and waits_for_events(frames))
            sums["wait"] += b - a
            sums["core"] += len(cpu) * sample_ms / 1000.0
            sums["runnable"] += runnable
            sums["events"] += idle
            for f, t, kind, frames in off:
                if kind != "blocked" or waits_for_events(frames):
                    continue
                names = [short_name(sym) for sym, _ in frames]
                if any(n.startswith(("QXcbConnection::sync", "xcb_wait_for_reply", "QCursor::pos")) for n in names):
                    sums["x"] += t - f
                elif any(n.startswith(("QSemaphore::acquire", "QThreadPool", "QWaitCondition::wakeOne"))
                         for n in names):
                    sums["pool"] += t - f
                else:
                    sums["other"] += t - f
            sums["reader"] += sum(min(t, b) - max(f, a) for f, t, kind, _ in reader_periods
                                  if kind == "runnable" and f < b and t > a)
            lines.append("- at %.2f s: %.0f ms; main thread: ~%.0f ms on a core (%d samples), %.0f ms "
                         "blocked (%.0f of them waiting for events), %.0f ms runnable off a core; "
                         "the X server's longest round trip meanwhile %.0f ms" % (
                             a - pings.t0, (b - a) * 1000.0, len(cpu) * sample_ms, len(cpu),
                             blocked * 1000.0, idle * 1000.0, runnable * 1000.0, pings.x_longest(a, b)))
            if idle > 0.8 * (b - a):
                lines.append("  the main thread waited for events: the wait was outside it (the X "
                             "server, Qt's X reader thread or the probe)")
            for f, t, kind, frames in reader_periods:
                lo, hi = max(f, a), min(t, b)
                if hi - lo < 0.004 or kind == "blocked" and reader_waits(frames):
                    continue
                lines.append("  X reader thread %s %.0f ms%s" % (
                    kind, (hi - lo) * 1000.0,
                    " in " + call_path(frames, app_name) if kind == "blocked" else ""))
            tally = {}
            for _, _, frames in cpu:
                key = call_path(frames, app_name)
                tally[key] = tally.get(key, 0) + 1
            for key, count in sorted(tally.items(), key=lambda kv: -kv[1])[:4]:
                lines.append("  %3d × %s" % (count, key))
            for f, t, kind, frames in sorted(off, key=lambda x: x[0] - x[1])[:3]:
                if kind == "blocked" and t - f >= 0.002 and not waits_for_events(frames):
                    lines.append("  blocked %.0f ms in %s" % ((t - f) * 1000.0, call_path(frames, app_name)))
        lines.insert(summary_at, "summed over these waits: %.0f ms; the main thread ~%.0f on a core, %.0f runnable "
                     "off a core, %.0f blocked in round trips to the X server, %.0f in Qt's paint thread "
                     "pool, %.0f elsewhere, %.0f waiting for events; Qt's X reader thread %.0f runnable "
                     "off a core" % tuple(sums[k] * 1000.0 for k in (
                         "wait", "core", "runnable", "x", "pool", "other", "events", "reader")))
    return lines


def perf_events(path, tid):
    """(time, kind, frames) of one thread: kind is cpu, block (a switch's stack), out, preempt, in;
    frames are (symbol, library) from the innermost."""
    out = subprocess.run(["perf", "script", "-i", path, "--show-switch-events", "--no-inline",
                          "-F", "tid,time,event,ip,sym,dso"], capture_output=True, text=True,
                         errors="replace").stdout
    events, cur = [], None
    for line in out.split("\n"):
        if not line.strip():
            cur = None
            continue
        if line.startswith("\t"):
            if cur is not None:
                parts = line.strip().split(" ", 1)
                sym, _, dso = (parts[1] if len(parts) > 1 else "").rpartition(" (")
                cur[2].append((sym, os.path.basename(dso.rstrip(")"))))
            continue
        fields = line.split()
        if len(fields) < 3 or not fields[0].isdigit() or int(fields[0]) != tid:
            cur = None
            continue
        t = float(fields[1].rstrip(":"))
        rest = " ".join(fields[2:])
        if rest.startswith("PERF_RECORD_SWITCH"):
            kind = "in" if " IN" in rest else ("preempt" if "preempt" in rest else "out")
            events.append((t, kind, []))
            cur = None
        else:
            cur = (t, "cpu" if "cpu-clock" in rest else "block", [])
            events.append(cur)
    return events


def reader_waits(frames):
    """Whether a blocked stack of the X reader thread is it waiting for the X server."""
    return any(short_name(sym).startswith(("xcb_wait_for_event", "__poll", "poll"))
               for sym, _ in frames[:16])


def waits_for_events(frames):
    """Whether a blocked stack is the event loop waiting for its next event."""
    names = [short_name(sym) for sym, _ in frames[:16]]
    return any(n in ("__poll", "poll", "ppoll") for n in names) and any(
        n.startswith(("g_main_context", "QEventDispatcher")) for n in names)


def short_name(sym):
    """A symbol without its offset, template arguments and parameters."""
    sym = sym.split("+0x")[0]
    out, depth = [], 0
    for ch in sym:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth = max(0, depth - 1)
        elif depth == 0:
            out.append(ch)
    return "".join(out).replace("[abi:cxx11]", "").strip()


def call_path(frames, app_name):
    """A stack in one line: its innermost frame, then the program's own frames outward (up to six),
    or Qt's when it has none; the event loop's and the standard library's frames left out."""
    if not frames:
        return "(no stack)"
    leaf = "%s [%s]" % (short_name(frames[0][0]), frames[0][1])
    skip = ("QCoreApplication", "QApplication", "QApplicationPrivate", "QEventLoop", "QEventDispatcher",
            "QWidget::event", "QObject::event", "std::", "main")
    own, qt = [], []
    for sym, dso in frames[1:]:
        name = short_name(sym)
        if name.startswith(skip) or "{lambda" in name and not own:
            continue
        if dso == app_name and name not in own:
            own.append(name)
        elif dso.startswith("libQt6") and len(qt) < 3 and not own:
            qt.append(name)
    return " < ".join([leaf] + qt + own[:6])


# ---------------------------------------------------------------------------------------------
# The driver.

class Run:
    def __init__(self, args, count):
        self.args = args
        self.n = count
        self.dir = os.path.join(args.base, str(count))
        self.files = os.path.join(self.dir, "files")
        self.home = os.path.join(self.dir, "home")
        self.phases = []
        self.rss = []  # (t, rss_kb, hwm_kb)
        self.procs = []
        self.app_pid = None
        self.notes = []
        self.shots = []
        self.perf = []

    # --- setup -------------------------------------------------------------------------------
    def prepare_files(self):
        if os.path.exists(self.dir):
            shutil.rmtree(self.dir)
        os.makedirs(self.files)
        os.makedirs(os.path.join(self.home, "run"), mode=0o700)
        fstype = subprocess.run(["stat", "-f", "-c", "%T", self.dir], capture_output=True,
                                text=True).stdout.strip()
        if fstype in ("tmpfs", "ramfs"):
            sys.exit("real_window_road: %s is on %s; pass --base on a disk" % (self.dir, fstype))
        self.fstype = fstype
        self.originals = set()
        for i in range(1, self.n + 1):
            name = "item-%06d.txt" % i
            with open(os.path.join(self.files, name), "w") as f:
                f.write("x\n")
            self.originals.add(name)
        os.sync()

    def start(self):
        for k in range(40, 100):
            if not os.path.exists("/tmp/.X%d-lock" % k):
                self.display = ":%d" % k
                break
        xvfb = subprocess.Popen(["nice", "-n", str(self.args.x_nice), "taskset", "-c", "0-1", "Xvfb",
                                 self.display, "-screen", "0",
                                 "%dx%dx24" % (WIDTH, HEIGHT), "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=open(self.path("xvfb.log"), "w"))
        self.procs.append(xvfb)
        time.sleep(1.0)
        pidfile = self.path("app.pid")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "XDG_RUNTIME_DIR": os.path.join(self.home, "run"), "DISPLAY": self.display,
               "LANG": "zh_CN.UTF-8"}
        env.update(kv.split("=", 1) for kv in self.args.env)
        app = subprocess.Popen(["dbus-run-session", "--", "sh", "-c",
                                'echo $$ >"$0"; exec taskset -c "$1" "$2"', pidfile,
                                self.args.cpus, os.path.abspath(self.args.app)],
                               env=env, stdout=open(self.path("app.log"), "w"),
                               stderr=subprocess.STDOUT)
        self.procs.append(app)
        for _ in range(100):
            if os.path.exists(pidfile) and open(pidfile).read().strip():
                break
            time.sleep(0.1)
        self.app_pid = int(open(pidfile).read().strip())
        probe = subprocess.Popen(["nice", "-n", str(self.args.x_nice), "taskset", "-c", "0-1",
                                  sys.executable, os.path.abspath(__file__),
                                  "--probe", self.display, str(self.app_pid),
                                  self.path("probe.log")])
        self.procs.append(probe)
        self.probe = probe
        self.pings = PingLog(self.path("probe.log"))
        threading.Thread(target=self.sample_rss, daemon=True).start()
        if self.args.renice_workers:
            threading.Thread(target=self.renice_workers, daemon=True).start()
        from Xlib import display as xdisplay
        self.xd = xdisplay.Display(self.display)
        time.sleep(3.0)

    def renice_workers(self):
        """--renice-workers N: every 50 ms, each thread of the program but the main thread and Qt's
        own threads (the X reader, the pool that fills its paints, D-Bus) gets niceness N (an experiment: how the window answers when the program's own
        workers give way to the threads that serve it)."""
        done = set()
        while True:
            reader = reader_thread(self.app_pid)
            try:
                tids = [int(t) for t in os.listdir("/proc/%d/task" % self.app_pid)]
            except OSError:
                return
            for tid in tids:
                if tid in done or tid == self.app_pid or tid == reader:
                    continue
                try:
                    with open("/proc/%d/task/%d/comm" % (self.app_pid, tid)) as f:
                        name = f.read().strip()
                except OSError:
                    continue
                # Qt's own threads serve the main thread: the pooled ones fill its paints.
                if name.startswith(("Thread (pooled)", "QDBus", "QXcb", "gmain", "gdbus")):
                    done.add(tid)
                    continue
                try:
                    os.setpriority(os.PRIO_PROCESS, tid, self.args.renice_workers)
                except OSError:
                    pass
                done.add(tid)
            time.sleep(0.05)

    def path(self, name):
        return os.path.join(self.dir, name)

    def stop_all(self):
        if self.app_pid:
            try:
                os.kill(self.app_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            for _ in range(50):
                try:
                    os.kill(self.app_pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.1)
            else:
                try:
                    os.kill(self.app_pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()

    # --- inputs ------------------------------------------------------------------------------
    def xdo(self, *a):
        subprocess.run(["xdotool", *map(str, a)], env=dict(os.environ, DISPLAY=self.display),
                       check=True)

    def click(self, pos):
        self.xdo("mousemove", pos[0], pos[1], "click", "1")

    def shot(self, name):
        # Xvfb answers nothing else while it copies the screen: pings wait meanwhile, which the
        # report names as the screenshot's and not the program's.
        t = now()
        subprocess.run(["import", "-window", "root", self.path(name + ".png")],
                       env=dict(os.environ, DISPLAY=self.display))
        self.shots.append((t, now()))
        self.pings.skip.append(self.shots[-1])

    def fake_key(self, ch):
        from Xlib import X, XK
        from Xlib.ext import xtest
        code = self.xd.keysym_to_keycode(XK.string_to_keysym(ch))
        xtest.fake_input(self.xd, X.KeyPress, code)
        xtest.fake_input(self.xd, X.KeyRelease, code)
        self.xd.sync()

    def pixels(self, x, y, w, h):
        from Xlib import X
        data = self.xd.screen().root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data
        return [(data[i + 2], data[i + 1], data[i]) for i in range(0, len(data), 4)]

    def start_enabled(self):
        """开始重命名 is drawn in full blue when it takes a press, pale while a batch runs."""
        px = self.pixels(*START_BUTTON_EDGE)
        return sum(r for r, g, b in px) / len(px) < 128

    def undo_enabled(self):
        """命名撤销's text is blue when there is a batch to undo, grey otherwise."""
        return sum(1 for r, g, b in self.pixels(*UNDO_BUTTON_TEXT) if b - r > 100) > 10

    def wait_screen(self, what, timeout):
        end = now() + timeout
        while now() < end:
            if what():
                return now()
            time.sleep(0.01)
        return None

    def region(self):
        from Xlib import X
        x, y, w, h = NEW_NAME_REGION
        return self.xd.screen().root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data

    # --- measuring ---------------------------------------------------------------------------
    def sample_rss(self):
        while True:
            try:
                with open("/proc/%d/status" % self.app_pid) as f:
                    vals = {}
                    for line in f:
                        if line.startswith(("VmRSS:", "VmHWM:")):
                            vals[line.split(":")[0]] = int(line.split()[1])
                self.rss.append((now(), vals.get("VmRSS", 0), vals.get("VmHWM", 0)))
            except (FileNotFoundError, ProcessLookupError, ValueError):
                return
            time.sleep(0.1)

    def rss_now(self):
        return self.rss[-1][1] / 1024.0 if self.rss else 0.0

    def rss_peak(self, a, b):
        vals = [r for t, r, _ in self.rss if a <= t <= b]
        return max(vals) / 1024.0 if vals else 0.0

    def reset_hwm(self):
        try:
            with open("/proc/%d/clear_refs" % self.app_pid, "w") as f:
                f.write("5")
        except OSError as e:
            self.notes.append("VmHWM not reset: %s" % e)

    def hwm_now(self):
        with open("/proc/%d/status" % self.app_pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
        return 0.0

    def settle(self, since, timeout):
        """Waits until the window is at rest; returns the end of its last slow answer (or `since`)."""
        end = now() + timeout
        while now() < end:
            self.pings.update()
            t = now()
            last = self.pings.last_slow(since, t)
            if self.pings.answering(t) and t - (last if last is not None else since) >= QUIET_S:
                return last if last is not None else since
            time.sleep(0.05)
        self.notes.append("the window did not come to rest within %.0f s" % timeout)
        return None

    def ping_figures(self, a, b):
        """The pings' figures over [a, b]; a ping still unanswered when they are taken waits to b."""
        self.pings.update()
        longest, at = self.pings.longest_wait(a, b)
        return {"longest_unanswered_ms": round(longest, 1),
                "longest_ended_at_ms": ms(a, at),
                "pings_over_16ms": self.pings.waits_over(a, b, 16),
                "pings_over_100ms": self.pings.waits_over(a, b, 100),
                "x_server_longest_ms": round(self.pings.x_longest(a, b), 1)}

    def phase(self, name, a, b, **figures):
        # The probe writes a reply as it reads it; a moment more and the log holds those up to b.
        time.sleep(max(0.0, b + 0.05 - now()))
        entry = {"phase": name, "wall_ms": round((b - a) * 1000.0, 1)}
        entry.update(self.ping_figures(a, b))
        entry["load"] = open("/proc/loadavg").read().split()[0]
        entry.update(figures)
        entry["_from"], entry["_to"] = a, b
        self.phases.append(entry)
        print("  %-28s %s" % (name, json.dumps({k: v for k, v in entry.items()
                                                if k != "phase" and not k.startswith("_")},
                                               ensure_ascii=False)))
        return entry

    def perf_start(self, tag):
        if self.args.perf:
            self.perf.append(PerfWindow(self, tag))

    def perf_stop(self):
        if self.perf:
            self.perf[-1].stop()

    # --- the road ----------------------------------------------------------------------------
    def road(self):
        print("real_window_road: %d files in %s (%s), display %s, program pid %d%s" % (
            self.n, self.files, self.fstype, self.display, self.app_pid,
            ", syncs off" if self.args.no_syncs else ""))
        self.click(TILE_FILE_RENAME)
        time.sleep(2)
        if self.args.add == "folder":
            self.click(IMPORT_FOLDER)
            time.sleep(2)
            self.xdo("type", "--delay", "30", self.files)
            time.sleep(1)
            t_open = now()
            self.perf_start("import")
            self.xdo("key", "Return")
            end = self.settle(t_open, 1200)
            self.perf_stop()
            self.phase("import the folder (导入 to rest)", t_open, now(), to_rest_ms=ms(t_open, end),
                       rss_mb=round(self.rss_now(), 1))
        else:
            self.add_files()
        self.shot("added")

        t = now()
        self.click(TAB_INSERT)
        time.sleep(1)
        self.click(INSERT_TEXT_FIELD)
        self.settle(now(), 120)
        self.phase("插入 tab and its text field", t, now())
        for i, ch in enumerate("ab"):
            self.key_to_names(ch, "first key" if i == 0 else "second key")
        self.shot("key")

        watch = FolderWatch(self.files, self.originals)
        watch.start()
        self.perf_start("press")
        t = now()
        time.sleep(3)
        self.phase("at rest before the press", t, now())
        rss_before = self.rss_now()
        if not self.start_enabled():
            self.notes.append("开始重命名 did not look enabled before the press (see key.png)")
        watch.forget_done()
        self.reset_hwm()
        t_press = now()
        self.click(START_BUTTON)
        busy = self.wait_screen(lambda: not self.start_enabled(), 60)
        first = watch.wait_for(lambda w: w.first_new_name, 1800)
        if first is None:
            self.notes.append("no file was renamed within 30 min of the press")
            self.phase("press -> (no rename)", t_press, now())
            return
        self.phase("press -> first rename on disk", t_press, first,
                   button_pale_ms=ms(t_press, busy),
                   first_change_on_disk_ms=ms(t_press, watch.first_event),
                   rss_before_mb=round(rss_before, 1),
                   peak_rss_mb=round(self.rss_peak(t_press, now()), 1))
        if self.args.stop_after_first:
            time.sleep(self.args.stop_after_first)
            self.perf_stop()
            t = now()
            with watch.lock:
                renamed = self.n - watch.present
            self.phase("first rename -> +%ds (stopped)" % self.args.stop_after_first, first, t,
                       renamed_on_disk=renamed, peak_rss_mb=round(self.rss_peak(t_press, t), 1),
                       vmhwm_mb=round(self.hwm_now(), 1))
            self.shot("stopped")
            self.notes.append("stopped %d s after the first rename: no batch end, no undo"
                              % self.args.stop_after_first)
            return
        self.perf_stop()
        self.perf_start("batch")
        last = watch.wait_for(lambda w: w.done_at.get(0), max(1800, self.n / 5.0))
        if last is None:
            self.notes.append("not every file was renamed on disk")
            return
        self.phase("first -> last rename on disk", first, last,
                   files_per_s=round(self.n / max(1e-6, last - first), 1))
        shown = self.wait_screen(self.start_enabled, 900)
        if shown is None:
            self.notes.append("开始重命名 did not come back within 15 min of the last rename")
            shown = now()
        self.phase("last rename -> 开始重命名 back", last, shown)
        end = self.settle(shown, 600)
        self.phase("开始重命名 back -> window at rest", shown, now(), rest_ms=ms(shown, end),
                   press_to_rest_ms=ms(t_press, end))
        self.shot("batch-end")
        t_end = end or now()
        hwm = self.hwm_now()
        peak = self.rss_peak(t_press, now())
        time.sleep(max(0.0, t_end + 30 - now()))
        self.perf_stop()
        self.phase("batch at rest -> +30 s", t_end, now(), rss_before_mb=round(rss_before, 1),
                   peak_rss_mb=round(peak, 1), vmhwm_mb=round(hwm, 1),
                   rss_after_30s_mb=round(self.rss_now(), 1))

        watch.reset_marks()
        watch.forget_done()
        if not self.undo_enabled():
            self.notes.append("命名撤销 did not look enabled after the batch (see batch-end.png)")
        self.reset_hwm()
        rss_before = self.rss_now()
        self.perf_start("undo")
        t_click = now()
        self.click(UNDO_BUTTON)
        time.sleep(1)
        t_confirm = now()
        self.click(UNDO_CONFIRM)
        first = watch.wait_for(lambda w: w.first_original_back, 1800)
        if first is None:
            self.notes.append("no file came back to its name within 30 min of 确定")
            self.phase("undo 确定 -> (nothing)", t_confirm, now())
            return
        self.pings.update()
        self.phase("undo 确定 -> first name back", t_confirm, first,
                   click_to_confirm_longest_ms=round(self.pings.longest_wait(t_click, t_confirm)[0], 1))
        last = watch.wait_for(lambda w: w.done_at.get(self.n), max(1800, self.n / 5.0))
        if last is None:
            self.notes.append("not every file came back to its name")
            return
        self.phase("first -> last name back", first, last,
                   files_per_s=round(self.n / max(1e-6, last - first), 1))
        shown = self.wait_screen(lambda: not self.undo_enabled() and self.start_enabled(), 900)
        if shown is None:
            self.notes.append("命名撤销 stayed enabled 15 min after the last name came back")
            shown = now()
        self.phase("last name back -> 命名撤销 off", last, shown)
        end = self.settle(shown, 600)
        self.phase("命名撤销 off -> window at rest", shown, now(), rest_ms=ms(shown, end),
                   confirm_to_rest_ms=ms(t_confirm, end),
                   peak_rss_mb=round(self.rss_peak(t_click, now()), 1),
                   vmhwm_mb=round(self.hwm_now(), 1), rss_before_mb=round(rss_before, 1))
        self.shot("undo-end")
        t_end = end or now()
        time.sleep(max(0.0, t_end + 30 - now()))
        self.perf_stop()
        self.phase("undo at rest -> +30 s", t_end, now(), rss_after_30s_mb=round(self.rss_now(), 1))
        watch.stop = True
        self.data_folder_figures()

    def add_files(self):
        t0 = now()
        self.click(ADD_FILES)
        time.sleep(2)
        self.xdo("type", "--delay", "30", self.files + "/")
        self.xdo("key", "Return")
        t = now()
        self.settle(t, 600)
        self.click(CHOOSER_FIRST_ROW)  # closes the name completer's list
        time.sleep(0.3)
        self.click(CHOOSER_FIRST_ROW)
        self.xdo("key", "ctrl+a")
        t = now()
        self.settle(t, 600)
        self.phase("chooser (Qt's dialog)", t0, now())
        t_open = now()
        self.click(CHOOSER_OPEN)
        end = self.settle(t_open, 1200)
        rest = now()
        self.phase("add N files (打开 to rest)", t_open, rest, to_rest_ms=ms(t_open, end),
                   rss_mb=round(self.rss_now(), 1))

    def key_to_names(self, ch, name):
        before = self.region()
        t_key = now()
        self.fake_key(ch)
        first_change = last_change = None
        prev = before
        deadline = t_key + 10
        quiet_since = None
        while now() < deadline:
            img = self.region()
            t = now()
            if img != prev:
                if first_change is None:
                    first_change = t
                last_change = t
                prev = img
            self.pings.update()
            slow = self.pings.last_slow(t_key, t)
            if first_change is not None and t - last_change > 1.0 and (slow is None or t - slow > 1.0):
                break
            time.sleep(0.002)
        if first_change is None:
            self.notes.append("%s: the new-name column did not change on screen" % name)
        self.phase("%s -> names on screen" % name, t_key, now(),
                   first_change_ms=ms(t_key, first_change), names_drawn_ms=ms(t_key, last_change))

    def data_folder_figures(self):
        total = files = 0
        for root, _, names in os.walk(self.home):
            for n in names:
                try:
                    st = os.lstat(os.path.join(root, n))
                except OSError:
                    continue
                files += 1
                total += st.st_blocks * 512
        self.notes.append("private home after the undo: %d files, %.1f MB on disk" % (files, total / 1e6))

    def freezes(self, over_ms):
        """The main thread's freezes: runs of pings that waited over `over_ms`, each with the phase
        it began in."""
        self.pings.update()
        if not self.pings.order:
            return []
        t0 = self.pings.t0
        end = now()
        out = self.pings.slow_runs(over_ms, t0, end, end)
        def phase_of(t):
            for a, b in self.shots:
                if a - 0.02 <= t <= b:
                    return "a screenshot held the X server"
            for p in self.phases:
                if p["_from"] <= t <= p["_to"]:
                    return p["phase"]
            return "after the road (quitting)" if t > self.phases[-1]["_to"] else "between phases"
        return ["%.2f s: %.0f ms (%s)" % (a - t0, (b - a) * 1000.0, phase_of(a)) for a, b in out]

    def report(self):
        # Taken again from the whole log, now that the probe has written every reply it read.
        for p in self.phases:
            p.update(self.ping_figures(p["_from"], p["_to"]))
        rep = {"freezes_over_100ms": self.freezes(100.0), "screenshots": self.shots, "count": self.n, "app": os.path.abspath(self.args.app), "cpus": self.args.cpus,
               "filesystem": self.fstype, "syncs": not self.args.no_syncs, "phases": self.phases, "notes": self.notes,
               "date": time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime())}
        with open(self.path("report.json"), "w") as f:
            json.dump(rep, f, ensure_ascii=False, indent=1)
        lines = ["%d files, %s, program on cores %s, X server and probe at nice %d, %s%s%s" % (
                     self.n, self.fstype, self.args.cpus, self.args.x_nice, rep["date"],
                     ", workers reniced to %d" % self.args.renice_workers if self.args.renice_workers else "",
                     ", SYNCS OFF (libeatmydata)" if self.args.no_syncs else ""),
                 "| phase | wall ms | longest unanswered ping ms | pings >16 / >100 ms | load | other |",
                 "|---|---|---|---|---|---|"]
        for p in self.phases:
            other = ", ".join("%s %s" % (k, v) for k, v in p.items() if not k.startswith("_") and k not in (
                "phase", "wall_ms", "longest_unanswered_ms", "pings_over_16ms", "pings_over_100ms",
                "load"))
            lines.append("| %s | %s | %s | %s / %s | %s | %s |" % (
                p["phase"], p["wall_ms"], p["longest_unanswered_ms"], p["pings_over_16ms"],
                p["pings_over_100ms"], p["load"], other))
        lines += ["", *("- " + n for n in self.notes)]
        lines += ["", "Every wait over 100 ms (start of the wait, from the window's first ping; phase):"]
        lines += ["- %s" % f for f in self.freezes(100.0)]
        if self.perf:
            for w in self.perf:
                w.stop()
            windows = [(w.tag, w.start, w.stop_at, w.path, w.reader) for w in self.perf]
            with open(self.path("perf-windows.json"), "w") as f:
                json.dump({"pid": self.app_pid, "app": os.path.basename(self.args.app),
                           "windows": windows, "screenshots": self.shots}, f)
            stalls = stall_lines(self.pings, windows, self.app_pid, os.path.basename(self.args.app))
            with open(self.path("stalls.txt"), "w") as f:
                f.write("\n".join(stalls) + "\n")
            lines += ["", "What the main thread did in every wait over %.0f ms (perf, stalls.txt):" % STALL_MS]
            lines += stalls
        text = "\n".join(lines) + "\n"
        with open(self.path("report.txt"), "w") as f:
            f.write(text)
        print(text)


def ms(a, b):
    return None if a is None or b is None else round((b - a) * 1000.0, 1)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--probe":
        probe_main(sys.argv[2], int(sys.argv[3]), sys.argv[4])
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--stalls":
        # --stalls DIR: lists the waits of a finished --perf run again from its files.
        run_dir = sys.argv[2]
        info = json.load(open(os.path.join(run_dir, "perf-windows.json")))
        pings = PingLog(os.path.join(run_dir, "probe.log"))
        pings.update()
        pings.skip = [tuple(s) for s in info["screenshots"]]
        print("\n".join(stall_lines(pings, [(w[0], w[1], w[2], os.path.join(run_dir, os.path.basename(w[3])),
                                              w[4] if len(w) > 4 else None) for w in info["windows"]],
                                     info["pid"], info["app"])))
        return
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--count", type=int, action="append")
    ap.add_argument("--app", default=os.path.join(root, "build/release/bin/LQBatchRename"))
    ap.add_argument("--base", default="/var/tmp/lq-real-road")
    ap.add_argument("--stop-after-first", type=int, default=0)
    ap.add_argument("--cpus", default="2-7")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--env", action="append", default=[])
    ap.add_argument("--add", choices=("files", "folder"), default="files")
    ap.add_argument("--perf", action="store_true")
    ap.add_argument("--no-syncs", action="store_true")
    ap.add_argument("--x-nice", type=int, default=-10)
    ap.add_argument("--renice-workers", type=int, default=0)
    args = ap.parse_args()
    for tool in ("Xvfb", "xdotool", "import", "dbus-run-session", "taskset") + (("perf",) if args.perf else ()):
        if not shutil.which(tool):
            sys.exit("real_window_road: %s is missing (apt-get install -y xvfb xdotool imagemagick "
                     "dbus util-linux)" % tool)
    try:
        import Xlib  # noqa: F401
    except ImportError:
        sys.exit("real_window_road: python3-xlib is missing (apt-get install -y python3-xlib)")
    if args.no_syncs:
        lib = next((p for p in ("/usr/lib/x86_64-linux-gnu/libeatmydata.so",
                                "/usr/lib/x86_64-linux-gnu/libeatmydata.so.1",
                                "/usr/lib/libeatmydata.so") if os.path.exists(p)), None)
        if lib is None:
            sys.exit("real_window_road: libeatmydata is missing (apt-get install -y eatmydata)")
        args.env.append("LD_PRELOAD=" + lib)
    if not os.access(args.app, os.X_OK):
        sys.exit("real_window_road: no program at %s (build the Release target first)" % args.app)
    def interrupted(signum, frame):
        raise KeyboardInterrupt
    # A run started in the background ignores SIGINT; both end it cleanly (the program, the display
    # and the probe stop, the report is written).
    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGTERM, interrupted)
    for count in args.count or [10000]:
        run = Run(args, count)
        run.prepare_files()
        try:
            run.start()
            run.road()
        finally:
            run.stop_all()
            run.report()
            if not args.keep:
                shutil.rmtree(run.files, ignore_errors=True)
                shutil.rmtree(run.home, ignore_errors=True)


if __name__ == "__main__":
    main()
