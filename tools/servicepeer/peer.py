#!/usr/bin/python3
"""Local peer of Lumavale's online account service, for tests and the run command.

    /usr/bin/python3 tools/servicepeer/peer.py --dir <state folder> [--port N]
                                               [--ready-file <path>]
                                               [--control-secret-file <path>]

It speaks the service's protocol over HTTPS on 127.0.0.1 only. At start it makes
(once per state folder) a test CA <dir>/ca.pem and a server certificate for
127.0.0.1 and "localhost" signed by it, opens <dir>/peer.sqlite, listens on port N
(0 or no --port: any free port) and, once it accepts connections, writes the port
to the ready file (atomically) and prints "PEER READY <port>". SIGTERM or SIGINT
stops it cleanly. The protocol's keys, auth strings and app id are read from the
game's cmake/BuildSettings.cmake (two folders up from this file) at start.

The game reaches it with
    LUMAVALE_API_BASE=https://127.0.0.1:<port>
    LUMAVALE_WEB_BASE=https://127.0.0.1:<port>
    LUMAVALE_MAINTENANCE_URL=https://127.0.0.1:<port>/maintenance
    LUMAVALE_CA_FILE=<dir>/ca.pem
(tools/servicepeer/run_with_peer.sh sets them).

Paths served
    POST /api/game/<Endpoint>.html   the endpoints of the protocol
    GET|POST /api/game/resource_datalist_get.html   the updater's list (empty)
    GET  /maintenance                the maintenance notice (CP932 text)
    GET  /usage_agreement.html       the terms of use
    GET  /account_setting.html?token=T, POST /account_setting.html
                                     set the account ID and password (one-time token
                                     from TokenIssue)
  Only with --control-secret-file (the tests' peer; every call carries the file's
  secret in the header "X-Peer-Secret", a call without it is refused with 403; without
  the option these paths do not exist):
    POST /__peer/control             test control (below)
    GET  /__peer/state?table=<name>  rows of accounts, rankings, score_log, play_tokens,
                                     web_tokens, charts, reserved_words or meta as JSON
                                     ({"rows": [...]}; BLOB columns as base64, the save
                                     document also as "savedata_text", read as CP932)
    GET  /__peer/log[?since=<seq>]   requests received ({"entries": [...]}): method,
                                     path, endpoint, content_type, body, fields,
                                     account_id, iv, key (the key kind that opened it),
                                     decrypted, plaintext, items ([name, value] in
                                     order; passwords shown as "***"), replayed (a resent
                                     request answered from the kept reply), rule,
                                     reply {http, form, code}, error

Control: POST /__peer/control with one JSON object; the answer is {"ok": true, ...}
or HTTP 400 with {"ok": false, "error": ...}. "endpoint" is an endpoint name
("AccountLogin", ...; "*" = every /api/game/ endpoint) or one of the pages
"maintenance", "account_setting", "usage_agreement", "resource_datalist_get".
"times" is how many requests the rule acts on (default 1; -1 = until reset).
    {"endpoint": E, "action": "code", "code": C, "times": 1,
     "message": "text", "inner": true|false}
        answer with status code C instead of doing the request. C below 1000 is the
        service's own code; C of 1000 or more is a message code of the game and is
        sent as the code with which E raises that message (9101 on AccountLogin is
        202, 9199 is 999, 9195 an unknown code), or as it is when E has none.
        "message" is the fourth field (a ban reason, a gate notice; no '_').
        The reply takes E's form: sealed for WelcomeGate and PlayBeforeCheck,
        encrypted inside the payload where E reads codes there (GuestAccountNameRegist
        201-206, UsageAgreement other than 201/998/999, or "inner": true), else plain.
    {"endpoint": E, "action": "payload", "text": T, "encoding": "cp932"}
        answer with T encrypted under E's reply key and the request's IV.
    {"endpoint": E, "action": "raw", "body": B, "status": 200}
        answer with exactly B.
    {"endpoint": E, "action": "delay", "ms": 3000, "times": 1}
        wait before reading the request (combines with one other rule).
    {"endpoint": E, "action": "drop", "times": 2, "after": false}
        close the connection without an answer; "after": true does the request
        first (the answer is lost, and a resend gets the kept answer).
    {"endpoint": E, "action": "http", "status": 503, "times": 1}
        answer with this HTTP status and no body (404/503 lead the game to its
        maintenance notice).
    {"action": "gate", "open": false, "message": "notice"}
        close (or open) the start-up handshake's gate; WelcomeGate answers code 1
        with the notice while it is closed.
    {"action": "reset"}       forget every rule, open the gate; the data stays.
    {"action": "clear_log"}   forget the request log.
    {"action": "rules"}       list the rules in force.
    {"action": "seed", ...}   add data for a test; every key is optional:
        "wipe": true                    first delete every account, ranking and token
        "accounts": [{"account_id": "player01", "password": "password01",
                      "name": "名前", "agreed": true, "rating": 0.0,
                      "banned": "reason" | null, "restricted": false,
                      "credentials_set": true, "guest_id": null, "guest_named": false,
                      "session_key": "<32 hex>" | null,
                      "savedata": "<save document text>" | null,
                      "play_data": [{"folder", "file", "score", "clear_state", "touch"}],
                      "tutorial": false}]
            savedata (CP932 text) is the account's save document; without it one is
            made from name, rating, play_data and tutorial. session_key lets a test
            use the account-key requests without logging in first.
        "rankings": [{"folder", "file", "score", "account_id" | "name", "clear_state",
                      "date", "touch", "pfantastic", "fantastic", "great", "bad", "miss",
                      "replay", "replay_iv", "barwidth", "level", "hispeed"}]
        "charts": [{"folder": "F", "sha256": "<64 hex>"}]   digests PlayBeforeCheck
                      holds the chart archive to (other folders are taken as they come)
        "reserved": ["word", ...]       strings names may not hold (added to the defaults)
        "maintenance": "text"           the maintenance notice
        The answer lists the seeded accounts as {"account_id", "uid"}.

Resent requests: a request whose IV and body equal an earlier one of the same
endpoint is answered with the earlier answer and not done twice.
"""

