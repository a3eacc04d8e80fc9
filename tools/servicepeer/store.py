"""The peer's SQLite database: accounts, rankings, tokens and what tests seed."""

import hashlib
import hmac
import os
import sqlite3
import threading
import time

SCHEMA = """
CREATE TABLE IF NOT EXISTS accounts (
  uid INTEGER PRIMARY KEY,
  account_id TEXT NOT NULL UNIQUE,
  pass_salt BLOB NOT NULL,
  pass_hash BLOB NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  name_fold TEXT NOT NULL DEFAULT '',
  guest_id TEXT UNIQUE,
  guest_named INTEGER NOT NULL DEFAULT 0,
  agreed INTEGER NOT NULL DEFAULT 0,
  banned TEXT,
  restricted INTEGER NOT NULL DEFAULT 0,
  credentials_set INTEGER NOT NULL DEFAULT 0,
  rating REAL NOT NULL DEFAULT 0,
  savedata BLOB,
  session_key TEXT,
  failed_logins INTEGER NOT NULL DEFAULT 0,
  locked_until REAL NOT NULL DEFAULT 0,
  created TEXT NOT NULL,
  updated TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS accounts_name ON accounts(name_fold);
CREATE TABLE IF NOT EXISTS rankings (
  id INTEGER PRIMARY KEY,
  uid INTEGER REFERENCES accounts(uid),
  player_name TEXT NOT NULL DEFAULT '',
  folder TEXT NOT NULL,
  file TEXT NOT NULL,
  score INTEGER NOT NULL,
  clear_state INTEGER NOT NULL DEFAULT 0,
  date TEXT NOT NULL DEFAULT '',
  touch INTEGER NOT NULL DEFAULT 0,
  pfantastic INTEGER NOT NULL DEFAULT 0,
  fantastic INTEGER NOT NULL DEFAULT 0,
  great INTEGER NOT NULL DEFAULT 0,
  bad INTEGER NOT NULL DEFAULT 0,
  miss INTEGER NOT NULL DEFAULT 0,
  replay TEXT NOT NULL DEFAULT '',
  replay_iv TEXT NOT NULL DEFAULT '',
  barwidth INTEGER NOT NULL DEFAULT 0,
  level REAL NOT NULL DEFAULT 0,
  hispeed INTEGER NOT NULL DEFAULT 0,
  UNIQUE (uid, folder, file)
);
CREATE TABLE IF NOT EXISTS score_log (
  id INTEGER PRIMARY KEY,
  uid INTEGER NOT NULL,
  folder TEXT NOT NULL,
  file TEXT NOT NULL,
  score INTEGER NOT NULL,
  clear_state INTEGER NOT NULL,
  pfantastic INTEGER NOT NULL,
  fantastic INTEGER NOT NULL,
  great INTEGER NOT NULL,
  bad INTEGER NOT NULL,
  miss INTEGER NOT NULL,
  barwidth INTEGER NOT NULL,
  restartcount INTEGER NOT NULL,
  level REAL NOT NULL,
  touch INTEGER NOT NULL,
  hispeed INTEGER NOT NULL,
  replay TEXT NOT NULL,
  replay_iv TEXT NOT NULL,
  playtoken TEXT NOT NULL,
  rating_after REAL NOT NULL,
  registered TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS play_tokens (
  token TEXT PRIMARY KEY,
  uid INTEGER NOT NULL,
  mode TEXT NOT NULL,
  archive TEXT NOT NULL,
  folder TEXT NOT NULL,
  file TEXT NOT NULL,
  barwidth INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  issued REAL NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS web_tokens (
  token TEXT PRIMARY KEY,
  uid INTEGER NOT NULL,
  issued REAL NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS charts (
  folder TEXT PRIMARY KEY,
  sha256 TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS reserved_words (
  word TEXT PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
"""

# Tables that GET /__peer/state may show.
TABLES = ("accounts", "rankings", "score_log", "play_tokens", "web_tokens", "charts",
          "reserved_words", "meta")

DEFAULT_RESERVED = ("admin", "運営", "公式", "lumavale", "system")

_PBKDF2_ROUNDS = 100_000


def hash_password(password, salt=None):
    salt = salt or os.urandom(16)
    return salt, hashlib.pbkdf2_hmac("sha256", password.encode("cp932"), salt, _PBKDF2_ROUNDS)


def check_password(password, salt, expected):
    try:
        _, digest = hash_password(password, salt)
    except UnicodeEncodeError:
        return False
    return hmac.compare_digest(digest, expected)


def now_text():
    return time.strftime("%Y/%m/%d %H:%M:%S", time.localtime())


class Store:
    """One connection shared by the handler threads under one lock."""

    def __init__(self, path):
        self.lock = threading.RLock()
        self.db = sqlite3.connect(path, check_same_thread=False, isolation_level=None)
        self.db.row_factory = sqlite3.Row
        self.db.execute("PRAGMA journal_mode=WAL")
        self.db.execute("PRAGMA foreign_keys=ON")
        self.db.executescript(SCHEMA)
        if self.db.execute("SELECT value FROM meta WHERE key='reserved_seeded'").fetchone() is None:
            with self.transaction():
                for word in DEFAULT_RESERVED:
                    self.db.execute("INSERT OR IGNORE INTO reserved_words VALUES (?)", (word,))
                self.db.execute("INSERT INTO meta VALUES ('reserved_seeded', '1')")

    def close(self):
        with self.lock:
            self.db.close()

    def transaction(self):
        return _Transaction(self)

    def one(self, sql, args=()):
        return self.db.execute(sql, args).fetchone()

    def all(self, sql, args=()):
        return self.db.execute(sql, args).fetchall()

    def run(self, sql, args=()):
        return self.db.execute(sql, args)

    def meta(self, key, default=None):
        row = self.one("SELECT value FROM meta WHERE key=?", (key,))
        return row["value"] if row else default

    def set_meta(self, key, value):
        self.run("INSERT OR REPLACE INTO meta VALUES (?, ?)", (key, value))

    def rows(self, table):
        if table not in TABLES:
            raise KeyError(table)
        with self.lock:
            return [dict(r) for r in self.all("SELECT * FROM %s ORDER BY rowid" % table)]


class _Transaction:
    def __init__(self, store):
        self.store = store

    def __enter__(self):
        self.store.lock.acquire()
        self.store.db.execute("BEGIN IMMEDIATE")
        return self.store

    def __exit__(self, exc_type, exc, tb):
        try:
            self.store.db.execute("COMMIT" if exc_type is None else "ROLLBACK")
        finally:
            self.store.lock.release()
        return False
