#!/usr/bin/python3
"""Helpers of bench/cluster/rig.sh: the write load, the cluster's state, the ladder's order hash
and the final check. Debian's python3 with psycopg2 (a dependency of patroni); nothing else.

  rig.py load   --out FILE --stop FILE --players N --clients C [--procs P] [--web URL --mint CMD]
  rig.py state  --nodes HOST:PORT,...         prints "leader SYNC_STANDBY REPLICA..." (names)
  rig.py streaming --nodes ... --want K       exit 0 when K standbys stream and one is sync
  rig.py hash   --dsn DSN [--upto SEQ]        prints "SEQ HASH" of the ladder after move SEQ
  rig.py report --acks FILE --events FILE --dsn DSN --nodes ...   figures of every injection

Every write is a win report: a room (unique), a winner and a loser. The database keeps the
rooms claimed and an ordered log of wins (with the web tier, the web nodes' log of joins and
wins); the ladder is that log replayed with the game's rule, so its order is a function of the
log alone, and its hash is the one the web nodes compute over their order.
"""
import argparse
import hashlib
import json
import os
import random
import sys
import threading
import time
import urllib.request

SCHEMA = """
CREATE TABLE IF NOT EXISTS players (id integer PRIMARY KEY, name text NOT NULL);
CREATE TABLE IF NOT EXISTS claimed_rooms (room text PRIMARY KEY, winner integer NOT NULL,
                                          loser integer NOT NULL);
CREATE TABLE IF NOT EXISTS moves (seq bigint PRIMARY KEY, room text NOT NULL,
                                  winner integer NOT NULL, loser integer NOT NULL);
CREATE TABLE IF NOT EXISTS clock (one boolean PRIMARY KEY DEFAULT true CHECK (one),
                                  seq bigint NOT NULL);
INSERT INTO clock VALUES (true, 0) ON CONFLICT DO NOTHING;
-- One win: the room is claimed once; the move takes the next number of the log under the
-- clock row's lock, so the numbers follow the commit order and leave no hole. 0: the room
-- had given its win already (an earlier try committed although its client saw an error).
CREATE OR REPLACE FUNCTION win(r text, w integer, l integer) RETURNS bigint AS $$
DECLARE s bigint;
BEGIN
  INSERT INTO claimed_rooms VALUES (r, w, l) ON CONFLICT DO NOTHING;
  IF NOT FOUND THEN RETURN 0; END IF;
  UPDATE clock SET seq = seq + 1 RETURNING seq INTO s;
  INSERT INTO moves VALUES (s, r, w, l);
  RETURN s;
END $$ LANGUAGE plpgsql;
"""


def connect(dsn):
    import psycopg2
    conn = psycopg2.connect(dsn, connect_timeout=2, keepalives=1, keepalives_idle=2,
                            keepalives_interval=1, keepalives_count=2)
    conn.autocommit = True
    return conn


# ---------------------------------------------------------------- the load

class SqlWriter:
    """Win reports as direct SQL through HAProxy: one call of win() a report, autocommit."""

    def __init__(self, dsn):
        self.dsn = dsn
        self.conn = None

    def write(self, room, w, l, token):
        if self.conn is None:
            self.conn = connect(self.dsn)
        try:
            with self.conn.cursor() as cur:
                cur.execute("SELECT win(%s, %s, %s)", (room, w, l))
                seq = cur.fetchone()[0]
            return "ok" if seq else "dup"
        except Exception:
            try:
                self.conn.close()
            except Exception:
                pass
            self.conn = None
            raise


def form_body(value, key=None):
    """A form body as the game sends it: the value's 16-bit units (scrambled with the server's
    key codes for a win), percent-encoded as UTF-8."""
    units = [ord(c) for c in value]
    if key:
        units = [(u - key[(i % 6) % 3]) % 65536 for i, u in enumerate(units)]
    out = []
    for u in units:
        for x in chr(u).encode("utf-8", "surrogatepass"):
            c = chr(x)
            out.append(c if c.isascii() and (c.isalnum() or c in "*-._") else "%%%02X" % x)
    return "str=" + "".join(out)


