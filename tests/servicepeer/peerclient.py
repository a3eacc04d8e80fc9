"""A small client of the account service for the peer's tests.

Written apart from the peer (its own settings reader, envelope and crypto) so
that a mistake on one side does not hide behind the same mistake on the other.
"""

import base64
import hashlib
import http.client
import json
import os
import re
import secrets
import signal
import ssl
import subprocess
import tempfile
import time

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PEER = os.path.join(ROOT, "tools", "servicepeer", "peer.py")
RUN_WITH_PEER = os.path.join(ROOT, "tools", "servicepeer", "run_with_peer.sh")
PYTHON = "/usr/bin/python3"


def build_settings():
    with open(os.path.join(ROOT, "cmake", "BuildSettings.cmake"), encoding="utf-8") as f:
        text = f.read()
    return dict(re.findall(r'^set\((\w+) "([^"]*)" CACHE STRING', text, re.M))


S = build_settings()
AUTH = {
    "AccountLogin": S["LUMAVALE_AUTH_ACCOUNT_LOGIN"],
    "AccountSave": S["LUMAVALE_AUTH_ACCOUNT_SAVE"],
    "AccountCreate": S["LUMAVALE_AUTH_ACCOUNT_CREATE"],
    "GuestAccountCreate": S["LUMAVALE_AUTH_GUEST_CREATE"],
    "GuestAccountNameRegist": S["LUMAVALE_AUTH_GUEST_NAME_REGIST"],
    "UsageAgreement": S["LUMAVALE_AUTH_USAGE_AGREEMENT"],
    "ScoreRegister": S["LUMAVALE_AUTH_SCORE_REGISTER"],
    "RankingGet": S["LUMAVALE_AUTH_RANKING_GET"],
    "RankingGetDetail": S["LUMAVALE_AUTH_RANKING_GET"],
    "PlayBeforeCheck": S["LUMAVALE_AUTH_PLAY_BEFORE_CHECK"],
    "NameValidity": S["LUMAVALE_AUTH_NAME_VALIDITY"],
    "TokenIssue": S["LUMAVALE_AUTH_TOKEN_ISSUE"],
    "GetAutoCreate": S["LUMAVALE_AUTH_GET_AUTO_CREATE"],
}
WELCOME_KEY = S["LUMAVALE_WELCOME_KEY"]
NAME_CHECK_KEY = S["LUMAVALE_NAME_CHECK_KEY"]
AUTO_CREATE_KEY = S["LUMAVALE_GET_AUTO_CREATE_KEY"]
ACCOUNT_REPLY_KEY = S["LUMAVALE_ACCOUNT_REPLY_KEY"]
SAVE_DATA_KEY = S["LUMAVALE_SAVE_DATA_KEY"]
APP_ID = S["LUMAVALE_APP_ID"]


def sha(text):
    return hashlib.sha256(text.encode("ascii") if isinstance(text, str) else text).digest()


def aes_encrypt(plain, key_text, iv=None):
    """(base64 ciphertext, hex IV) of plain bytes under the SHA-256 of key_text."""
    iv = iv or os.urandom(16)
    padder = padding.PKCS7(128).padder()
    data = padder.update(plain) + padder.finalize()
    enc = Cipher(algorithms.AES(sha(key_text)), modes.CBC(iv)).encryptor()
    return base64.b64encode(enc.update(data) + enc.finalize()).decode(), iv.hex()


def aes_decrypt(cipher_b64, key_text, iv_hex):
    data = base64.b64decode(cipher_b64, validate=True)
    dec = Cipher(algorithms.AES(sha(key_text)), modes.CBC(bytes.fromhex(iv_hex))).decryptor()
    padded = dec.update(data) + dec.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(padded) + unpadder.finalize()


def date_key(replaced, when=None):
    text = time.strftime(S["LUMAVALE_DATE_KEY_PATTERN"], time.localtime(when))
    if replaced:
        pos = int(S["LUMAVALE_DATE_KEY_POSITION"])
        text = text[:pos] + S["LUMAVALE_DATE_KEY_LETTER"] + text[pos + 1:]
    return text


def plaintext(endpoint, items, encoding="cp932"):
    text = "Auth?" + AUTH[endpoint] + "".join("|%s?%s" % (n, v) for n, v in items)
    return text.encode(encoding)


def split_reply(text):
    """(plain flag, payload, code, message) as the game reads a reply text."""
    fields = text.split("_")
    if len(fields) == 1:
        return True, text, None, None
    assert len(fields) >= 3, "a reply of two fields breaks the protocol: %r" % text
    m = re.match(r"\s*[+-]?\d+", fields[2])
    code = int(m.group(0)) if m else 0
    return False, None, code, fields[3] if len(fields) == 4 else ""


def save_blob(doc_bytes):
    return aes_encrypt(doc_bytes, SAVE_DATA_KEY)


def open_save_blob(cipher, iv):
    return aes_decrypt(cipher, SAVE_DATA_KEY, iv)


class Answer:
    def __init__(self, status, body, headers):
        self.status = status
        self.body = body
        self.headers = headers

    @property
    def text(self):
        return self.body.decode("utf-8")


