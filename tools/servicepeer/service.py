"""The account service's endpoints: envelopes, keys, reply forms and codes."""

import hashlib
import re
import secrets
import sqlite3
import threading
import time
import unicodedata
from collections import OrderedDict

import peercrypto
from peercrypto import CryptoError
from store import check_password, hash_password, now_text

# How each endpoint's request travels: body shape, key kind, code page of the
# plaintext and the items after the auth item, in order.
ENDPOINTS = {
    "WelcomeGate": ("anonymous", "handshake", "cp932", None),
    "AccountLogin": ("anonymous", "date_replaced", "cp932", ["AccountID", "Pass", "MyKey"]),
    "AccountSave": ("named", "account", "cp932", ["Savedata", "Savedata_IV"]),
    "AccountCreate": ("anonymous", "date", "utf-8", ["Name", "Savedata", "Savedata_IV"]),
    "GuestAccountCreate": ("anonymous", "date", "utf-8", ["GuestID", "Savedata", "Savedata_IV"]),
    "GuestAccountNameRegist": ("anonymous", "date", "utf-8", ["Name", "GuestID", "MyKey"]),
    "UsageAgreement": ("named", "account", "cp932", []),
    "ScoreRegister": ("named", "account", "cp932", [
        "songfolder", "songfile", "score", "pfantastic", "fantastic", "great", "bad", "miss",
        "clearstate", "barwidth", "restartcount", "level", "touchmode", "hispeedmode",
        "verification", "playtoken"]),
    "RankingGet": ("named", "account", "cp932", []),
    "RankingGetDetail": ("named", "account", "cp932", ["Songfolder", "Songfile"]),
    "PlayBeforeCheck": ("named", "account", "cp932", [
        "mode", "score_archivefile", "songfolder", "songfile", "barwidth", "score_SHA256"]),
    "NameValidity": ("anonymous", "name_check", "utf-8", ["Name"]),
    "TokenIssue": ("named", "account", "cp932", []),
    "GetAutoCreate": ("named", "auto_create", "cp932", []),
}

# The game's message codes and the service codes that raise them, per endpoint
# (lets a test ask for "the answer that makes the game show 9101").
MESSAGE_TO_CODE = {
    "WelcomeGate": {9113: 1, 9114: 2, 9199: 999},
    "AccountLogin": {9100: 201, 9101: 202, 9102: 203, 9103: 204, 9104: 205, 9198: 998,
                     9199: 999},
    "AccountSave": {9100: 201, 3005: 202, 9106: 203, 9196: 998, 9197: 999},
    "AccountCreate": {9100: 201, 9105: 202, 9106: 203, 9107: 204, 9108: 205, 9109: 206,
                      9198: 998, 9199: 999},
    "GuestAccountCreate": {9105: 202, 9106: 203, 9107: 204, 9108: 205, 9109: 206, 9199: 999},
    "GuestAccountNameRegist": {9115: 207, 9198: 998, 9199: 999, 9100: 201, 9105: 202,
                               9106: 203, 9107: 204, 9108: 205, 9109: 206},
    "UsageAgreement": {9100: 201, 9198: 998, 9199: 999, 3003: 1},
    "ScoreRegister": {9100: 201, 9198: 998, 9197: 999},
    "RankingGet": {9111: 201, 9197: 999},
    "RankingGetDetail": {9111: 201, 9197: 999},
    "PlayBeforeCheck": {9100: 201, 9198: 998, 9199: 999},
    "NameValidity": {9100: 201, 9105: 202, 9106: 203, 9107: 204, 9108: 205, 9109: 206,
                     9199: 999},
    "TokenIssue": {9100: 201, 9198: 998, 9199: 999},
    "GetAutoCreate": {9106: 203, 9198: 998, 9199: 999},
}
UNKNOWN_CODE = 777  # no endpoint knows it: the game's "unknown answer"

# A request the peer cannot read (bad form, key or auth) gets this code.
REFUSE_CODE = {"WelcomeGate": 2}

NAME_FORBIDDEN = set(',;_|?&<>"\'\\=%')
GUEST_ID = re.compile(r"^[A-Za-z0-9]*$")
HEX32 = re.compile(r"^[0-9a-f]{32}$")
HEX64 = re.compile(r"^[0-9a-f]{64}$")
INT_TEXT = re.compile(r"^-?[0-9]{1,9}$")
ACCOUNT_ID = re.compile(r"^[A-Za-z0-9._-]{4,20}$")
PASSWORD = re.compile(r"^[\x21-\x7e]{8,32}$")
PASSWORD_FORBIDDEN = set("|?,")

LOCK_AFTER_FAILURES = 5
LOCK_SECONDS = 300
TOKEN_SECONDS = 900
REPLAY_CACHE_SIZE = 2000
REPLAY_CACHE_SECONDS = 900
RATING_CHARTS = 30