class WebWriter:
    """Win reports as the game sends them, through HAProxy to the web nodes."""

    def __init__(self, url, key_codes):
        self.host, self.port = url.split("//", 1)[1].rstrip("/").split(":")
        self.key = key_codes
        self.conn = None

    def body(self, w, l):
        return form_body("p%d\x14p%d\x14%d\x14%d" % (w, l, w % 10 + 1, l % 10 + 1), self.key)

    def write(self, room, w, l, token):
        import http.client
        if self.conn is None:
            self.conn = http.client.HTTPConnection(self.host, int(self.port), timeout=30)
        identity, result = token
        try:
            self.conn.request("POST", "/set_win.php", body=self.body(w, l), headers={
                "Content-Type": "application/x-www-form-urlencoded",
                "X-Twang-Identity": identity, "X-Twang-Match-Result": result})
            resp = self.conn.getresponse()
            text = resp.read().decode("utf-8", "replace")
        except Exception:
            self.conn.close()
            self.conn = None
            raise
        if resp.status == 200:
            return "ok"
        if resp.status == 403 and "already gave a win" in text:
            return "dup"
        raise RuntimeError("HTTP %d %s" % (resp.status, text[:80]))


def load(args):
    """The write load: --procs processes (the load reaches beyond one interpreter's core), each
    with its share of the clients and, on the web tier, its own mint_wins with its own seed (so
    rooms never repeat across them); their acknowledgements end in one --out file."""
    if args.procs <= 1:
        return load_part(args)
    import subprocess
    procs, outs = [], []
    per = max(1, args.clients // args.procs)
    for i in range(args.procs):
        out = "%s.%d" % (args.out, i)
        outs.append(out)
        cmd = [sys.executable, os.path.abspath(__file__), "load", "--out", out, "--stop", args.stop,
               "--players", str(args.players), "--clients", str(per + (i < args.clients % args.procs)),
               "--max-seconds", str(args.max_seconds), "--key-codes", args.key_codes,
               "--procs", "1", "--part", str(i)]
        if args.dsn:
            cmd += ["--dsn", args.dsn]
        if args.web:
            cmd += ["--web", args.web]
        if args.mint:
            # The last word of the mint command is its seed: one of its own for each process.
            words = args.mint.split()
            cmd += ["--mint", " ".join(words[:-1] + [str(int(words[-1]) + i)])]
        procs.append(subprocess.Popen(cmd))
    for p in procs:
        p.wait()
    with open(args.out, "w") as f:
        for out in outs:
            try:
                with open(out) as part:
                    f.write(part.read())
                os.remove(out)
            except FileNotFoundError:
                pass


def load_part(args):
    stop_file = args.stop
    deadline = time.time() + args.max_seconds
    # Signed reports for the web tier come from mint_wins, one line each, as they are needed.
    mint = None
    if args.mint:
        import subprocess
        mint = subprocess.Popen(args.mint.split(), stdout=subprocess.PIPE, text=True)
        mint.stdout.readline()  # the public key
    lock = threading.Lock()
    results = []  # per client: lists of lines

    def client(cid, lines):
        rng = random.Random((args.part * 1000 + cid) * 7919 + int(time.time()))
        writer = WebWriter(args.web, [int(c) for c in args.key_codes.split(",")]) \
            if args.web else SqlWriter(args.dsn)
        seq = 0
        while time.time() < deadline and not os.path.exists(stop_file):
            if mint:
                with lock:
                    room, w, l, identity, result = mint.stdout.readline().split()
                w, l, token = int(w), int(l), (identity, result)
            else:
                seq += 1
                room = "c%d.%d.%d" % (args.part, cid, seq)
                w = rng.randint(1, args.players)
                l = rng.randint(1, args.players - 1)
                l += l >= w
                token = None
            start = time.time()
            # The same report again until it is acknowledged: the room makes the retry safe.
            while True:
                try:
                    status = writer.write(room, w, l, token)
                    lines.append("A %s %d %d %.6f %.6f %s\n" % (room, w, l, start, time.time(), status))
                    break
                except Exception as e:
                    kind = "503" if "HTTP 503" in str(e) else type(e).__name__
                    lines.append("E %.6f %s\n" % (time.time(), kind))
                    if time.time() >= deadline:
                        break
                    time.sleep(0.05)

    threads = []
    for cid in range(args.clients):
        lines = []
        results.append(lines)
        t = threading.Thread(target=client, args=(cid, lines), daemon=True)
        t.start()
        threads.append(t)
    for t in threads:
        t.join(max(0.0, deadline - time.time() + 35))
    with open(args.out, "w") as f:
        for lines in results:
            f.writelines(list(lines))
    if mint:
        mint.kill()


# ---------------------------------------------------------------- the cluster

def rest(node, path, timeout=1.0):
    with urllib.request.urlopen("http://%s%s" % (node, path), timeout=timeout) as r:
        return r.status, json.loads(r.read() or b"null")


def cluster(nodes):
    """Patroni's view of the members, from the first node that answers."""
    for node in nodes:
        try:
            return rest(node, "/cluster")[1]["members"]
        except Exception:
            continue
    return []


def state(args):
    members = cluster(args.nodes.split(","))
    by_role = lambda r: [m["name"] for m in members if m["role"] == r]
    print(" ".join((by_role("leader") or ["-"]) + (by_role("sync_standby") or ["-"]) +
                   by_role("replica")))


def streaming(args):
    members = cluster(args.nodes.split(","))
    leaders = [m for m in members if m["role"] == "leader" and m["state"] == "running"]
    standbys = [m for m in members if m["role"] in ("sync_standby", "replica") and
                m["state"] in ("running", "streaming") and isinstance(m.get("lag"), int)]
    sync = [m for m in standbys if m["role"] == "sync_standby"]
    ok = len(leaders) == 1 and len(standbys) >= args.want and len(sync) == 1
    sys.exit(0 if ok else 1)


# ---------------------------------------------------------------- the ladder

class Ladder:
    """The players in blocks of a few hundred, in ladder order: a join, a win and a rank
    comparison cost a block or two, never the whole ladder."""

    def __init__(self, size=256):
        self.size = size
        self.blocks = [[]]
        self.order = [0]    # place -> block id
        self.ordinal = [0]  # block id -> place among the blocks
        self.block_of = {}

    def join(self, p):
        if p not in self.block_of:
            b = self.order[-1]
            self.blocks[b].append(p)
            self.block_of[p] = b
            self._split(b)

    def _split(self, b):
        block = self.blocks[b]
        if len(block) <= 2 * self.size:
            return
        half = block[self.size:]
        del block[self.size:]
        nb = len(self.blocks)
        self.blocks.append(half)
        for p in half:
            self.block_of[p] = nb
        self.order.insert(self.ordinal[b] + 1, nb)
        self.ordinal.append(0)
        for place, bid in enumerate(self.order):
            self.ordinal[bid] = place

    def above(self, a, b):
        ba, bb = self.block_of[a], self.block_of[b]
        if ba != bb:
            return self.ordinal[ba] < self.ordinal[bb]
        block = self.blocks[ba]
        return block.index(a) < block.index(b)

    def before(self, p):
        """The player just above p, None at the top."""
        b = self.block_of[p]
        i = self.blocks[b].index(p)
        if i:
            return self.blocks[b][i - 1]
        for place in range(self.ordinal[b] - 1, -1, -1):
            block = self.blocks[self.order[place]]
            if block:
                return block[-1]
        return None

    def win(self, w, l):
        """The game's rule: a winner below the loser moves to the place just above the one
        above the loser (the top at most); a winner above it moves one place up."""
        if w not in self.block_of:
            return
        if l in self.block_of and self.above(l, w):
            target = self.before(l) or l
        else:  # above the loser, or the loser unknown (the bottom)
            target = self.before(w)
            if target is None:
                return
        self.blocks[self.block_of[w]].remove(w)
        b = self.block_of[target]
        block = self.blocks[b]
        block.insert(block.index(target), w)
        self.block_of[w] = b
        self._split(b)

    def digest(self):
        """FNV-1a over the ids in order, each ended by a zero byte: the web nodes' order hash."""
        h = 1469598103934665603
        mask = (1 << 64) - 1
        for bid in self.order:
            for p in self.blocks[bid]:
                for ch in p.encode():
                    h = ((h ^ ch) * 1099511628211) & mask
                h = (h * 1099511628211) & mask
        return "%016x" % h


def positions_agree(ladder, nodes, samples=300):
    """Asks every web node for the own position of players spread over the whole ladder and
    compares them with the log's replay; returns the number of answers that differ."""
    import http.client
    order = [p for bid in ladder.order for p in ladder.blocks[bid]]
    step = max(1, len(order) // samples)
    picked = [(rank + 1, order[rank]) for rank in range(0, len(order), step)]
    wrong = 0
    for node in nodes:
        host, port = node.split(":")
        conn = http.client.HTTPConnection(host, int(port), timeout=10)
        for rank, p in picked:
            n = int(p[1:])
            conn.request("POST", "/get_TL1.php", body=form_body("%s\x14Player %d\x14%d" % (
                p, n, n % 10 + 1)), headers={"Content-Type": "application/x-www-form-urlencoded"})
            resp = conn.getresponse()
            text = resp.read().decode()
            if resp.status != 200 or text.strip() != str(rank):
                wrong += 1
        conn.close()
    print("own positions of %d players on %d web nodes against the log's replay: %s"
          % (len(picked), len(nodes), "all equal" if not wrong else "%d differ" % wrong))
    return wrong


def ladder_hash(cur, upto, web=False):
    return replay(cur, upto, web).digest()


def replay(cur, upto, web=False):
    """The ladder after the log's first `upto` entries, replayed with the game's rule."""
    ladder = Ladder()
    if web:
        # The web nodes' order: by writing transaction, then row, among the transactions older
        # than any still running (those rows are final); `upto` counts rows of that order.
        cur.execute("SELECT kind, player, other FROM web_log "
                    "WHERE tx < pg_snapshot_xmin(pg_current_snapshot()) ORDER BY tx, seq LIMIT %s",
                    (upto,))
        for kind, player, other in cur:
            if kind == 1:
                ladder.join(player)
            else:
                ladder.win(player, other)
    else:
        cur.execute("SELECT 'p' || id FROM players ORDER BY id")
        for (p,) in cur:
            ladder.join(p)
        cur.execute("SELECT 'p' || winner, 'p' || loser FROM moves WHERE seq <= %s ORDER BY seq",
                    (upto,))
        for w, l in cur:
            ladder.win(w, l)
    return ladder


def log_top(cur, web):
    cur.execute("SELECT count(*) FROM web_log WHERE tx < pg_snapshot_xmin(pg_current_snapshot())"
                if web else "SELECT seq FROM clock")
    return cur.fetchone()[0]


def hash_cmd(args):
    conn = connect(args.dsn)
    web = args.tier == "web"
    with conn.cursor() as cur:
        upto = log_top(cur, web) if args.upto is None else args.upto
        print(upto, ladder_hash(cur, upto, web))


# ---------------------------------------------------------------- the figures

def percentile(values, q):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))]