class Peer:
    """One peer process in a temporary state folder, with its test control on
    under a secret of its own (control=False: off, as for the run command)."""

    def __init__(self, state_dir=None, control=True):
        self.tmp = None
        if state_dir is None:
            self.tmp = tempfile.TemporaryDirectory(prefix="servicepeer-test-")
            state_dir = self.tmp.name
        self.dir = state_dir
        self.proc = None
        self.secret = secrets.token_hex(16) if control else None

    def start(self):
        ready = os.path.join(self.dir, "ready")
        if os.path.exists(ready):
            os.unlink(ready)
        command = [PYTHON, PEER, "--dir", self.dir, "--port", "0", "--ready-file", ready]
        if self.secret:
            secret_file = os.path.join(self.dir, "control.secret")
            fd = os.open(secret_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            with os.fdopen(fd, "w") as f:
                f.write(self.secret)
            command += ["--control-secret-file", secret_file]
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        self.ready_line = self.proc.stdout.readline().strip()
        if not self.ready_line.startswith("PEER READY "):
            self.proc.kill()
            raise RuntimeError("peer did not start: %s %s" % (self.ready_line,
                                                             self.proc.stderr.read()))
        self.port = int(self.ready_line.split()[2])
        with open(ready) as f:
            self.ready_file_port = int(f.read())
        self.ca = os.path.join(self.dir, "ca.pem")
        self.ssl = ssl.create_default_context(cafile=self.ca)
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        code = self.proc.returncode if self.proc else None
        if self.proc:
            self.proc.stdout.close()
            self.proc.stderr.close()
        return code

    def cleanup(self):
        if self.tmp:
            self.tmp.cleanup()

    # ---- transport --------------------------------------------------------------------
    def request(self, method, path, body=None, content_type=None, host="127.0.0.1",
                timeout=60, secret=None):
        """`secret`: what the call carries to /__peer/ (default: the peer's own)."""
        conn = http.client.HTTPSConnection(host, self.port, context=self.ssl, timeout=timeout)
        try:
            headers = {"Content-Type": content_type} if content_type else {}
            secret = self.secret if secret is None else secret
            if path.startswith("/__peer/") and secret:
                headers["X-Peer-Secret"] = secret
            conn.request(method, path, body=body, headers=headers)
            resp = conn.getresponse()
            return Answer(resp.status, resp.read(), dict(resp.getheaders()))
        finally:
            conn.close()

    def post_form(self, endpoint, body):
        return self.request("POST", "/api/game/%s.html" % endpoint, body.encode("ascii"),
                            "application/x-www-form-urlencoded; charset=utf-8")

    def control(self, **command):
        answer = self.request("POST", "/__peer/control", json.dumps(command).encode(),
                              "application/json")
        result = json.loads(answer.body)
        if answer.status != 200:
            raise AssertionError("control refused: %s" % result)
        return result

    def state(self, table):
        answer = self.request("GET", "/__peer/state?table=" + table)
        assert answer.status == 200, answer.body
        return json.loads(answer.body)["rows"]

    def log(self):
        return json.loads(self.request("GET", "/__peer/log").body)["entries"]

    # ---- envelopes --------------------------------------------------------------------
    def anonymous(self, endpoint, plain, key_text, iv=None):
        cipher, iv_hex = aes_encrypt(plain, key_text, iv)
        body = "value1=%s&value2=%s" % (cipher, iv_hex)
        return self.post_form(endpoint, body), iv_hex, body

    def named(self, endpoint, account_id, plain, key_text, iv=None):
        cipher, iv_hex = aes_encrypt(plain, key_text, iv)
        body = "value1=%s&value2=%s&value3=%s" % (account_id, cipher, iv_hex)
        return self.post_form(endpoint, body), iv_hex, body

    # ---- the requests -----------------------------------------------------------------
    def welcome(self, app_id=APP_ID, key=WELCOME_KEY):
        answer, iv, _ = self.anonymous("WelcomeGate", ("appid?" + app_id).encode(), key)
        return split_reply(aes_decrypt(answer.text, WELCOME_KEY, iv).decode("utf-8"))

    def login(self, account_id, password, my_key=None, key=None):
        my_key = my_key or secrets.token_hex(16)
        plain = plaintext("AccountLogin", [("AccountID", account_id), ("Pass", password),
                                           ("MyKey", my_key)])
        answer, iv, _ = self.anonymous("AccountLogin", plain, key or date_key(True))
        plain_form, payload, code, message = split_reply(answer.text)
        if not plain_form:
            return {"code": code, "message": message}
        fields = aes_decrypt(payload, my_key, iv).split(b",")
        return {"code": None, "fields": fields, "my_key": my_key}

    def account_request(self, endpoint, account_id, my_key, items=(), iv=None):
        """Posts an account-key request; returns (answer, iv)."""
        answer, iv_hex, _ = self.named(endpoint, account_id, plaintext(endpoint, items), my_key,
                                       iv)
        return answer, iv_hex

    def open_payload(self, answer, key_text, iv):
        """(code, message) of a status answer, or (None, plaintext bytes)."""
        plain_form, payload, code, message = split_reply(answer.text)
        if not plain_form:
            return code, message
        return None, aes_decrypt(payload, key_text, iv)