import argparse
import base64
import hmac
import html
import json
import os
import signal
import socket
import sqlite3
import ssl
import sys
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import certs  # noqa: E402
import service  # noqa: E402
from settings import SettingsError, load_settings  # noqa: E402
from store import TABLES, Store  # noqa: E402

MAX_BODY = 16 * 1024 * 1024  # far above the longest request (a save document)
MAX_LINE = 8 * 1024  # a chunk-size or trailer line
SECRET_HEADER = "X-Peer-Secret"
WEB_PAGES = {"/maintenance": "maintenance", "/usage_agreement.html": "usage_agreement",
             "/account_setting.html": "account_setting",
             "/api/game/resource_datalist_get.html": "resource_datalist_get"}
DEFAULT_MAINTENANCE = ("ただいまメンテナンス中です。\n"
                       "終了までしばらくお待ちください。")
ACTIONS = ("code", "payload", "raw", "delay", "drop", "http")


class PeerServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, ssl_context, peer_service, control_secret=None):
        self.ssl_context = ssl_context
        self.service = peer_service
        self.control_secret = control_secret  # bytes, or None: no test control
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so a slow or broken
        # client never holds up accepting others.
        request.settimeout(60)
        try:
            conn = self.ssl_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            Handler(conn, client_address, self)
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        exc = sys.exc_info()[1]
        if not isinstance(exc, (ConnectionError, ssl.SSLError, socket.timeout)):
            super().handle_error(request, client_address)


class _Dropped(Exception):
    pass