def report(args):
    acks, errors = [], []
    with open(args.acks) as f:
        for line in f:
            p = line.split()
            if p[0] == "A":
                acks.append((p[1], int(p[2]), int(p[3]), float(p[4]), float(p[5]), p[6]))
            elif p[0] == "E":
                errors.append((float(p[1]), p[2]))
    events = []
    with open(args.events) as f:
        for line in f:
            p = line.split()
            events.append((float(p[0]), p[1], p[2:]))

    conn = connect(args.dsn)
    web = args.tier == "web"
    with conn.cursor() as cur:
        if web:
            # The web nodes claim each room once, in the same transaction as its move.
            cur.execute("SELECT coalesce(to_regclass('web_rooms'), to_regclass('claimed_rooms'))")
            rooms_table = cur.fetchone()[0]
            if rooms_table is None:
                sys.exit("the web nodes' table of claimed rooms is not in the database")
            cur.execute("SELECT room, count(*) FROM %s GROUP BY room" % rooms_table)
            counted = dict(cur.fetchall())
            rows, holes = len(counted), 0
            clock = log_top(cur, True)
            cur_ladder = replay(cur, clock, True)
            final_hash = cur_ladder.digest()
        else:
            cur.execute("SELECT room, count(*) FROM moves GROUP BY room")
            counted = dict(cur.fetchall())
            cur.execute("SELECT count(*), coalesce(max(seq), 0), coalesce(min(seq), 1) FROM moves")
            rows, top, bottom = cur.fetchone()
            holes = top - bottom + 1 - rows
            cur.execute("SELECT seq FROM clock")
            clock = cur.fetchone()[0]
            final_hash = ladder_hash(cur, clock)
    # Every member ends with the same log: the standbys replay it from the primary.
    member_sums = []
    digest = ("SELECT count(*), md5(coalesce(string_agg(seq || ':' || kind || ':' || player ||"
              " ':' || other, ',' ORDER BY seq), '')) FROM web_log") if web else \
             ("SELECT count(*), md5(coalesce(string_agg(seq || ':' || room, ',' ORDER BY seq),"
              " '')) FROM moves")
    for node in args.pg.split(","):
        try:
            c = connect(args.dsn_template.replace("HOST", node))
            with c.cursor() as cur:
                cur.execute(digest)
                member_sums.append("%s:%s" % cur.fetchone())
            c.close()
        except Exception as e:
            member_sums.append("unreachable(%s)" % type(e).__name__)

    ack_times = sorted(a[4] for a in acks)
    # Writes resume when new commits do: an answer that an earlier try had committed needs no
    # commit of its own, so it does not end a gap.
    commit_times = sorted(a[4] for a in acks if a[5] == "ok")
    lost_all = [a for a in acks if counted.get(a[0], 0) == 0]
    twice_all = [a for a in acks if counted.get(a[0], 0) > 1]
    load_start = min((a[3] for a in acks), default=0)
    load_end = max(ack_times, default=0)
    print("load: %d acknowledged writes (%d of them found already committed on a retry), "
          "%d failed tries, %.0f writes/s over %.0f s; %s"
          % (len(acks), sum(a[5] == "dup" for a in acks), len(errors),
             len(acks) / max(1e-9, load_end - load_start), load_end - load_start,
             "%d rooms claimed" % rows if web else
             "%d moves logged, %d holes in the log" % (rows, holes)))
    calm = [a[4] - a[3] for a in acks if not any(t - 2 <= a[3] <= t + 30 for t, k, _ in events
                                                 if k == "inject")]
    # The rate the load keeps up when nothing is injected: acknowledgments per whole second,
    # over the seconds outside every injection's window.
    per_second = {}
    for t in ack_times:
        per_second[int(t)] = per_second.get(int(t), 0) + 1
    calm_seconds = [n for sec, n in per_second.items()
                    if load_start + 1 <= sec <= load_end - 1
                    and not any(t - 2 <= sec <= t + 30 for t, k, _ in events if k == "inject")]
    print("outside the injections: p50 %.1f ms, p99 %.1f ms; %.0f writes/s (median of %d whole "
          "seconds)" % (1e3 * percentile(calm, 0.5), 1e3 * percentile(calm, 0.99),
                        percentile(calm_seconds, 0.5), len(calm_seconds)))
    print("%-34s %6s %13s %5s %5s %7s %7s  %s" % (
        "injection", "gap s", "failed (503)", "lost", "twice", "p99 ms", "max ms",
        "ladder hash before / after"))
    bad = len(lost_all) + len(twice_all) + holes
    injects = [e for e in events if e[1] == "inject"]
    for i, (t, _, rest_) in enumerate(injects):
        name = " ".join(rest_)
        end = injects[i + 1][0] if i + 1 < len(injects) else load_end
        before = next((e[2] for e in events if e[1] == "hash-before" and e[0] <= t and
                       e[0] >= (injects[i - 1][0] if i else 0)), ["?", "?"])
        after = next((e[2] for e in events if e[1] == "hash-after" and t < e[0] <= end),
                     ["?", "?"])
        window = [x for x in commit_times if t - 1 <= x <= end]
        gap, gap_end = 0.0, t
        prev = t
        for x in window:
            if x >= t and x - prev > gap:
                gap, gap_end = x - prev, x
            prev = max(prev, x)
        # The writes acknowledged from the injection until 5 s after the gap closed: those
        # that waited through it and those of the recovery.
        in_window = [a[4] - a[3] for a in acks if t <= a[4] <= gap_end + 5]
        p99 = percentile(in_window, 0.99)
        longest = max(in_window, default=float("nan"))
        errs = sum(t <= e <= end for e, _ in errors)
        errs_503 = sum(t <= e <= end and k == "503" for e, k in errors)
        lost = sum(t <= a[3] <= end for a in lost_all)
        twice = sum(t <= a[3] <= end for a in twice_all)
        same = before[1] == after[1] and before[0] == after[0]
        if not same and before[1] != "n/a":
            bad += 1
        print("%-34s %6.2f %13s %5d %5d %7.0f %7.0f  after move %s: %s / %s %s"
              % (name[:34], gap, "%d (%d)" % (errs, errs_503), lost, twice, 1e3 * p99,
                 1e3 * longest,
                 before[0], before[1], after[1],
                 "n/a" if before[1] == "n/a" else "equal" if same else "DIFFERENT"))
    print("whole run: %d acknowledged writes lost, %d counted twice; final ladder hash %s "
          "after move %d" % (len(lost_all), len(twice_all), final_hash, clock))
    print("members' logs (rows:md5): %s" % " ".join(member_sums))
    if len(set(member_sums)) != 1:
        print("the members' logs differ")
        bad += 1
    if web and args.web_nodes:
        bad += positions_agree(cur_ladder, args.web_nodes.split(","))
    sys.exit(1 if bad else 0)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("schema")
    p.add_argument("--dsn", required=True)
    p.add_argument("--players", type=int, required=True)
    p = sub.add_parser("load")
    p.add_argument("--dsn")
    p.add_argument("--web")
    p.add_argument("--key-codes", default="77,105,51")
    p.add_argument("--mint", help="the mint_wins command line of the web tier's reports")
    p.add_argument("--out", required=True)
    p.add_argument("--stop", required=True)
    p.add_argument("--players", type=int, required=True)
    p.add_argument("--clients", type=int, default=16)
    p.add_argument("--procs", type=int, default=1, help="processes sharing the clients")
    p.add_argument("--part", type=int, default=0, help="this process's number among them")
    p.add_argument("--max-seconds", type=float, default=600)
    for name in ("state", "streaming"):
        p = sub.add_parser(name)
        p.add_argument("--nodes", required=True)
        p.add_argument("--want", type=int, default=2)
    p = sub.add_parser("hash")
    p.add_argument("--tier", default="sql")
    p.add_argument("--dsn", required=True)
    p.add_argument("--upto", type=int)
    p = sub.add_parser("report")
    p.add_argument("--tier", default="sql")
    p.add_argument("--web-nodes", help="host:port of each web node, to ask for positions")
    p.add_argument("--acks", required=True)
    p.add_argument("--events", required=True)
    p.add_argument("--dsn", required=True)
    p.add_argument("--dsn-template", required=True)
    p.add_argument("--pg", required=True)
    args = ap.parse_args()
    if args.cmd == "schema":
        conn = connect(args.dsn)
        with conn.cursor() as cur:
            cur.execute(SCHEMA)
            cur.execute("INSERT INTO players SELECT i, 'Player ' || i FROM generate_series(1, %s) i"
                        " ON CONFLICT DO NOTHING", (args.players,))
    else:
        {"load": load, "state": state, "streaming": streaming, "hash": hash_cmd,
         "report": report}[args.cmd](args)


if __name__ == "__main__":
    main()