class Reply:
    """One answer: HTTP status, body and what the log shows of it."""

    def __init__(self, body=b"", status=200, form="status", code=None,
                 content_type="text/plain; charset=utf-8"):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.form = form
        self.code = code
        self.content_type = content_type
        self.drop = False

    def describe(self):
        return {"http": self.status, "form": self.form, "code": self.code}


class Refused(Exception):
    """A request the peer will not read; answered with the endpoint's refusal."""

    def __init__(self, reason, code=None):
        super().__init__(reason)
        self.reason = reason
        self.code = code


def status_text(endpoint, code, message=None):
    text = "%s_%s_%d" % (endpoint, "ok" if code == 0 else "ng", code)
    if message is not None:
        text += "_" + message
    return text


def parse_form(body):
    """value1, value2 (, value3) exactly as sent: no percent-decoding, since the
    game does not encode base64's '+', '/' and '='."""
    try:
        text = body.decode("ascii")
    except UnicodeDecodeError:
        raise Refused("body is not ASCII") from None
    fields = OrderedDict()
    for part in text.split("&"):
        name, sep, value = part.partition("=")
        if not sep or name in fields:
            raise Refused("malformed form field %r" % name[:20])
        fields[name] = value
    return fields


def parse_items(plain, encoding, expected):
    """The plaintext's "name?value" items joined by '|', checked against the
    endpoint's auth item and field list (names, order, nothing extra)."""
    try:
        text = plain.decode(encoding)
    except UnicodeDecodeError:
        raise Refused("plaintext is not %s" % encoding) from None
    items = []
    for part in text.split("|"):
        name, sep, value = part.partition("?")
        if not sep:
            raise Refused("item without '?'")
        items.append((name, value))
    names = [n for n, _ in items]
    if names != ["Auth"] + expected:
        raise Refused("items %s, expected %s" % (names, ["Auth"] + expected))
    return text, items


def name_fold(name):
    return unicodedata.normalize("NFKC", name).casefold()


def rating_text(value):
    text = ("%.3f" % value).rstrip("0").rstrip(".")
    return text if text not in ("", "-0") else "0"