class BodyError(Exception):
    """A request body the peer will not read; `status` is the answer."""

    def __init__(self, status):
        super().__init__(status)
        self.status = status


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "LumavalePeer/1"

    def log_message(self, fmt, *args):
        pass  # the request log is kept in memory; nothing secret goes to stdout

    @property
    def service(self):
        return self.server.service

    # ---- plumbing ---------------------------------------------------------------------
    def read_line(self):
        line = self.rfile.readline(MAX_LINE + 1)
        if len(line) > MAX_LINE:
            raise BodyError(400)
        return line

    def read_body(self):
        """The request body; BodyError(400) when it is malformed, 413 when too long.

        A chunked body is measured before each chunk is read, so no sender can make
        the peer hold more than MAX_BODY."""
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            data = bytearray()
            while True:
                text = self.read_line().split(b";")[0].strip()
                if not text or len(text) > 16 or \
                        any(c not in b"0123456789abcdefABCDEF" for c in text):
                    raise BodyError(400)
                size = int(text, 16)
                if size == 0:
                    for _ in range(64):
                        if self.read_line() in (b"\r\n", b"\n", b""):
                            return bytes(data)
                    raise BodyError(400)
                if len(data) + size > MAX_BODY:
                    raise BodyError(413)
                piece = self.rfile.read(size)
                if len(piece) != size:
                    raise BodyError(400)
                data += piece
                self.read_line()
        text = self.headers.get("Content-Length") or "0"
        if not text.strip().isdigit():
            raise BodyError(400)
        length = int(text)
        if length > MAX_BODY:
            raise BodyError(413)
        return self.rfile.read(length) if length else b""

    def send(self, status, body=b"", content_type="text/plain; charset=utf-8"):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def send_json(self, status, obj):
        self.send(status, json.dumps(obj, ensure_ascii=False), "application/json; charset=utf-8")

    def drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        raise _Dropped()

    def apply_transport_rules(self, name, api, entry=None):
        """Delay, then drop or a bare HTTP status; returns the rule that answered."""
        rules = self.service.rules
        delay = rules.take(name, ("delay",), api)
        if delay is not None:
            time.sleep(max(0, float(delay.get("ms", 0))) / 1000.0)
        rule = rules.take(name, ("drop", "http"), api)
        if entry is not None and (rule or delay):
            entry["rule"] = rule or delay
        if rule is None:
            return None
        if rule["action"] == "drop" and not rule.get("after"):
            if entry is not None:
                entry["reply"] = {"http": None, "form": "dropped", "code": None}
            self.drop()
        if rule["action"] == "http":
            status = int(rule.get("status", 503))
            if entry is not None:
                entry["reply"] = {"http": status, "form": "none", "code": None}
            self.send(status, b"")
            return rule
        return rule  # a drop after the request is done

    def route(self, method):
        try:
            self._route(method)
        except _Dropped:
            pass
        except (ConnectionError, ssl.SSLError, socket.timeout):
            self.close_connection = True
        except Exception:
            traceback.print_exc()
            try:
                self.send(500, b"")
            except OSError:
                pass

    def do_GET(self):
        self.route("GET")

    def do_POST(self):
        self.route("POST")

    def _route(self, method):
        url = urlsplit(self.path)
        path = url.path
        try:
            body = self.read_body() if method == "POST" else b""
        except BodyError as e:
            self.send(e.status, b"")
            return
        except (ValueError, OSError):
            self.send(400, b"")
            return
        if path.startswith("/__peer/"):
            secret = self.server.control_secret
            if secret is None:
                self.send(404, b"")
                return
            given = self.headers.get(SECRET_HEADER, "").encode("utf-8", "replace")
            if not hmac.compare_digest(given, secret):
                self.send(403, b"")
                return
        if path == "/__peer/control" and method == "POST":
            return self.control(body)
        if path == "/__peer/state" and method == "GET":
            return self.state(parse_qs(url.query))
        if path == "/__peer/log" and method == "GET":
            since = parse_qs(url.query).get("since", ["0"])[0]
            entries = self.service.log_snapshot(int(since) if since.isdigit() else 0)
            return self.send_json(200, {"entries": entries})
        if path in WEB_PAGES:
            name = WEB_PAGES[path]
            if self.apply_transport_rules(name, False):
                return
            return getattr(self, "page_" + name)(method, url, body)
        prefix, suffix = "/api/game/", ".html"
        endpoint = path[len(prefix):-len(suffix)] if (
            path.startswith(prefix) and path.endswith(suffix)) else None
        if endpoint not in service.ENDPOINTS or method != "POST":
            self.send(404, b"")
            return
        entry = self.service.new_log_entry(method, path, endpoint,
                                           self.headers.get("Content-Type"), body)
        rule = self.apply_transport_rules(endpoint, True, entry)
        if rule is not None and rule["action"] == "http":
            return
        reply = self.service.handle_api(endpoint, body, entry)
        entry["reply"] = reply.describe()
        if rule is not None and rule["action"] == "drop":
            entry["reply"]["form"] = "dropped after doing it"
            self.drop()
        self.send(reply.status, reply.body, reply.content_type)

    # ---- control ----------------------------------------------------------------------
    def control(self, body):
        try:
            command = json.loads(body.decode("utf-8"))
            if not isinstance(command, dict):
                raise ValueError("a JSON object is expected")
            answer = self.service_control(command)
        except (ValueError, KeyError, TypeError, LookupError, sqlite3.Error) as e:
            return self.send_json(400, {"ok": False, "error": "%s: %s" % (type(e).__name__, e)})
        answer["ok"] = True
        self.send_json(200, answer)

    def service_control(self, command):
        svc = self.service
        action = command.get("action")
        if action in ACTIONS:
            endpoint = command.get("endpoint", "*")
            if endpoint != "*" and endpoint.endswith(".html"):
                endpoint = endpoint[:-5]
            if endpoint != "*" and endpoint not in service.ENDPOINTS and \
                    endpoint not in WEB_PAGES.values():
                raise ValueError("unknown endpoint %r" % endpoint)
            rule = dict(command, endpoint=endpoint, times=int(command.get("times", 1)))
            if rule["times"] == 0:
                raise ValueError("times must be positive or -1")
            if action == "code":
                rule["code"] = int(rule["code"])
            if action == "delay":
                rule["ms"] = float(rule.get("ms", 0))
            if action in ("http", "raw"):
                rule["status"] = int(rule.get("status", 503 if action == "http" else 200))
                if not 100 <= rule["status"] <= 599:
                    raise ValueError("status must be an HTTP status")
            if action in ("payload", "raw"):
                for name in ("text", "body"):
                    if not isinstance(rule.get(name, ""), str):
                        raise ValueError("%s must be a text" % name)
                rule.get("text", "").encode(rule.get("encoding", "cp932"))
            if "_" in str(rule.get("message", "")):
                raise ValueError("a message may not hold '_'")
            svc.rules.add(rule)
            return {}
        if action == "gate":
            message = command.get("message")
            if message is not None and "_" in message:
                raise ValueError("a message may not hold '_'")
            with svc.rules.lock:
                svc.rules.gate_open = bool(command.get("open", True))
                svc.rules.gate_message = message
            return {}
        if action == "reset":
            svc.rules.reset()
            return {}
        if action == "clear_log":
            svc.clear_log()
            return {}
        if action == "rules":
            return svc.rules.snapshot()
        if action == "seed":
            return seed(svc, command)
        raise ValueError("unknown action %r" % action)

    def state(self, query):
        table = query.get("table", [""])[0]
        if table not in TABLES:
            return self.send_json(400, {"ok": False, "error": "unknown table %r" % table})
        rows = []
        for row in self.service.store.rows(table):
            shown = {}
            for name, value in row.items():
                if isinstance(value, bytes):
                    shown[name] = base64.b64encode(value).decode("ascii")
                    if not name.startswith("pass_"):
                        shown[name + "_text"] = value.decode("cp932", "replace")
                else:
                    shown[name] = value
            rows.append(shown)
        self.send_json(200, {"ok": True, "rows": rows})

    # ---- web pages --------------------------------------------------------------------
    def page_maintenance(self, method, url, body):
        text = self.service.store.meta("maintenance", DEFAULT_MAINTENANCE)
        self.send(200, text.encode("cp932", "replace"), "text/plain; charset=Shift_JIS")

    def page_resource_datalist_get(self, method, url, body):
        self.send(200, b"")

    def page_usage_agreement(self, method, url, body):
        self.send(200, HTML_PAGE % ("利用規約", "<p>Lumavale の利用規約（テスト用）です。</p>"
                                    "<p>ゲームに戻って「同意する」を選んでください。</p>"),
                  "text/html; charset=utf-8")

    def page_account_setting(self, method, url, body):
        svc = self.service
        if method == "GET":
            token = parse_qs(url.query).get("token", [""])[0]
            with svc.store.lock:
                account = svc.web_token_account(token)
            if account is None:
                return self.send(403, HTML_PAGE % ("アカウント設定", "<p>このページの有効期限が"
                                                   "切れています。</p>"),
                                 "text/html; charset=utf-8")
            return self.send(200, HTML_PAGE % ("アカウント設定", ACCOUNT_FORM % (
                html.escape(account["account_id"]), html.escape(token, quote=True))),
                "text/html; charset=utf-8")
        form = parse_qs(body.decode("utf-8", "replace"))

        def one(name):
            return form.get(name, [""])[0]

        problem = svc.set_credentials(one("token"), one("account_id"), one("password"))
        if problem:
            return self.send(400, HTML_PAGE % ("アカウント設定", "<p>%s</p>" % html.escape(problem)),
                             "text/html; charset=utf-8")
        self.send(200, HTML_PAGE % ("アカウント設定", "<p>アカウントIDとパスワードを設定しました。"
                                    "ゲームからログインし直してください。</p>"),
                  "text/html; charset=utf-8")


HTML_PAGE = ('<!DOCTYPE html>\n<html lang="ja"><head><meta charset="utf-8">'
             "<title>%s</title></head><body>%s</body></html>\n")
ACCOUNT_FORM = ('<p>現在のアカウントID: %s</p><form method="post" action="/account_setting.html">'
                '<input type="hidden" name="token" value="%s">'
                '<p>新しいアカウントID <input name="account_id" maxlength="20"></p>'
                '<p>新しいパスワード <input name="password" type="password" maxlength="32"></p>'
                '<p><button type="submit">設定する</button></p></form>')


# ---- seeding ------------------------------------------------------------------------------
def seed(svc, command):
    store = svc.store
    created = []
    with store.transaction():
        if command.get("wipe"):
            for table in ("score_log", "play_tokens", "web_tokens", "rankings", "accounts",
                          "charts"):
                store.run("DELETE FROM %s" % table)
        for word in command.get("reserved", []):
            store.run("INSERT OR IGNORE INTO reserved_words VALUES (?)", (str(word),))
        if "maintenance" in command:
            store.set_meta("maintenance", str(command["maintenance"]))
        for chart in command.get("charts", []):
            store.run("INSERT OR REPLACE INTO charts VALUES (?, ?)",
                      (str(chart["folder"]), str(chart["sha256"]).lower()))
        for a in command.get("accounts", []):
            account_id = str(a["account_id"])
            name = str(a.get("name", ""))
            name.encode("cp932")
            session_key = a.get("session_key")
            if session_key is not None and not service.HEX32.match(session_key):
                raise ValueError("session_key must be 32 lower-case hex digits")
            if a.get("savedata") is not None:
                doc = str(a["savedata"]).encode("cp932")
            else:
                doc = service.default_save_document(account_id, name, float(a.get("rating", 0)),
                                                    a.get("play_data", ()),
                                                    bool(a.get("tutorial", False)))
            uid = svc.create_account(
                account_id, str(a.get("password", "password01")), name=name,
                guest_id=a.get("guest_id"), savedata=doc, agreed=a.get("agreed", True),
                rating=float(a.get("rating", 0)), banned=a.get("banned"),
                restricted=a.get("restricted", False),
                credentials_set=a.get("credentials_set", True),
                guest_named=a.get("guest_named", a.get("guest_id") is None),
                session_key=session_key)
            created.append({"account_id": account_id, "uid": uid})
        for r in command.get("rankings", []):
            uid = None
            if r.get("account_id") is not None:
                row = store.one("SELECT uid FROM accounts WHERE account_id=?",
                                (str(r["account_id"]),))
                if row is None:
                    raise ValueError("no account %r for a ranking" % r["account_id"])
                uid = row["uid"]
            store.run(
                "INSERT INTO rankings (uid, player_name, folder, file, score, clear_state, date,"
                " touch, pfantastic, fantastic, great, bad, miss, replay, replay_iv, barwidth,"
                " level, hispeed) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                (uid, str(r.get("name", "")), str(r["folder"]), str(r["file"]), int(r["score"]),
                 int(r.get("clear_state", 1)), str(r.get("date", "2024/01/01 00:00")),
                 int(bool(r.get("touch", False))), int(r.get("pfantastic", 0)),
                 int(r.get("fantastic", 0)), int(r.get("great", 0)), int(r.get("bad", 0)),
                 int(r.get("miss", 0)), str(r.get("replay", "")), str(r.get("replay_iv", "")),
                 int(r.get("barwidth", 0)), float(r.get("level", 0)),
                 int(bool(r.get("hispeed", False)))))
    return {"accounts": created}