def xml_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def default_save_document(account_id, name, rating=0.0, play_data=(), tutorial=False):
    """A save document in the form the game prints (for seeded accounts)."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<Save>",
             "    <SaveDataVersion>100</SaveDataVersion>", "    <User>",
             "        <UserID>%s</UserID>" % xml_escape(account_id),
             "        <UserName>%s</UserName>" % xml_escape(name),
             "        <Rating>%f</Rating>" % rating, "    </User>"]
    if play_data:
        lines.append("    <PlayData>")
        for record in play_data:
            lines += ["        <bmsData>",
                      "            <FloderPass>%s</FloderPass>" % xml_escape(record["folder"]),
                      "            <FilePath>%s</FilePath>" % xml_escape(record["file"]),
                      "            <State>",
                      "                <HIScore>%d</HIScore>" % int(record.get("score", 0)),
                      "                <ClearState>%d</ClearState>"
                      % int(record.get("clear_state", 0)),
                      "                <istouchMode>%d</istouchMode>"
                      % (1 if record.get("touch") else 0),
                      "            </State>", "        </bmsData>"]
        lines.append("    </PlayData>")
    else:
        lines.append("    <PlayData/>")
    lines += ["    <Tutorial>",
              "        <Start_Tutorial_Displayed>%s</Start_Tutorial_Displayed>"
              % ("Y" if tutorial else "N"), "    </Tutorial>", "</Save>", ""]
    return "\n".join(lines).encode("cp932")


def looks_like_save_document(doc):
    head = doc.lstrip(b"\xef\xbb\xbf \t\r\n")
    return head.startswith(b"<?xml") and b"<Save>" in doc and b"</Save>" in doc


_UNKNOWN_ACCOUNT_HASH = []


def unknown_account_hash():
    """(salt, digest) that no password matches, made once."""
    if not _UNKNOWN_ACCOUNT_HASH:
        _UNKNOWN_ACCOUNT_HASH.append(hash_password(secrets.token_hex(16)))
    return _UNKNOWN_ACCOUNT_HASH[0]


class Rules:
    """What tests told the peer to do instead of (or before) answering."""

    def __init__(self):
        self.lock = threading.Lock()
        self.rules = []
        self.gate_open = True
        self.gate_message = None

    def reset(self):
        with self.lock:
            self.rules = []
            self.gate_open = True
            self.gate_message = None

    def add(self, rule):
        with self.lock:
            self.rules.append(rule)

    def take(self, endpoint, kinds, api):
        """The first rule of one of kinds that matches endpoint; consumes one use."""
        with self.lock:
            for rule in self.rules:
                target = rule.get("endpoint", "*")
                if rule["action"] not in kinds:
                    continue
                if not (target == endpoint or (target == "*" and api)):
                    continue
                if rule["times"] > 0:
                    rule["times"] -= 1
                    if rule["times"] == 0:
                        self.rules.remove(rule)
                return dict(rule)
        return None

    def snapshot(self):
        with self.lock:
            return {"gate_open": self.gate_open, "gate_message": self.gate_message,
                    "rules": [dict(r) for r in self.rules]}


class Service:
    def __init__(self, store, settings):
        self.store = store
        self.settings = settings
        self.rules = Rules()
        self.replies = OrderedDict()   # (endpoint, iv) -> (body digest, time, Reply)
        self.replies_lock = threading.Lock()
        self.log = []
        self.log_lock = threading.Lock()
        self.log_seq = 0

    # ---- request log -----------------------------------------------------------------
    def new_log_entry(self, method, path, endpoint, content_type, body):
        with self.log_lock:
            self.log_seq += 1
            entry = {"seq": self.log_seq, "time": time.time(), "method": method, "path": path,
                     "endpoint": endpoint, "content_type": content_type,
                     "body": body.decode("latin-1") if body is not None else None,
                     "fields": None, "account_id": None, "iv": None, "key": None,
                     "decrypted": False, "plaintext": None, "items": None, "replayed": False,
                     "rule": None, "reply": None, "error": None}
            self.log.append(entry)
            if len(self.log) > 5000:
                del self.log[:1000]
            return entry

    def log_snapshot(self, since=0):
        with self.log_lock:
            return [dict(e) for e in self.log if e["seq"] > since]

    def clear_log(self):
        with self.log_lock:
            self.log = []

    # ---- replies kept for resent requests -------------------------------------------
    def cached_reply(self, endpoint, iv, digest):
        with self.replies_lock:
            hit = self.replies.get((endpoint, iv))
            if hit and hit[0] == digest and time.time() - hit[1] < REPLAY_CACHE_SECONDS:
                return hit[2]
        return None

    def keep_reply(self, endpoint, iv, digest, reply):
        with self.replies_lock:
            self.replies[(endpoint, iv)] = (digest, time.time(), reply)
            self.replies.move_to_end((endpoint, iv))
            while len(self.replies) > REPLAY_CACHE_SIZE:
                self.replies.popitem(last=False)

    # ---- reply forms ------------------------------------------------------------------
    def status(self, endpoint, code, message=None):
        return Reply(status_text(endpoint, code, message), form="status", code=code)

    def sealed(self, text_bytes, key, iv, code=None):
        return Reply(peercrypto.encrypt(text_bytes, key, iv), form="sealed", code=code)

    def payload(self, text_bytes, key, iv, code=None):
        return Reply(peercrypto.encrypt(text_bytes, key, iv), form="payload", code=code)

    # ---- the pipeline -----------------------------------------------------------------
    def handle_api(self, endpoint, body, entry):
        """Reads, checks and answers one request of an endpoint of the table."""
        shape, key_kind, encoding, expected = ENDPOINTS[endpoint]
        ctx = {"endpoint": endpoint, "entry": entry, "reply_key": None, "iv": None,
               "account": None}
        try:
            fields = parse_form(body)
            entry["fields"] = dict(fields)
            want = ["value1", "value2", "value3"] if shape == "named" else ["value1", "value2"]
            if list(fields) != want:
                raise Refused("form fields %s, expected %s" % (list(fields), want))
            if shape == "named":
                account_id, cipher, iv = fields["value1"], fields["value2"], fields["value3"]
                entry["account_id"] = account_id
            else:
                account_id, (cipher, iv) = None, (fields["value1"], fields["value2"])
            if not HEX32.match(iv):
                raise Refused("IV is not 32 lower-case hex digits")
            ctx["iv"] = iv
            entry["iv"] = iv
        except Refused as e:
            entry["error"] = e.reason
            return self.status(endpoint, REFUSE_CODE.get(endpoint, 201))

        digest = hashlib.sha256(body).digest()
        with self.store.lock:
            cached = self.cached_reply(endpoint, iv, digest)
            if cached is not None:
                entry["replayed"] = True
                self._decrypt_for_log(endpoint, key_kind, encoding, expected, account_id,
                                      cipher, iv, ctx)
                return cached
            try:
                plain_items = self._open(endpoint, key_kind, encoding, expected, account_id,
                                         cipher, iv, ctx)
            except Refused as e:
                entry["error"] = e.reason
                reply = self._refusal(endpoint, ctx)
                self.keep_reply(endpoint, iv, digest, reply)
                return reply
            rule = self.rules.take(endpoint, ("code", "payload", "raw"), True)
            if rule is not None:
                entry["rule"] = rule
                reply = self._rule_reply(endpoint, rule, ctx)
            else:
                try:
                    with self.store.transaction():
                        reply = getattr(self, "do_" + endpoint)(dict(plain_items), ctx)
                except sqlite3.Error as e:
                    entry["error"] = "database: %s" % e
                    reply = self._code_reply(endpoint, 999, None, ctx)
            self.keep_reply(endpoint, iv, digest, reply)
            return reply

    def _keys(self, key_kind, account_id, ctx):
        s = self.settings
        if key_kind == "handshake":
            return [("handshake", s.handshake_key)]
        if key_kind == "name_check":
            return [("name_check", s.name_check_key)]
        if key_kind == "auto_create":
            return [("auto_create", s.get_auto_create_key)]
        if key_kind == "date":
            return [("date", t) for t in peercrypto.date_key_texts(s.date_key_format)]
        if key_kind == "date_replaced":
            return [("date", t) for t in peercrypto.date_key_texts(
                s.date_key_format, s.date_key_position, s.date_key_letter)]
        account = self.store.one("SELECT * FROM accounts WHERE account_id=?", (account_id,))
        ctx["account"] = account
        if account is None:
            raise Refused("no account %r" % account_id[:40])
        if not account["session_key"]:
            raise Refused("account has no session key (not logged in)")
        return [("account", account["session_key"])]

    def _open(self, endpoint, key_kind, encoding, expected, account_id, cipher, iv, ctx):
        entry = ctx["entry"]
        candidates = self._keys(key_kind, account_id, ctx)
        plain, reason = None, "no key"
        for kind, text in candidates:
            key = peercrypto.key_from_text(text)
            try:
                plain = peercrypto.decrypt(cipher, key, iv)
            except CryptoError as e:
                reason = str(e)
                continue
            if endpoint == "WelcomeGate" or plain.startswith(
                    b"Auth?" + self.settings.auth[endpoint].encode("ascii") + b"|") or \
                    plain == b"Auth?" + self.settings.auth[endpoint].encode("ascii"):
                ctx["reply_key"] = key
                entry["key"] = kind
                break
            reason = "auth item does not match"
            plain = None
        if plain is None:
            if key_kind == "handshake":
                ctx["reply_key"] = peercrypto.key_from_text(self.settings.handshake_key)
            raise Refused("cannot open the request: " + reason)
        entry["decrypted"] = True
        if endpoint == "WelcomeGate":
            text = plain.decode("cp932", "replace")
            entry["plaintext"] = text
            name, sep, value = text.partition("?")
            entry["items"] = [[name, value]]
            if name != "appid" or not sep:
                raise Refused("handshake without appid item")
            return [("appid", value)]
        text, items = parse_items(plain, encoding, expected)
        if items[0][1] != self.settings.auth[endpoint]:
            raise Refused("auth item does not match")
        shown = [[n, "***" if n == "Pass" else v] for n, v in items]
        entry["items"] = shown
        entry["plaintext"] = "|".join("%s?%s" % (n, v) for n, v in shown)
        # Answers of these are not sealed with the request's own key.
        if endpoint in ("AccountCreate", "GuestAccountCreate"):
            ctx["reply_key"] = peercrypto.key_from_text(self.settings.account_reply_key)
        elif endpoint in ("AccountLogin", "GuestAccountNameRegist"):
            my_key = dict(items).get("MyKey", "")
            ctx["reply_key"] = peercrypto.key_from_text(my_key) if HEX32.match(my_key) else None
        return items[1:]

    def _decrypt_for_log(self, endpoint, key_kind, encoding, expected, account_id, cipher, iv,
                         ctx):
        try:
            self._open(endpoint, key_kind, encoding, expected, account_id, cipher, iv, ctx)
        except Refused:
            pass

    def _refusal(self, endpoint, ctx):
        # Sealed answers stay sealed when the key is known; the rest answer in the clear.
        return self._code_reply(endpoint, REFUSE_CODE.get(endpoint, 201), None, ctx, False)

    # ---- answers asked for by a test --------------------------------------------------
    def _rule_reply(self, endpoint, rule, ctx):
        if rule["action"] == "raw":
            return Reply(rule.get("body", ""), status=int(rule.get("status", 200)), form="raw")
        if rule["action"] == "payload":
            text = rule.get("text", "").encode(rule.get("encoding", "cp932"))
            if ctx["reply_key"] is None:
                return Reply(text, form="raw")
            form = "sealed" if endpoint in ("WelcomeGate", "PlayBeforeCheck") else "payload"
            return Reply(peercrypto.encrypt(text, ctx["reply_key"], ctx["iv"]), form=form)
        code = int(rule["code"])
        if code >= 1000:
            code = MESSAGE_TO_CODE.get(endpoint, {}).get(code, UNKNOWN_CODE if code == 9195
                                                          else code)
        return self._code_reply(endpoint, code, rule.get("message"), ctx, rule.get("inner"))

    def _code_reply(self, endpoint, code, message, ctx, inner=None):
        key, iv = ctx["reply_key"], ctx["iv"]
        text = status_text(endpoint, code, message).encode(
            "utf-8" if endpoint == "WelcomeGate" else "cp932", "replace")
        if endpoint in ("WelcomeGate", "PlayBeforeCheck") and key is not None:
            return self.sealed(text, key, iv, code)
        if inner is None:
            inner = ((endpoint == "GuestAccountNameRegist" and 201 <= code <= 206)
                     or (endpoint == "UsageAgreement" and code not in (201, 998, 999)))
        if inner and key is not None:
            return self.payload(text, key, iv, code)
        return self.status(endpoint, code, message)

    # ---- checks shared by the endpoints ---------------------------------------------
    def name_code(self, name, own_uid=None):
        """0 for a name the service takes, else the refusal code 202 to 206."""
        if any(c in NAME_FORBIDDEN or c.isspace() or unicodedata.category(c)[0] == "C"
               for c in name):
            return 202
        try:
            name.encode("cp932")
        except UnicodeEncodeError:
            return 202
        fold = name_fold(name)
        for row in self.store.all("SELECT word FROM reserved_words"):
            if name_fold(row["word"]) in fold:
                return 203
        if len(name) < 2:
            return 204
        if len(name) > 10:
            return 205
        taken = self.store.one("SELECT uid FROM accounts WHERE name_fold=? AND uid IS NOT ?",
                               (fold, own_uid))
        return 206 if taken else 0

    def guest_id_code(self, guest_id):
        if not GUEST_ID.match(guest_id):
            return 202
        fold = guest_id.casefold()
        for row in self.store.all("SELECT word FROM reserved_words"):
            if name_fold(row["word"]) in fold:
                return 203
        if len(guest_id) < 2:
            return 204
        if len(guest_id) > 6:
            return 205
        if self.store.one("SELECT uid FROM accounts WHERE guest_id=?", (guest_id,)):
            return 206
        return 0

    def open_save_blob(self, cipher, iv):
        try:
            doc = peercrypto.decrypt(cipher, peercrypto.key_from_text(
                self.settings.save_data_key), iv)
        except CryptoError as e:
            raise Refused("save data does not open: %s" % e) from None
        if not looks_like_save_document(doc):
            raise Refused("save data is not a save document")
        return doc

    def seal_save_blob(self, doc):
        iv = peercrypto.new_iv_hex()
        return peercrypto.encrypt(doc, peercrypto.key_from_text(self.settings.save_data_key),
                                  iv), iv

    def account_document(self, account):
        if account["savedata"] is not None:
            return bytes(account["savedata"])
        return default_save_document(account["account_id"], account["name"], account["rating"])

    def new_credentials(self):
        alphabet = "abcdefghijkmnpqrstuvwxyz23456789"
        while True:
            account_id = "lv" + "".join(secrets.choice(alphabet) for _ in range(8))
            if not self.store.one("SELECT uid FROM accounts WHERE account_id=?", (account_id,)):
                break
        letters = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789"
        return account_id, "".join(secrets.choice(letters) for _ in range(16))

    def create_account(self, account_id, password, name="", guest_id=None, savedata=None,
                       agreed=False, rating=0.0, banned=None, restricted=False,
                       credentials_set=False, guest_named=False, session_key=None):
        salt, digest = hash_password(password)
        stamp = now_text()
        cur = self.store.run(
            "INSERT INTO accounts (account_id, pass_salt, pass_hash, name, name_fold, guest_id,"
            " guest_named, agreed, banned, restricted, credentials_set, rating, savedata,"
            " session_key, created, updated) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            (account_id, salt, digest, name, name_fold(name) if name else "", guest_id,
             int(bool(guest_named)), int(bool(agreed)), banned, int(bool(restricted)),
             int(bool(credentials_set)), float(rating), savedata, session_key, stamp, stamp))
        return cur.lastrowid

    # ---- endpoints --------------------------------------------------------------------
    def do_WelcomeGate(self, items, ctx):
        key, iv = ctx["reply_key"], ctx["iv"]
        if items["appid"] != self.settings.app_id:
            code, message = 2, None
        elif not self.rules.gate_open:
            code, message = 1, self.rules.gate_message
        else:
            code, message = 0, None
        text = status_text("WelcomeGate", code, message)
        return self.sealed(text.encode("utf-8"), key, iv, code)

    def do_AccountLogin(self, items, ctx):
        ep = "AccountLogin"
        if not HEX32.match(items["MyKey"]):
            ctx["entry"]["error"] = "MyKey is not 32 lower-case hex digits"
            return self.status(ep, 201)
        account = self.store.one("SELECT * FROM accounts WHERE account_id=?",
                                 (items["AccountID"],))
        now = time.time()
        if account is None:
            # The same work as a wrong password, so an answer's time does not tell
            # which IDs exist.
            check_password(items["Pass"], *unknown_account_hash())
            return self.status(ep, 204)
        if account["locked_until"] > now:
            return self.status(ep, 205)
        if not check_password(items["Pass"], account["pass_salt"], account["pass_hash"]):
            failures = account["failed_logins"] + 1
            if failures >= LOCK_AFTER_FAILURES:
                self.store.run("UPDATE accounts SET failed_logins=0, locked_until=? WHERE uid=?",
                               (now + LOCK_SECONDS, account["uid"]))
                return self.status(ep, 205)
            self.store.run("UPDATE accounts SET failed_logins=? WHERE uid=?",
                           (failures, account["uid"]))
            return self.status(ep, 204)
        if account["banned"] is not None:
            return self.status(ep, 202, account["banned"])
        if account["restricted"]:
            return self.status(ep, 203)
        self.store.run("UPDATE accounts SET failed_logins=0, session_key=?, updated=? WHERE uid=?",
                       (items["MyKey"], now_text(), account["uid"]))
        blob, blob_iv = self.seal_save_blob(self.account_document(account))
        plain = b",".join([blob.encode(), blob_iv.encode(), account["name"].encode("cp932"),
                           b"1" if account["agreed"] else b"0"])
        return self.payload(plain, ctx["reply_key"], ctx["iv"])

    def do_AccountSave(self, items, ctx):
        ep = "AccountSave"
        try:
            doc = self.open_save_blob(items["Savedata"], items["Savedata_IV"])
        except Refused as e:
            ctx["entry"]["error"] = e.reason
            return self.status(ep, 201)
        self.store.run("UPDATE accounts SET savedata=?, updated=? WHERE uid=?",
                       (doc, now_text(), ctx["account"]["uid"]))
        return self.status(ep, 0)

    def do_AccountCreate(self, items, ctx):
        ep = "AccountCreate"
        try:
            doc = self.open_save_blob(items["Savedata"], items["Savedata_IV"])
        except Refused as e:
            ctx["entry"]["error"] = e.reason
            return self.status(ep, 201)
        code = self.name_code(items["Name"])
        if code:
            return self.payload(status_text(ep, code).encode(), ctx["reply_key"], ctx["iv"], code)
        account_id, password = self.new_credentials()
        self.create_account(account_id, password, name=items["Name"], savedata=doc)
        return self.payload(("%s,%s" % (account_id, password)).encode(), ctx["reply_key"],
                            ctx["iv"])

    def do_GuestAccountCreate(self, items, ctx):
        ep = "GuestAccountCreate"
        try:
            doc = self.open_save_blob(items["Savedata"], items["Savedata_IV"])
        except Refused as e:
            ctx["entry"]["error"] = e.reason
            return self.status(ep, 201)
        code = self.guest_id_code(items["GuestID"])
        if code:
            return self.status(ep, code)
        account_id, password = self.new_credentials()
        self.create_account(account_id, password, guest_id=items["GuestID"], savedata=doc)
        return self.payload(("%s,%s" % (account_id, password)).encode(), ctx["reply_key"],
                            ctx["iv"])

    def do_GuestAccountNameRegist(self, items, ctx):
        ep = "GuestAccountNameRegist"
        if not HEX32.match(items["MyKey"]):
            ctx["entry"]["error"] = "MyKey is not 32 lower-case hex digits"
            return self.status(ep, 201)
        account = self.store.one("SELECT * FROM accounts WHERE guest_id=? AND guest_named=0",
                                 (items["GuestID"],))
        if account is None:
            return self.status(ep, 207)
        key = ctx["reply_key"]
        code = self.name_code(items["Name"], account["uid"])
        if code:
            return self.payload(status_text(ep, code).encode(), key, ctx["iv"], code)
        name = items["Name"]
        self.store.run("UPDATE accounts SET name=?, name_fold=?, guest_named=1, session_key=?,"
                       " updated=? WHERE uid=?",
                       (name, name_fold(name), items["MyKey"], now_text(), account["uid"]))
        blob, blob_iv = self.seal_save_blob(self.account_document(account))
        plain = b",".join([blob.encode(), blob_iv.encode(), name.encode("cp932"),
                           b"1" if account["agreed"] else b"0",
                           account["account_id"].encode()])
        return self.payload(plain, key, ctx["iv"])

    def do_UsageAgreement(self, items, ctx):
        self.store.run("UPDATE accounts SET agreed=1, updated=? WHERE uid=?",
                       (now_text(), ctx["account"]["uid"]))
        return self.payload(status_text("UsageAgreement", 0).encode(), ctx["reply_key"],
                            ctx["iv"], 0)

    def do_ScoreRegister(self, items, ctx):
        ep = "ScoreRegister"
        account = ctx["account"]
        entry = ctx["entry"]
        ints = {}
        for name in ("score", "pfantastic", "fantastic", "great", "bad", "miss", "clearstate",
                     "barwidth", "restartcount"):
            if not INT_TEXT.match(items[name]):
                entry["error"] = "%s is not a whole number" % name
                return self.status(ep, 201)
            ints[name] = int(items[name])
        try:
            level = float(items["level"])
        except ValueError:
            entry["error"] = "level is not a number"
            return self.status(ep, 201)
        flags = {}
        for name in ("touchmode", "hispeedmode"):
            if items[name] not in ("0", "1"):
                entry["error"] = "%s is not 0 or 1" % name
                return self.status(ep, 201)
            flags[name] = int(items[name])
        if not -1 <= ints["clearstate"] <= 3 or ints["score"] < 0 or min(
                ints[n] for n in ("pfantastic", "fantastic", "great", "bad", "miss")) < 0:
            entry["error"] = "values out of range"
            return self.status(ep, 201)
        replay, replay_iv = "", ""
        if items["verification"]:
            replay, sep, replay_iv = items["verification"].partition(",")
            if not sep or not replay or not HEX32.match(replay_iv):
                entry["error"] = "verification is not ciphertext,IV"
                return self.status(ep, 201)
        token = self.store.one("SELECT * FROM play_tokens WHERE token=?", (items["playtoken"],))
        if (token is None or token["uid"] != account["uid"] or token["used"]
                or token["mode"] != "Play" or token["folder"] != items["songfolder"]
                or token["file"] != items["songfile"]):
            entry["error"] = "play token does not belong to this play"
            return self.status(ep, 201)
        self.store.run("UPDATE play_tokens SET used=1 WHERE token=?", (items["playtoken"],))
        folder, file = items["songfolder"], items["songfile"]
        best = self.store.one("SELECT * FROM rankings WHERE uid=? AND folder=? AND file=?",
                              (account["uid"], folder, file))
        stamp = time.strftime("%Y/%m/%d %H:%M", time.localtime())
        values = (account["name"], ints["score"], ints["clearstate"], stamp, flags["touchmode"],
                  ints["pfantastic"], ints["fantastic"], ints["great"], ints["bad"],
                  ints["miss"], replay, replay_iv, ints["barwidth"], level, flags["hispeedmode"])
        if best is None:
            self.store.run(
                "INSERT INTO rankings (player_name, score, clear_state, date, touch, pfantastic,"
                " fantastic, great, bad, miss, replay, replay_iv, barwidth, level, hispeed, uid,"
                " folder, file) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                values + (account["uid"], folder, file))
        elif ints["score"] > best["score"]:
            self.store.run(
                "UPDATE rankings SET player_name=?, score=?, clear_state=?, date=?, touch=?,"
                " pfantastic=?, fantastic=?, great=?, bad=?, miss=?, replay=?, replay_iv=?,"
                " barwidth=?, level=?, hispeed=? WHERE id=?", values + (best["id"],))
        rating = self.rating_of(account["uid"])
        self.store.run("UPDATE accounts SET rating=?, updated=? WHERE uid=?",
                       (rating, now_text(), account["uid"]))
        self.store.run(
            "INSERT INTO score_log (uid, folder, file, score, clear_state, pfantastic, fantastic,"
            " great, bad, miss, barwidth, restartcount, level, touch, hispeed, replay, replay_iv,"
            " playtoken, rating_after, registered)"
            " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            (account["uid"], folder, file, ints["score"], ints["clearstate"], ints["pfantastic"],
             ints["fantastic"], ints["great"], ints["bad"], ints["miss"], ints["barwidth"],
             ints["restartcount"], level, flags["touchmode"], flags["hispeedmode"], replay,
             replay_iv, items["playtoken"], rating, now_text()))
        return self.payload(rating_text(rating).encode(), ctx["reply_key"], ctx["iv"])

    def rating_of(self, uid):
        """Sum of the best charts' level times the score's share of 1,000,000."""
        values = sorted((r["level"] * min(r["score"], 1_010_000) / 1_000_000 for r in
                         self.store.all("SELECT level, score FROM rankings WHERE uid=?", (uid,))),
                        reverse=True)
        return round(sum(values[:RATING_CHARTS]), 3)

    def _ranking_rows(self, where="", args=()):
        return self.store.all(
            "SELECT r.*, COALESCE(a.name, r.player_name) AS shown_name FROM rankings r"
            " LEFT JOIN accounts a ON a.uid = r.uid " + where, args)

    def do_RankingGet(self, items, ctx):
        rows = self._ranking_rows("ORDER BY r.folder, r.file, r.score DESC, r.id")
        lines = [",".join([r["shown_name"], r["folder"], r["file"], str(r["score"]),
                           str(r["clear_state"]), r["date"], str(r["touch"])]) + ";"
                 for r in rows]
        return self.payload("".join(lines).encode("cp932", "replace"), ctx["reply_key"],
                            ctx["iv"])

    def do_RankingGetDetail(self, items, ctx):
        rows = self._ranking_rows("WHERE r.folder=? AND r.file=? ORDER BY r.score DESC, r.id",
                                  (items["Songfolder"], items["Songfile"]))
        if not rows:
            return self.status("RankingGetDetail", 201)
        lines = [",".join([r["shown_name"], r["folder"], r["file"], str(r["score"]),
                           str(r["clear_state"]), r["date"], str(r["touch"]),
                           str(r["pfantastic"]), str(r["fantastic"]), str(r["great"]),
                           str(r["bad"]), str(r["miss"]), r["replay"], r["replay_iv"],
                           str(r["barwidth"])]) + ";" for r in rows]
        return self.payload("".join(lines).encode("cp932", "replace"), ctx["reply_key"],
                            ctx["iv"])

    def do_PlayBeforeCheck(self, items, ctx):
        ep = "PlayBeforeCheck"
        key, iv = ctx["reply_key"], ctx["iv"]
        entry = ctx["entry"]

        def sealed_code(code):
            return self.sealed(status_text(ep, code).encode(), key, iv, code)

        if items["mode"] not in ("Play", "Auto", "Replay") or not INT_TEXT.match(
                items["barwidth"]):
            entry["error"] = "mode or bar width not understood"
            return sealed_code(201)
        sha = items["score_SHA256"]
        known = self.store.one("SELECT sha256 FROM charts WHERE folder=?", (items["songfolder"],))
        # A song kept as a plain folder has no archive digest: the game sends an
        # empty text for it, which passes unless the service knows the archive.
        if sha == "" and known is None:
            pass
        elif not HEX64.match(sha) or (known is not None and known["sha256"] != sha):
            entry["error"] = "chart archive digest refused"
            return sealed_code(202)
        token = secrets.token_hex(16)
        self.store.run("INSERT INTO play_tokens (token, uid, mode, archive, folder, file,"
                       " barwidth, sha256, issued) VALUES (?,?,?,?,?,?,?,?,?)",
                       (token, ctx["account"]["uid"], items["mode"], items["score_archivefile"],
                        items["songfolder"], items["songfile"], int(items["barwidth"]), sha,
                        time.time()))
        return self.sealed(token.encode(), key, iv)

    def do_NameValidity(self, items, ctx):
        return self.status("NameValidity", self.name_code(items["Name"]))

    def do_TokenIssue(self, items, ctx):
        token = secrets.token_hex(16)
        self.store.run("INSERT INTO web_tokens (token, uid, issued) VALUES (?,?,?)",
                       (token, ctx["account"]["uid"], time.time()))
        return self.payload(token.encode(), ctx["reply_key"], ctx["iv"])

    def do_GetAutoCreate(self, items, ctx):
        account = self.store.one("SELECT credentials_set FROM accounts WHERE account_id=?",
                                 (ctx["entry"]["account_id"],))
        if account is None:
            code = 3
        else:
            code = 2 if account["credentials_set"] else 1
        return self.status("GetAutoCreate", code)

    # ---- account settings page --------------------------------------------------------
    def web_token_account(self, token):
        row = self.store.one("SELECT * FROM web_tokens WHERE token=?", (token,))
        if row is None or row["used"] or time.time() - row["issued"] > TOKEN_SECONDS:
            return None
        return self.store.one("SELECT * FROM accounts WHERE uid=?", (row["uid"],))

    def set_credentials(self, token, account_id, password):
        """None when done, else the reason the page shows."""
        with self.store.transaction():
            account = self.web_token_account(token)
            if account is None:
                return "このページの有効期限が切れています。ゲームからもう一度開いてください。"
            if not ACCOUNT_ID.match(account_id):
                return "アカウントIDは英数字と . _ - の4～20文字です。"
            if not PASSWORD.match(password) or set(password) & PASSWORD_FORBIDDEN:
                return "パスワードは | ? , を除く半角の8～32文字です。"
            other = self.store.one("SELECT uid FROM accounts WHERE account_id=?", (account_id,))
            if other is not None and other["uid"] != account["uid"]:
                return "このアカウントIDはすでに使われています。"
            salt, digest = hash_password(password)
            self.store.run("UPDATE accounts SET account_id=?, pass_salt=?, pass_hash=?,"
                           " credentials_set=1, session_key=NULL, updated=? WHERE uid=?",
                           (account_id, salt, digest, now_text(), account["uid"]))
            self.store.run("UPDATE web_tokens SET used=1 WHERE token=?", (token,))
        return None