# ---- start and stop -----------------------------------------------------------------------
def write_ready_file(path, port):
    tmp = "%s.%d.tmp" % (path, os.getpid())
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Local peer of the account service.")
    parser.add_argument("--dir", required=True, help="state folder")
    parser.add_argument("--port", type=int, default=0, help="port (0: any free port)")
    parser.add_argument("--ready-file", help="file that receives the port once ready")
    parser.add_argument("--control-secret-file",
                        help="turns on /__peer/: the secret its calls must carry")
    args = parser.parse_args(argv)
    control_secret = None
    if args.control_secret_file:
        with open(args.control_secret_file, "rb") as f:
            control_secret = f.read().strip()
        if len(control_secret) < 16:
            print("peer: the control secret must have 16 characters or more", file=sys.stderr)
            return 2

    try:
        settings = load_settings()
    except SettingsError as e:
        print("peer: %s" % e, file=sys.stderr)
        return 2
    os.umask(0o077)  # the database holds password hashes and session keys
    os.makedirs(args.dir, exist_ok=True)
    cert_file, key_file = certs.ensure_certificates(args.dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert_file, key_file)
    store = Store(os.path.join(args.dir, "peer.sqlite"))
    svc = service.Service(store, settings)
    try:
        server = PeerServer(("127.0.0.1", args.port), context, svc, control_secret)
    except OSError as e:
        print("peer: cannot listen on 127.0.0.1:%d: %s" % (args.port, e.strerror),
              file=sys.stderr)
        return 1

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    worker = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                              daemon=True)
    worker.start()
    port = server.server_address[1]
    if args.ready_file:
        write_ready_file(args.ready_file, port)
    print("PEER READY %d" % port, flush=True)
    while not stop.wait(0.5):
        pass
    server.shutdown()
    server.server_close()
    store.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
